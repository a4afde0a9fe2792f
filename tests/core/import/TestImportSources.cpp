// The files another tool defines, read through that tool: OpenSSH's client
// config through the real ssh -G, Ansible inventories through the real
// ansible-inventory. Neither connects anywhere.
#include "import/ImportSources.h"
#include "import/KnownHosts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// True only when the file opened and the whole text was written.
bool write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The entries as "domain|host|port|tags", and the rejections as "origin: reason".
QStringList shown(const ImportSources::Read& read)
{
    // Entries come first in read order, then the rejections.
    QStringList rows;
    for (const ServerEntry& entry : read.entries)
        rows << QStringList{entry.domain, entry.host, entry.port, entry.tags.join(u' ')}.join(u'|');
    for (const EntryRejection& rejection : read.rejected)
        rows << rejection.origin + QStringLiteral(": ") + rejection.reason;
    return rows;
}

} // namespace

class TestImportSources : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sshConfigResolvesAsSshDoes();
    void ansibleInventory_data();
    void ansibleInventory();
    void unparsableInventoryIsAnError();
    void knownHostKeys_data();
    void knownHostKeys();

private:
    // A temporary directory that stands in for HOME for every test in this class.
    QTemporaryDir home_;
    QByteArray previousHome_;
};

void TestImportSources::initTestCase()
{
    QVERIFY(home_.isValid());
    // ssh reads ~/.ssh for relative Includes and Ansible keeps ~/.ansible:
    // never the real ones.
    previousHome_ = qgetenv("HOME");
    // Pointing HOME here makes ssh and ansible-inventory read and write under the temporary
    // directory.
    qputenv("HOME", QFile::encodeName(home_.path()));
    QVERIFY(QDir(home_.path()).mkpath(".ssh"));
}

void TestImportSources::cleanupTestCase()
{
    // Restores HOME after the last test.
    qputenv("HOME", previousHome_);
}

void TestImportSources::sshConfigResolvesAsSshDoes()
{
    const QString ssh = home_.filePath(".ssh");
    // A relative Include is taken from ~/.ssh, a wildcard one matches files.
    QVERIFY(write(ssh + "/config", "Include conf.d/*.conf\n"
                                   "Host web1 web2 !bad *.example.org\n"
                                   "    HostName %h.example.org\n"
                                   "Host db1\n"
                                   "    HostName 127.0.0.5\n"
                                   "Match originalhost db1\n"
                                   "    Port 2201\n"
                                   "Host \"$(touch pwned)\"\n"
                                   "Host *\n"
                                   "    Port 2222\n"));
    QVERIFY(QDir(ssh).mkpath("conf.d"));
    // "Host=backup" uses the equals form. ignored.txt does not match *.conf, so notme never shows
    // up.
    QVERIFY(write(ssh + "/conf.d/extra.conf", "Host=backup\n  Port 2022\n  HostName 127.0.0.9\n"));
    QVERIFY(write(ssh + "/conf.d/ignored.txt", "Host notme\n"));

    const ImportSources::Read read = ImportSources::readSshConfig(ssh + "/config");
    QCOMPARE(read.fileProblem, QString());
    const QStringList got = shown(read);
    // The included backup comes first. web1 and web2 get %h expanded and their port from Host *,
    // while db1 takes port 2201 from the Match block. The negated !bad and the wildcard
    // *.example.org yield no entry.
    QCOMPARE(got.first(4), QStringList({"backup|127.0.0.9|2022|", "web1|web1.example.org|2222|",
                                        "web2|web2.example.org|2222|", "db1|127.0.0.5|2201|"}));
    // ssh itself refuses a name with shell characters; no shell ever saw it.
    QCOMPARE(got.size(), 5);
    QVERIFY2(got[4].startsWith("Host $(touch pwned): ssh failed"), qPrintable(got[4]));
    // Neither the working directory nor ~/.ssh gained the file, so the name reached no shell.
    QVERIFY(!QFile::exists(QDir::current().filePath("pwned")));
    QVERIFY(!QFile::exists(ssh + "/pwned"));
}

void TestImportSources::ansibleInventory_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("inventory");
    // web[01:03] expands to three hosts. The groups become tags, and prod reaches both groups
    // through :children.
    QTest::newRow("INI") << "hosts.ini"
                         << QByteArray("[web]\n"
                                       "web[01:03].example.org\n"
                                       "[db]\n"
                                       "db1.example.org ansible_host=127.0.0.7 ansible_port=2201\n"
                                       "[prod:children]\n"
                                       "web\n"
                                       "db\n");
    // The same inventory written as YAML must give the same rows.
    QTest::newRow("YAML") << "hosts.yml"
                          << QByteArray("all:\n"
                                        "  children:\n"
                                        "    prod:\n"
                                        "      children:\n"
                                        "        web:\n"
                                        "          hosts:\n"
                                        "            web[01:03].example.org:\n"
                                        "        db:\n"
                                        "          hosts:\n"
                                        "            db1.example.org:\n"
                                        "              ansible_host: 127.0.0.7\n"
                                        "              ansible_port: 2201\n");
}

