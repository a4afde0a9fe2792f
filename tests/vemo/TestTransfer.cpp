// vemo --import, --export and --maintenance as a user runs them: the real
// program, without a display, in a folder of its own.
#include "store/Servers.h"
#include "support/FixtureServers.h"
#include "support/SqliteShell.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <sys/stat.h>

namespace
{

struct Run {
    // Runs vemo as a child process inside two temporary folders that are removed when the Run goes
    // out of scope. vemo() is start() followed by finish(). A caller that needs to watch the child
    // while it runs can call start(), read stderr into err itself, and then call finish().
    QTemporaryDir home, work;
    // Each finish() replaces out with all of stdout. err is cleared only by vemo() and is appended
    // to by finish(), so stderr text read earlier by the caller is kept.
    QString out, err;

    bool write(const QString& name, const QByteArray& text)
    {
        QFile file(work.filePath(name));
        // Returns false if the file cannot be opened or if fewer bytes than given were written.
        // Every caller wraps this in QVERIFY.
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

    void start(const QStringList& arguments, const QString& dataHome = {})
    {
        // The child starts from this process's environment, minus the four variables below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing the display variables makes the program run without a display. Removing
        // XDG_DATA_HOME means a data folder is seen only when a test passes one in dataHome.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME"})
            env.remove(QLatin1String(name));
        env.insert("HOME", home.path());
        if (!dataHome.isEmpty())
            env.insert("XDG_DATA_HOME", dataHome);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(work.path());
        // Runs the executable whose path is given by the VEMO_EXECUTABLE macro, with the arguments
        // passed as they stand and no shell in between.
        program.start(QStringLiteral(VEMO_EXECUTABLE), arguments);
    }

    int finish()
    {
        // Waits at most 60 seconds. Returning -1 on a timeout or on a crash keeps those outcomes
        // apart from the statuses 0, 1 and 2 that the tests expect.
        if (!program.waitForFinished(60000))
            return -1;
        out = QString::fromUtf8(program.readAllStandardOutput());
        // Appends rather than assigns, so that text already collected by lockedFileIsWaitedFor is
        // not lost.
        err += QString::fromUtf8(program.readAllStandardError());
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    int vemo(const QStringList& arguments, const QString& dataHome = {})
    {
        // Clears the previous run's stderr, so each check sees only what this command printed.
        err.clear();
        start(arguments, dataHome);
        return finish();
    }

    // Declared last, so it is destroyed before the temporary folders it runs in.
    QProcess program;
};

// Lists the stored domains in the order Servers iterates them. When the file does not exist,
// returns an empty list without constructing a Servers view, so the file is neither read nor
// created.
QStringList domains(const QString& fileName)
{
    QStringList found;
    if (!QFile::exists(fileName))
        return found;
    Servers view(fileName, Servers::Access::ReadOnly);
    for (view.MoveFirst(); !view.Eof(); view.MoveNext())
        found << view.Domain();
    return found;
}

mode_t modeOf(const QString& path)
{
    struct stat info {
    };
    // Keeps only the permission bits, so a regular file with st_mode 0100600 gives 0600. A failed
    // stat gives 0, so a missing file never compares equal to 0600.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

} // namespace

class TestTransfer : public QObject
{
    Q_OBJECT
private slots:
    void importStatus_data();
    void importStatus();
    void dataFolderTakesTheImport();
    void exportWithPasswordsIsOwnerOnly();
    void lockedFileIsWaitedFor();
    void knownHostsKeysAreTheOnlyOnesTrusted();
    void maintenanceFromTheCommandLine_data();
    void maintenanceFromTheCommandLine();
    void parentFromTheCommandLine();
};

// The status values follow one pattern: 0 is success, 1 is a failure after which the servers file
// is absent, and 2 is a command-line usage error.
void TestTransfer::importStatus_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("stored"); // empty: no servers file at all

    // In good, db1 has empty host and port fields but is still expected to be stored, next to
    // web1.
    const QByteArray good = "domain,host,port\nweb1,127.0.0.1,2201\ndb1,,\n";
    // web2 has the port "x". Without --skip-rejected, that one entry fails the whole import, so no
    // file is written.
    const QByteArray oneBad = "domain,port\nweb1,22\nweb2,x\n";
    QTest::newRow("imported") << QStringList{"--import", "s.csv"} << good << 0
                              << QStringList{"web1", "db1"};
    QTest::newRow("a rejected entry writes nothing")
        << QStringList{"--import", "s.csv"} << oneBad << 1 << QStringList{};
    QTest::newRow("the rest, when asked for") << QStringList{"--import", "s.csv", "--skip-rejected"}
                                              << oneBad << 0 << QStringList{"web1"};
    // A dry run reports success but must leave no servers file.
    QTest::newRow("a dry run") << QStringList{"--import=s.csv", "--dry-run"} << good << 0
                               << QStringList{};
    // The quoted field holds shell syntax. Afterwards it must be stored as text: its ${IFS} is
    // expected back as ${ifs}. No pwned file may appear.
    QTest::newRow("shell characters stay text")
        << QStringList{"--import", "s.csv"} << QByteArray("domain\n\"$(touch${IFS}pwned)`id`\"\n")
        << 0 << QStringList{"$(touch${ifs}pwned)`id`"};
    QTest::newRow("a file that is not there")
        << QStringList{"--import", "missing.csv"} << good << 1 << QStringList{};
    QTest::newRow("usage: an unknown format")
        << QStringList{"--import", "s.csv", "--format", "xml"} << good << 2 << QStringList{};
    QTest::newRow("a known_hosts file that is not there")
        << QStringList{"--import", "s.csv", "--known-hosts", "missing"} << good << 1
        << QStringList{};
    QTest::newRow("usage: --known-hosts alone")
        << QStringList{"--known-hosts", "kh"} << good << 2 << QStringList{};
    QTest::newRow("usage: --update alone") << QStringList{"--update"} << good << 2 << QStringList{};
    QTest::newRow("usage: import and export")
        << QStringList{"--import", "s.csv", "--export", "o.csv"} << good << 2 << QStringList{};
}

// Writes s.csv for every row, even the one that imports missing.csv, so that row fails only
// because of the file name it gives.
void TestTransfer::importStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, csv);
    QFETCH(int, status);
    QFETCH(QStringList, stored);
    Run run;
    QVERIFY(run.write("s.csv", csv));
    QCOMPARE(run.vemo(arguments), status);
    const QString file = run.work.filePath("Servers.mdb");
    QCOMPARE(domains(file), stored);
    // When anything was stored, the new servers file must be readable and writable by its owner
    // alone (0600). Otherwise the file must not exist at all.
    if (!stored.isEmpty())
        QCOMPARE(modeOf(file), mode_t(0600));
    else
        QVERIFY(!QFile::exists(file));
    // Checked after every row, not only the shell-characters row.
    QVERIFY(!QFile::exists(run.work.filePath("pwned")));
    // Status 1 always says why nothing was written.
    if (status == 1)
        QVERIFY2(run.out.contains("Nothing was written") || run.err.startsWith("vemo: cannot "),
                 qPrintable(run.out + run.err));
}

