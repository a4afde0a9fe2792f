// An import's write into a real servers file, the servers' tags and the export.
#include "rules/ServerCsv.h"
#include "store/ServerImport.h"
#include "store/ServerLookup.h"
#include "store/Servers.h"
#include "support/ServerRecords.h"
#include "support/SqliteShell.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace
{

// The stored servers as "domain|host|port|tags", in table order.
QStringList stored(const QString& fileName)
{
    // Read-only, so listing never writes; tagsOf is asked with each row's id while the walk stands
    // on it.
    Servers view(fileName, Servers::Access::ReadOnly);
    QStringList rows;
    for (view.MoveFirst(); !view.Eof(); view.MoveNext())
        rows << QStringList{view.Domain(), view.ServerHost(), view.SSHPort(),
                            view.tagsOf(view.current().id).join(u' ')}
                    .join(u'|');
    return rows;
}

// Every import in this file uses the same five-column header, so a test passes only its data rows.
ServerCsv::Read csv(const QByteArray& rows)
{
    return ServerCsv::parse("domain,host,port,password,tags\n" + rows);
}

} // namespace

// Each test works on Servers.mdb in a fresh temporary directory made by init.
class TestServerImport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void newFileIsOwnerOnlyWithTheServers();
    void rejectedEntryWritesNothing_data();
    void rejectedEntryWritesNothing();
    void storedDomainIsSkippedOrUpdated();
    void dryRunWritesNothing();
    void lockedFileWritesNothing();
    void removalTakesTheTagsAlong();
    void tagsOfSeveralServersChangeAtOnce();
    void exportReadsBackAsTheSameServers();
    void hostKeysServeTheirHostAndPortOnly();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString file_;
};

void TestServerImport::init()
{
    // Assigning a new directory destroys the one from the previous test, and with it that test's
    // files.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    file_ = dir_->filePath(QStringLiteral("Servers.mdb"));
}

void TestServerImport::newFileIsOwnerOnlyWithTheServers()
{
    const ServerCsv::Read read = csv("web1,10.0.0.1,2222,s3cret,web prod\ndb1,,,,\n");
    ServerImport::Summary summary;
    // Default options: a rejected entry stops the whole write, stored domains are skipped, and the
    // run is not a dry run.
    QVERIFY(ServerImport::run(file_, read.entries, read.rejected, {}, &summary).ok());
    QCOMPARE(summary.added, QStringList({"web1", "db1"}));
    QVERIFY(summary.written);
    // The tags "web prod" come back as "prod web": the stored tags are listed in sorted order, not
    // the file's.
    QCOMPARE(stored(file_), QStringList({"web1|10.0.0.1|2222|prod web", "db1|||"}));
    struct stat info {
    };
    QCOMPARE(::stat(QFile::encodeName(file_).constData(), &info), 0);
    // Masking with 0777 keeps only the permission bits; the new file must be readable and writable
    // by its owner alone.
    QCOMPARE(info.st_mode & 0777, 0600u);
    // The password is kept as the add/edit dialog keeps it; none means a key login.
    Servers view(file_);
    QVERIFY(view.FindFirst("web1"));
    QCOMPARE(view.ServerPassword(), scrambledForm("s3cret"));
    QVERIFY(view.FindFirst("db1"));
    QCOMPARE(view.ServerPassword(), QByteArray());
}

void TestServerImport::rejectedEntryWritesNothing_data()
{
    QTest::addColumn<bool>("skipRejected");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("all or nothing") << false << QStringList{"old|||"};
    QTest::newRow("the rest, when asked for")
        << true << QStringList{"old|||", "web1|||", "web2|||"};
}

void TestServerImport::rejectedEntryWritesNothing()
{
    QFETCH(bool, skipRejected);
    QFETCH(QStringList, after);
    QVERIFY(addServers({serverRecord("old")}, file_));
    // The second line is rejected for its port; being rejected, it does not claim web2, so the
    // third line is not a duplicate.
    const ServerCsv::Read read = csv("web1,,,,\nweb2,,70000,,\nweb2,,,,\n");
    ServerImport::Options options;
    options.skipRejected = skipRejected;
    ServerImport::Summary summary;
    QVERIFY(ServerImport::run(file_, read.entries, read.rejected, options, &summary).ok());
    QCOMPARE(summary.rejected.size(), 1);
    // run reports ok in both cases: the rejection is in the summary, not an error of the run.
    QCOMPARE(summary.written, skipRejected);
    // Without skipRejected the one rejection keeps all three lines out, web1 too.
    QCOMPARE(stored(file_), after);
}