void TestImportSources::ansibleInventory()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, inventory);
    const QString path = home_.filePath(name);
    QVERIFY(write(path, inventory));
    const ImportSources::Read read = ImportSources::readAnsible(path);
    QCOMPARE(read.fileProblem, QString());
    // Tags are sorted ("db prod", "prod web"). Hosts without ansible_host or ansible_port leave
    // host and port empty.
    QCOMPARE(shown(read),
             QStringList({"db1.example.org|127.0.0.7|2201|db prod", "web01.example.org|||prod web",
                          "web02.example.org|||prod web", "web03.example.org|||prod web"}));
}

void TestImportSources::unparsableInventoryIsAnError()
{
    const QString path = home_.filePath("broken.yml");
    // An unclosed flow sequence makes ansible-inventory fail. The failure is reported as a file
    // problem with no entries, not as an empty inventory.
    QVERIFY(write(path, "all:\n  hosts: [unclosed\n"));
    const ImportSources::Read read = ImportSources::readAnsible(path);
    QVERIFY2(read.fileProblem.startsWith("ansible-inventory failed"), qPrintable(read.fileProblem));
    QVERIFY(read.entries.isEmpty());
}

void TestImportSources::knownHostKeys_data()
{
    // Two real ed25519 public keys and their SHA-256 fingerprints.
    const QByteArray one = "ssh-ed25519 "
                           "AAAAC3NzaC1lZDI1NTE5AAAAIDdwtRz1DnE+v1mJ2cHaXCZz638nPkrOVwBaUpWXYqdC";
    const QString oneFp = "SHA256:myrY9Hl++XqhJUCoeFXJTGw4DUN5jIza8Z6xpPcUUuY";
    const QByteArray two = "ssh-ed25519 "
                           "AAAAC3NzaC1lZDI1NTE5AAAAIMxCT6HDuBobZlnk5uD6lMmVeCx/zHkaHejpz0zadidc";
    const QString twoFp = "SHA256:H7G6Yfc+U2V5FVoLv/qiRQYaCB2MSldtTbx1s8btMVE";
    QTest::addColumn<QByteArray>("knownHosts");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("fingerprints");
    // Comma-separated names share one key.
    QTest::newRow("a plain name on port 22") << "web1,10.0.0.1 " + one + '\n'
                                             << "web1"
                                             << "22" << QStringList{oneFp};
    // On a port other than 22 only the [web1]:2201 entry matches, so the plain web1 key is not
    // taken.
    QTest::newRow("another port is [host]:port") << "web1 " + one + "\n[web1]:2201 " + two + '\n'
                                                 << "web1"
                                                 << "2201" << QStringList{twoFp};
    // A hashed entry is matched by hashing the host name.
    QTest::newRow("a hashed name")
        << "|1|wPQ87GqifoPRWRCjBTsUqKAhMx8=|BwAQCzUtYVRMiUWWrjfGXjf2Pho= " + two + '\n'
        << "web1"
        << "22" << QStringList{twoFp};
    QTest::newRow("several keys of one host") << "web1 " + one + "\nweb1 " + two + '\n'
                                              << "web1"
                                              << "22" << QStringList{oneFp, twoFp};
    // The @revoked line with the * pattern removes key one even though a plain web1 line lists it.
    QTest::newRow("a revoked key is never taken")
        << "web1 " + one + "\nweb1 " + two + "\n@revoked * " + one + '\n'
        << "web1"
        << "22" << QStringList{twoFp};
    // A @cert-authority line gives no host fingerprint.
    QTest::newRow("a certificate authority is no host key") << "@cert-authority web1 " + one + '\n'
                                                            << "web1"
                                                            << "22" << QStringList{};
    // No matching entry gives an empty list, not a file problem.
    QTest::newRow("no entry") << "web2 " + one + '\n'
                              << "web1"
                              << "22" << QStringList{};
}

void TestImportSources::knownHostKeys()
{
    QFETCH(QByteArray, knownHosts);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QStringList, fingerprints);
    const QString path = home_.filePath("known_hosts");
    QVERIFY(write(path, knownHosts));
    // A well-formed file reports no file problem, in every row.
    QCOMPARE(KnownHosts::fileProblem(path), QString());
    QCOMPARE(KnownHosts::fingerprints(path, host, port), fingerprints);
}

QTEST_GUILESS_MAIN(TestImportSources)
#include "TestImportSources.moc"