// With --data-folder and XDG_DATA_HOME set, the import must go to vemo/Servers.mdb under that
// folder and leave the working directory without a servers file.
void TestTransfer::dataFolderTakesTheImport()
{
    Run run;
    QTemporaryDir dataHome;
    QVERIFY(run.write("s.csv", "domain,tags\nweb1,web\n"));
    QCOMPARE(run.vemo({"--data-folder", "--import", "s.csv"}, dataHome.path()), 0);
    QCOMPARE(domains(dataHome.filePath("vemo/Servers.mdb")), QStringList({"web1"}));
    QVERIFY(!QFile::exists(run.work.filePath("Servers.mdb")));
    QVERIFY2(run.out.contains("added web1"), qPrintable(run.out));
}

// Imports one server with a password, then exports it twice: once without passwords and once with
// them.
void TestTransfer::exportWithPasswordsIsOwnerOnly()
{
    Run run;
    QVERIFY(run.write("s.csv", "domain,password,tags\nweb1,s3cret,a b\n"));
    QCOMPARE(run.vemo({"--import", "s.csv"}), 0);

    QCOMPARE(run.vemo({"--export", "plain.csv"}), 0);
    QFile plain(run.work.filePath("plain.csv"));
    QVERIFY(plain.open(QIODevice::ReadOnly));
    // The plain export has no password column and ends its lines with CRLF. The empty host and
    // port stay as empty fields, and the tag text "a b" is written without quotes.
    QCOMPARE(plain.readAll(), QByteArray("domain,host,port,tags\r\nweb1,,,a b\r\n"));

    // With --with-passwords, a password column appears between port and tags. The file gets mode
    // 0600, and vemo says so on stdout.
    QCOMPARE(run.vemo({"--export", "secret.csv", "--with-passwords"}), 0);
    QVERIFY2(run.out.contains("mode 0600"), qPrintable(run.out));
    QCOMPARE(modeOf(run.work.filePath("secret.csv")), mode_t(0600));
    QFile secret(run.work.filePath("secret.csv"));
    QVERIFY(secret.open(QIODevice::ReadOnly));
    QCOMPARE(secret.readAll(),
             QByteArray("domain,host,port,password,tags\r\nweb1,,,s3cret,a b\r\n"));
}