void TestServerImport::storedDomainIsSkippedOrUpdated()
{
    // The kept record has a password and a RAID text that the update below must not lose.
    ServerRecord kept = serverRecord("web1", "old-host", "22", "oldpw", "md0 : active raid1");
    QVERIFY(addServers({kept, serverRecord("web2", "h2", "22", "pw2")}, file_));
    {
        Servers view(file_);
        // A view just opened stands on the first record, web1, which is why the tag old lands on
        // web1.
        QVERIFY(view.changeTags({view.current().id}, {"old"}, {}).ok());
    }
    ServerImport::Summary summary;
    const ServerCsv::Read read = csv("web1,new-host,2200,,web\nweb2,h2,22,newpw,\n");
    QVERIFY(ServerImport::run(file_, read.entries, read.rejected, {}, &summary).ok());
    // Without update, stored domains are skipped whole: web1 keeps its old host, port and tags.
    QCOMPARE(summary.skipped, QStringList({"web1", "web2"}));
    QCOMPARE(stored(file_), QStringList({"web1|old-host|22|old", "web2|h2|22|"}));

    ServerImport::Options update;
    update.update = true;
    // The same parsed entries again, now with update; the summary lists only this run's names.
    QVERIFY(ServerImport::run(file_, read.entries, read.rejected, update, &summary).ok());
    QCOMPARE(summary.updated, QStringList({"web1", "web2"}));
    // web1's tags are replaced by the file's web, not merged with old.
    QCOMPARE(stored(file_), QStringList({"web1|new-host|2200|web", "web2|h2|22|"}));
    Servers view(file_);
    // No password in the file leaves the stored one; the RAID reference stays.
    QVERIFY(view.FindFirst("web1"));
    QCOMPARE(view.ServerPassword(), kept.serverPassword);
    QCOMPARE(view.RAID_Status(), kept.raidStatus);
    QVERIFY(view.FindFirst("web2"));
    QCOMPARE(view.ServerPassword(), scrambledForm("newpw"));

    // A file without the tags column leaves the tags as they are.
    const ServerCsv::Read noTags = ServerCsv::parse("domain,port\nweb1,2300\n");
    // Host and tags are absent from this header, so only web1's port moves, to 2300.
    QVERIFY(ServerImport::run(file_, noTags.entries, noTags.rejected, update, &summary).ok());
    QCOMPARE(stored(file_).first(), QStringLiteral("web1|new-host|2300|web"));
}

void TestServerImport::dryRunWritesNothing()
{
    const ServerCsv::Read read = csv("web1,,,,\n");
    ServerImport::Options options;
    options.dryRun = true;
    ServerImport::Summary summary;
    QVERIFY(ServerImport::run(file_, read.entries, read.rejected, options, &summary).ok());
    QCOMPARE(summary.added, QStringList({"web1"}));
    QVERIFY(!summary.written);
    QVERIFY(!QFile::exists(file_)); // a missing file is not even created
}

void TestServerImport::lockedFileWritesNothing()
{
    QVERIFY(addServers({serverRecord("old")}, file_));
    SqliteShell other(file_);
    QVERIFY(other.started());
    // BEGIN IMMEDIATE takes the write lock and keeps it; the printed held shows the shell has done
    // so before the import starts.
    QCOMPARE(other.run("BEGIN IMMEDIATE; SELECT 'held';"), QStringLiteral("held"));
    const ServerCsv::Read read = csv("web1,,,,\n");
    ServerImport::Summary summary;
    const StoreStatus status = ServerImport::run(file_, read.entries, read.rejected, {}, &summary);
    // The lock is reported as Locked, not as a damaged file.
    QCOMPARE(status.error, StoreError::Locked);
    QVERIFY(!summary.written);
    QCOMPARE(other.run("ROLLBACK; SELECT 'free';"), QStringLiteral("free"));
    // Once the shell rolls back, the file still holds only old.
    QCOMPARE(stored(file_), QStringList({"old|||"}));
}

void TestServerImport::removalTakesTheTagsAlong()
{
    // Two servers in a new file get the ids 1 and 2 in file order, which the expected "2:c" relies
    // on.
    const ServerCsv::Read read = csv("web1,,,,a b\nweb2,,,,c\n");
    ServerImport::Summary summary;
    QVERIFY(ServerImport::run(file_, read.entries, read.rejected, {}, &summary).ok());
    Servers view(file_);
    QVERIFY(view.FindFirst("web1"));
    QVERIFY(view.Delete().ok());
    SqliteShell shell(file_);
    // Only web2's tag is left; web1's a and b went with its record.
    QCOMPARE(shell.run("SELECT group_concat(ServerID || ':' || Tag, ' ') FROM ServerTag;"),
             QStringLiteral("2:c"));
}