void TestTransfer::lockedFileIsWaitedFor()
{
    Run run;
    QVERIFY(run.write("first.csv", "domain\nweb1\n"));
    QVERIFY(run.write("second.csv", "domain\nweb2\n"));
    QCOMPARE(run.vemo({"--import", "first.csv"}), 0);
    // The first import has already created the file. The shell's BEGIN IMMEDIATE takes SQLite's
    // write lock and holds it until the ROLLBACK further down. The SELECT's echo shows that the
    // statement has run.
    SqliteShell other(run.work.filePath("Servers.mdb"));
    QVERIFY(other.started());
    QCOMPARE(other.run("BEGIN IMMEDIATE; SELECT 'held';"), QStringLiteral("held"));

    run.err.clear();
    // Started without waiting, so the test can watch stderr while the lock is still held.
    run.start({"--import", "second.csv"});
    // waitForReadyRead watches the current read channel, so it is pointed at stderr.
    run.program.setReadChannel(QProcess::StandardError);
    // Stops once "Waiting" has arrived, or once 20 seconds pass with no new stderr. In the second
    // case, the check below fails and prints what was collected.
    while (!run.err.contains("Waiting") && run.program.waitForReadyRead(20000))
        run.err += QString::fromUtf8(run.program.readAllStandardError());
    QVERIFY2(run.err.contains("locked by another program"), qPrintable(run.err));
    // While the import waits, the file can still be read and holds only web1.
    QCOMPARE(domains(run.work.filePath("Servers.mdb")), QStringList({"web1"}));

    // Releasing the lock lets the waiting import go on. finish() then collects its status and any
    // remaining stderr.
    QCOMPARE(other.run("ROLLBACK; SELECT 'free';"), QStringLiteral("free"));
    QCOMPARE(run.finish(), 0);
    QCOMPARE(domains(run.work.filePath("Servers.mdb")), QStringList({"web1", "web2"}));
}

void TestTransfer::knownHostsKeysAreTheOnlyOnesTrusted()
{
    FixtureServers servers; // its PUTTYDIR's cache trusts none of these
    QVERIFY2(servers.ok(), qPrintable(servers.error()));
    FixtureOptions untrusted;
    untrusted.trustHostKey = false;
    // None of the three servers' host keys is trusted up front.
    const std::vector<FixtureServer*> started = servers.startMany(3, untrusted);
    QVERIFY2(servers.ok(), qPrintable(servers.error()));
    const FixtureServer& good = *started[0];
    const FixtureServer& wrong = *started[1];
    const FixtureServer& none = *started[2];

    Run run;
    // The administrator's known_hosts: the real key of the first server (as
    // OpenSSH itself reads it from the server, on loopback), hashed as ssh
    // keeps it; another key for the second; nothing for the third.
    QProcess scan;
    scan.start("ssh-keyscan", {"-T", "10", "-t", "rsa", "-p", good.portText(), "127.0.0.1"});
    QVERIFY(scan.waitForFinished(20000));
    const QByteArray goodLine = scan.readAllStandardOutput().trimmed();
    QVERIFY2(goodLine.startsWith("[127.0.0.1]:" + good.portText().toLatin1() + " ssh-rsa "),
             goodLine.constData());
    QProcess keygen;
    const QString other = run.home.filePath("other");
    // Makes an unrelated ed25519 key pair with an empty passphrase in the temporary home. Its
    // public half is listed below as the second server's key, so that entry never matches.
    keygen.start("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", other});
    QVERIFY(keygen.waitForFinished(20000));
    QFile otherKey(other + ".pub");
    QVERIFY(otherKey.open(QIODevice::ReadOnly));
    const QByteArray wrongLine =
        "[127.0.0.1]:" + wrong.portText().toLatin1() + ' ' + otherKey.readAll().trimmed();
    QVERIFY(run.write("known_hosts", goodLine + '\n' + wrongLine + '\n'));
    QProcess hash;
    // Hashes the host names in known_hosts in place, so vemo has to match hashed entries.
    hash.start("ssh-keygen", {"-H", "-f", run.work.filePath("known_hosts")});
    QVERIFY(hash.waitForFinished(20000));

    QByteArray csv = "domain,host,port,password\n";
    for (const auto& [domain, server] :
         {std::pair{"good.example", &good}, {"wrong.example", &wrong}, {"none.example", &none}})
        csv += QByteArray(domain) + ",127.0.0.1," + server->portText().toLatin1() + ',' +
               server->password().toLatin1() + '\n';
    QVERIFY(run.write("s.csv", csv));
    QCOMPARE(run.vemo({"--import", "s.csv", "--known-hosts", "known_hosts"}), 0);
    // Both servers that have a known_hosts entry are named, including the one whose key is wrong.
    // The third is reported with its address and port as still needing trust.
    QVERIFY2(run.out.contains("host keys to trust taken for good.example, wrong.example\n"),
             qPrintable(run.out));
    QVERIFY2(
        run.out.contains(
            QStringLiteral("still to be trusted: none.example (127.0.0.1:%1)").arg(none.port())),
        qPrintable(run.out));

    // The checks, as vemo-check makes them: only the matching key is accepted.
    QProcess check;
    check.setWorkingDirectory(run.work.path());
    // vemo-check runs in the same working directory, so it reads the servers file written above.
    // It reports as JSON: an array of objects carrying domain, online and reason.
    check.start(QStringLiteral(VEMO_CHECK_EXECUTABLE), {"--format", "json"});
    QVERIFY(check.waitForFinished(120000));
    const QByteArray report = check.readAllStandardOutput();
    const QJsonArray results = QJsonDocument::fromJson(report).array();
    QHash<QString, bool> online;
    QHash<QString, QString> reason;
    for (const QJsonValue result : results) {
        online.insert(result["domain"].toString(), result["online"].toBool());
        reason.insert(result["domain"].toString(), result["reason"].toString());
    }
    // The defaults are chosen so that a domain missing from the report fails the check: false
    // where online is expected, true where offline is expected.
    QVERIFY2(online.value("good.example", false), report.constData());
    QCOMPARE(online.value("wrong.example", true), false);
    QCOMPARE(reason.value("wrong.example"),
             QStringLiteral("host key differs from the trusted one"));
    QCOMPARE(online.value("none.example", true), false);
    QCOMPARE(reason.value("none.example"), QStringLiteral("host key not yet trusted"));
    // Nothing was written into PuTTY's cache on the way: no key is accepted unseen.
    QFile cache(servers.puttyDir() + "/sshhostkeys");
    // A missing cache file reads as empty, which passes the checks below.
    const QByteArray cached = cache.open(QIODevice::ReadOnly) ? cache.readAll() : QByteArray();
    for (const FixtureServer* server : started)
        QVERIFY(!cached.contains(':' + server->portText().toLatin1() + ":127.0.0.1"));
}

void TestTransfer::maintenanceFromTheCommandLine_data()
{
    // The before column names a command that must succeed before the tested one. backups puts db1
    // and web2 in maintenance for an hour.
    QTest::addColumn<QStringList>("before"); // run first; empty: nothing
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("inMaintenance"); // now, after the command
    QTest::addColumn<QString>("said");              // the start of what it said
    const QStringList none;
    const QStringList backups{"--maintenance", "tag:backup", "--until", "1h"};
    // inMaintenance lists domains in the order Servers iterates them, which the tests expect to
    // match import order (web1, db1, web2).
    QTest::newRow("one server") << none << QStringList{"--maintenance", "web1", "--until", "90m"}
                                << 0 << QStringList{"web1"} << "web1: in maintenance from ";
    QTest::newRow("a tag") << none << QStringList{"--maintenance", "tag:backup", "--until", "1d",
                                                  "--comment",     "nightly"}
                           << 0 << QStringList{"db1", "web2"} << "db1, web2: in maintenance from ";
    // A window from two to three hours ahead is accepted and announced, yet leaves no server in
    // maintenance now.
    QTest::newRow("a window still to come")
        << none << QStringList{"--maintenance", "web1", "--from", "2h", "--until", "3h"} << 0
        << QStringList{} << "web1: in maintenance from ";
    QTest::newRow("ended") << backups << QStringList{"--maintenance", "web2", "--end"} << 0
                           << QStringList{"db1"} << "web2: maintenance ended.";
    QTest::newRow("ended by tag") << backups << QStringList{"--maintenance", "tag:backup", "--end"}
                                  << 0 << QStringList{} << "db1, web2: maintenance ended.";
    // An unknown server or tag gives status 1 and leaves the earlier backup windows in force.
    QTest::newRow("no such server")
        << backups << QStringList{"--maintenance", "nosuch", "--until", "2h"} << 1
        << QStringList{"db1", "web2"} << "vemo: the server 'nosuch' is not in the servers file";
    QTest::newRow("no such tag") << backups
                                 << QStringList{"--maintenance", "tag:none", "--until", "2h"} << 1
                                 << QStringList{"db1", "web2"}
                                 << "vemo: no server has the tag 'none'";
    // A time that cannot be read, or a window that ends before it starts, gives status 2 and
    // changes nothing.
    QTest::newRow("not a time") << backups
                                << QStringList{"--maintenance", "web1", "--until", "tomorrow"} << 2
                                << QStringList{"db1", "web2"}
                                << "vemo: --until 'tomorrow' is neither";
    QTest::newRow("over before it starts")
        << backups << QStringList{"--maintenance", "web1", "--from", "2h", "--until", "1h"} << 2
        << QStringList{"db1", "web2"} << "vemo: the window would end before it starts";
}