void TestServerImport::tagsOfSeveralServersChangeAtOnce()
{
    QVERIFY(addServers({serverRecord("a"), serverRecord("b"), serverRecord("c")}, file_));
    Servers view(file_);
    QList<qint64> ids;
    for (view.MoveFirst(); !view.Eof(); view.MoveNext())
        ids << view.current().id;
    // changeTags takes the ids, the tags to add and the tags to remove: a and b get web and eu.
    QVERIFY(view.changeTags(ids.first(2), {"web", "eu"}, {}).ok());
    // b and c get db and lose eu; c never had eu, and removing it there is no error.
    QVERIFY(view.changeTags(ids.mid(1), {"db"}, {"eu"}).ok());
    QCOMPARE(stored(file_), QStringList({"a|||eu web", "b|||db web", "c|||db"}));
}

void TestServerImport::exportReadsBackAsTheSameServers()
{
    // The second row's quoted field gives the domain x"y, which the export must quote again to
    // read back.
    const ServerCsv::Read read = csv("web1,h,22,\"p,w\",a b\n\"x\"\"y\",,,,\n");
    ServerImport::Summary summary;
    QVERIFY(ServerImport::run(file_, read.entries, read.rejected, {}, &summary).ok());
    // Two round trips: without passwords the export leaves them out, with them it carries the
    // plain text p,w.
    for (const bool withPasswords : {false, true}) {
        QByteArray exported;
        QVERIFY(ServerImport::exportCsv(file_, withPasswords, &exported).ok());
        QCOMPARE(exported.contains("p,w"), withPasswords);
        // A new file for each pass, so the second import does not just skip the domains of the
        // first.
        const QString copy = dir_->filePath(withPasswords ? "with.mdb" : "without.mdb");
        const ServerCsv::Read back = ServerCsv::parse(exported);
        QVERIFY(ServerImport::run(copy, back.entries, back.rejected, {}, &summary).ok());
        QCOMPARE(stored(copy), stored(file_));
        Servers view(copy);
        QVERIFY(view.FindFirst("web1"));
        QCOMPARE(view.ServerPassword(), withPasswords ? scrambledForm("p,w") : QByteArray());
    }
}

void TestServerImport::hostKeysServeTheirHostAndPortOnly()
{
    // What a known_hosts file gives: keys for 127.0.0.1 on 2201 only.
    ServerImport::Options options;
    QStringList asked;
    options.hostKeys = [&asked](const QString& host, const QString& port) {
        asked << host + u':' + port;
        return host == QLatin1String("127.0.0.1") && port == QLatin1String("2201")
                   ? QStringList{"SHA256:one", "SHA256:two"}
                   : QStringList{};
    };
    // web1 and web2 share one host and port; web3 has neither, so it is asked about under its
    // domain and port 22.
    const ServerCsv::Read read = csv("web1,127.0.0.1,2201,,\nweb2,127.0.0.1,2201,,\nweb3,,,,\n");
    ServerImport::Summary summary;
    QVERIFY(ServerImport::run(file_, read.entries, read.rejected, options, &summary).ok());
    QCOMPARE(asked, QStringList({"127.0.0.1:2201", "web3:22"})); // once per host and port
    QCOMPARE(summary.keysTaken, QStringList({"web1", "web2"}));
    // A server without keys is listed with the host and port that were asked for.
    QCOMPARE(summary.keysMissing, QStringList({"web3 (web3:22)"}));

    // The lookup is made once and used again after the edit below; each find reads the file as it
    // is then.
    ServerLookup lookup(file_);
    QCOMPARE(lookup.find("web1").record.hostKeys, QStringList({"SHA256:one", "SHA256:two"}));
    QCOMPARE(lookup.find("web3").record.hostKeys, QStringList());
    {
        Servers view(file_, Servers::Access::ReadOnly);
        QVERIFY(view.FindFirst("web2"));
        QCOMPARE(view.current().hostKeys, QStringList({"SHA256:one", "SHA256:two"}));
    }
    // Another port: the keys were not given for it, so the client is not told them.
    Servers view(file_);
    QVERIFY(view.FindFirst("web1"));
    QVERIFY(view.Edit().ok());
    view.buffer().sshPort = "2202";
    QVERIFY(view.Update().ok());
    QCOMPARE(lookup.find("web1").record.hostKeys, QStringList());
    // ... nor by the view that moved it (the RAID re-check, the login).
    QVERIFY(view.FindFirst("web1"));
    QCOMPARE(view.current().hostKeys, QStringList());
    // A removed server's keys go with it.
    QVERIFY(view.FindFirst("web2"));
    QVERIFY(view.Delete().ok());
    SqliteShell shell(file_);
    // Only ServerID 1 is left: web2's key rows went with it, while web1's rows are still there
    // even though its new port no longer gets them served.
    QCOMPARE(shell.run("SELECT group_concat(DISTINCT ServerID) FROM ServerHostKey;"),
             QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestServerImport)
#include "TestServerImport.moc"