// vemo --maintenance as a script runs it, on a file of three servers (db1
// and web2 tagged "backup"): what is in maintenance afterwards, by the
// window's rules.
void TestTransfer::maintenanceFromTheCommandLine()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, inMaintenance);
    QFETCH(QString, said);
    Run run;
    // web2 carries two tags separated by a space, so tag:backup selects db1 and web2.
    QVERIFY(run.write("servers.csv", "domain,tags\nweb1,web\ndb1,backup\nweb2,backup web\n"));
    QCOMPARE(run.vemo({"--import", "servers.csv"}), 0);
    if (!before.isEmpty())
        QCOMPARE(run.vemo(before), 0);

    QCOMPARE(run.vemo(arguments), status);
    // Compares against stdout followed by stderr, so the expected start can come from either
    // stream, provided stdout prints nothing before an error.
    QVERIFY2((run.out + run.err).startsWith(said), qPrintable(run.out + run.err));
    Servers view(run.work.filePath("Servers.mdb"), Servers::Access::ReadOnly);
    QStringList found;
    // The time is taken after the command has run, and windows are judged in the system time zone.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (view.MoveFirst(); !view.Eof(); view.MoveNext())
        if (maintenanceAt(view.maintenanceWindows(), view.current().id, now,
                          QTimeZone::systemTimeZone()))
            found << view.Domain();
    QCOMPARE(found, inMaintenance);
}

// vemo --parent as an administrator runs it: set, a loop refused, an unknown
// server refused, cleared, and a usage error; the file has what was said.
void TestTransfer::parentFromTheCommandLine()
{
    Run run;
    QVERIFY(run.write("servers.csv", "domain\ngw\nweb1\n"));
    QCOMPARE(run.vemo({"--import", "servers.csv"}), 0);
    // Returns "(none)" when the domain is not in the file. Otherwise it returns the domain whose
    // id equals the stored parent id, and an empty string when no server has that id, which is
    // what the tests expect when no parent is set.
    const auto parentOf = [&](const QString& domain) {
        Servers view(run.work.filePath("Servers.mdb"), Servers::Access::ReadOnly);
        if (!view.FindFirst(domain))
            return QStringLiteral("(none)");
        const qint64 parent = view.parentOf(view.current().id);
        for (view.MoveFirst(); !view.Eof(); view.MoveNext())
            if (view.current().id == parent)
                return view.Domain();
        return QString();
    };
    QCOMPARE(run.vemo({"--parent", "web1", "gw"}), 0);
    QCOMPARE(run.out, QStringLiteral("web1 is reached through gw now.\n"));
    // Making gw a child of web1 would close a loop, so the command gives status 1.
    QCOMPARE(run.vemo({"--parent", "gw", "web1"}), 1);
    QVERIFY2(run.err.contains("may not loop"), qPrintable(run.err));
    QCOMPARE(run.vemo({"--parent", "web1", "nosuch"}), 1);
    // After the two refused commands, web1 still has gw as its parent, and gw has none.
    QCOMPARE(parentOf("web1"), QStringLiteral("gw"));
    QCOMPARE(parentOf("gw"), QString());
    // An empty parent argument clears the parent with status 0. Leaving the argument out is a
    // usage error.
    QCOMPARE(run.vemo({"--parent", "web1", ""}), 0);
    QCOMPARE(parentOf("web1"), QString());
    QCOMPARE(run.vemo({"--parent", "web1"}), 2);
}

// Runs the tests without a GUI application object. The moc include is needed because a Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTransfer)
#include "TestTransfer.moc"
