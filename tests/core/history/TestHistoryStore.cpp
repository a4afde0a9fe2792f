// The history tables in a real servers file.
#include "history/HistoryStore.h"
#include "store/ServerFile.h"
#include "store/Servers.h"
#include "support/FileLock.h"
#include "support/ServerRecords.h"
#include "support/SmallDisk.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

namespace
{

// Lists the file's table names in name order by reading SQLite directly, not through HistoryStore.
// sqlite_sequence is removed, because SQLite adds it on its own for AUTOINCREMENT tables.
QStringList tables(const QString& file)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                       &stmt, nullptr);
    QStringList names;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    names.removeAll("sqlite_sequence");
    return names;
}

// Reads through a fresh HistoryStore on each call. The observed spans are read but discarded.
QList<HistoryEvent> eventsOf(const QString& file, ServerId server, qint64 since = 0)
{
    HistoryStore store(file);
    QList<HistoryEvent> events;
    QList<ObservedSpan> observed;
    store.read(server, since, &events, &observed);
    return events;
}

// Runs raw SQL, which may hold several statements, and returns true only when sqlite3_exec reports
// success.
bool exec(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const bool done = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

// Returns 0 when no server has that domain.
ServerId idOf(const QString& file, const QString& domain)
{
    Servers servers(file, Servers::Access::ReadOnly);
    return servers.FindFirst(domain) ? servers.current().id : 0;
}

// A Status event with an empty detail.
HistoryEvent status(ServerId server, qint64 at, const QString& state)
{
    return {server, at, HistoryAspect::Status, state, {}};
}

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test, so every test starts from a new file with the two servers. Only
    // a.example has the RAID status "ref".
    void init();
    void upgradeInPlaceKeepsTheServers();
    void pruneRemovalAndRename();
    void queueIsBoundedInOrder();
    void lockedFileKeepsTheWritesQueued();
    void fullDiskKeepsTheWritesQueuedAndTheFileWhole();

private:
    // Held in a unique_ptr so that each init replaces the directory and removes the previous one.
    std::unique_ptr<QTemporaryDir> dir_;
    QString file_;
};

void TestHistoryStore::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    file_ = dir_->filePath("Servers.mdb");
    ServerRecord a;
    a.domain = "a.example";
    a.raidStatus = "ref";
    ServerRecord b;
    b.domain = "b.example";
    QVERIFY(addServers({a, b}, file_));
}

void TestHistoryStore::upgradeInPlaceKeepsTheServers()
{
    // The tables an earlier version kept by domain; its rows in write order,
    // the last one written before the clock was set back.
    QVERIFY(exec(file_, R"(
        CREATE TABLE ServerHistory (Domain TEXT NOT NULL, At INTEGER NOT NULL,
            Aspect TEXT NOT NULL, State TEXT NOT NULL, Detail TEXT NOT NULL DEFAULT '');
        CREATE TABLE MonitorRun (Started INTEGER PRIMARY KEY, LastSeen INTEGER NOT NULL);
        CREATE TABLE ServerAcknowledgement (Domain TEXT PRIMARY KEY, Since INTEGER NOT NULL,
            Until INTEGER, Comment TEXT NOT NULL DEFAULT '');
        INSERT INTO ServerHistory VALUES ('a.example', 100, 'status', 'online', ''),
            ('gone.example', 100, 'status', 'online', ''),
            ('a.example', 300, 'status', 'offline', 'Connection refused'),
            ('a.example', 200, 'status', 'online', '');
        INSERT INTO MonitorRun VALUES (50, 300);
        INSERT INTO ServerAcknowledgement VALUES ('a.example', 250, 999, 'rebuild'),
            ('gone.example', 250, NULL, '');
    )"));
    // The id is read through Servers before HistoryStore touches the old tables.
    const ServerId a = idOf(file_, "a.example");
    HistoryStore store(file_);
    HistoryStore::Loaded loaded;
    // load upgrades the file in place. The three old tables disappear, and the five named tables
    // remain.
    QVERIFY(store.load(&loaded).ok());
    QCOMPARE(tables(file_),
             (QStringList{"MonitorRun", "Server", "ServerAck", "ServerEvent", "ServerLastState"}));
    // gone.example has no server record, so its history row and its acknowledgement are not
    // carried over.
    QCOMPARE(loaded.past.keys(), QList<ServerId>{a});         // the orphan went with the old tables
    // The row written last (at 200) sets the state, not the one with the latest time (300).
    QCOMPARE(loaded.past[a].status.state, QString("online")); // the last written
    QCOMPARE(loaded.past[a].status.since, 200);
    QCOMPARE(loaded.acknowledgements.values(),
             QList<Acknowledgement>{(Acknowledgement{a, 250, 999, "rebuild"})});
    QCOMPARE(loaded.lastWatched, 300);
    // Times read in write order never go back.
    QList<qint64> times;
    for (const HistoryEvent& e : eventsOf(file_, a))
        times << e.at;
    // The rows at 100, 300 and 200, in write order, read back as 100, 300 and 300: the time that
    // went back is raised to the time before it.
    QCOMPARE(times, (QList<qint64>{100, 300, 300}));

    // The servers read as before, by a reader that knows only them.
    Servers servers(file_, Servers::Access::ReadOnly);
    QCOMPARE(servers.recordCount(), 2);
    QVERIFY(servers.FindFirst("a.example"));
    QCOMPARE(servers.RAID_Status(), QString("ref"));
}

void TestHistoryStore::pruneRemovalAndRename()
{
    const ServerId a = idOf(file_, "a.example"), b = idOf(file_, "b.example");
    {
        HistoryStore store(file_);
        for (ServerId server : {a, b}) {
            store.append(status(server, 100, "online"));
            store.append(status(server, 200, "offline"));
            store.append(status(server, 300, "online"));
        }
        store.saveAcknowledgement({a, 300, std::nullopt, "known"});
        store.saveAcknowledgement({b, 300, std::nullopt, "known"});
        // Each prune is followed by its own flush. After both, a.example keeps a single event.
        store.prune(150);
        QVERIFY(store.flush().ok());
        store.prune(250);
        QVERIFY(store.flush().ok());
    }
    QCOMPARE(eventsOf(file_, a).size(), 1);

    // A rename needs nothing of the history; a removal takes all of it away.
    Servers servers(file_);
    QVERIFY(servers.FindFirst("a.example"));
    QVERIFY(servers.Edit().ok());
    servers.buffer().domain = "c.example";
    QVERIFY(servers.Update().ok());
    // History is kept by server id, so renaming the domain leaves a.example's one event in place.
    QCOMPARE(eventsOf(file_, a).size(), 1);
    QVERIFY(servers.FindFirst("b.example"));
    QVERIFY(servers.Delete().ok());
    // Deleting b.example removes its events, and load then shows only a in both the past states
    // and the acknowledgements.
    QCOMPARE(eventsOf(file_, b).size(), 0);
    HistoryStore::Loaded loaded;
    QVERIFY(HistoryStore(file_).load(&loaded).ok());
    QCOMPARE(loaded.past.keys(), QList<ServerId>{a});
    QCOMPARE(loaded.acknowledgements.keys(), QList<ServerId>{a});
}

void TestHistoryStore::queueIsBoundedInOrder()
{
    // Far more than the bound, as a long-held lock would pile them up.
    HistoryStore store(file_);
    const ServerId a = idOf(file_, "a.example"), b = idOf(file_, "b.example");
    const qint64 count = HistoryStore::MaxQueued + 1000;
    for (qint64 at = 1; at <= count; ++at)
        store.append(status(at % 2 ? a : b, at, at % 4 < 2 ? "online" : "offline"));
    // Past the bound, queued events are merged instead of the queue growing, and merged() counts
    // this.
    QVERIFY(store.queued() <= HistoryStore::MaxQueued);
    QVERIFY(store.merged() > 0);
    QVERIFY(store.flush().ok());
    const QList<HistoryEvent> events = eventsOf(file_, a);
    QVERIFY(
        std::is_sorted(events.cbegin(), events.cend(),
                       [](const HistoryEvent& x, const HistoryEvent& y) { return x.at < y.at; }));
    // a's newest event is the largest odd time up to count: count itself if it is odd, otherwise
    // count - 1.
    QCOMPARE(events.last().at, count % 2 ? count : count - 1); // the newest stays
    HistoryStore::Loaded loaded;
    QVERIFY(store.load(&loaded).ok());
    // The loaded state starts at the newest event, so merging never drops the latest change.
    QCOMPARE(loaded.past[a].status.since, events.last().at);
}

void TestHistoryStore::lockedFileKeepsTheWritesQueued()
{
    HistoryStore store(file_);
    const ServerId a = idOf(file_, "a.example");
    store.append(status(a, 1, "online"));
    {
        // While another holder keeps the exclusive lock, flush fails with Locked and keeps the
        // queue, and a new append still joins it. Once the lock is released, both events are
        // written.
        ExclusiveLock lock(file_);
        QVERIFY(lock.held());
        QCOMPARE(store.flush().error, StoreError::Locked);
        QCOMPARE(store.queued(), 1);
        store.append(status(a, 2, "offline"));
    }
    QVERIFY(store.flush().ok());
    QCOMPARE(store.queued(), 0);
    QCOMPARE(eventsOf(file_, a).size(), 2);
}

void TestHistoryStore::fullDiskKeepsTheWritesQueuedAndTheFileWhole()
{
    SmallDisk disk(1024);
    QVERIFY2(disk.ok(), qPrintable(disk.error()));
    const QString onDisk = disk.filePath("Servers.mdb");
    QVERIFY(addServers({serverRecord("a.example", "ha", "22", "pa", "ref"),
                        serverRecord("b.example", "hb", "22", "pb")},
                       onDisk));
    HistoryStore store(onDisk);
    const ServerId a = idOf(onDisk, "a.example");
    // 300 events, each with a 200-character detail, so the write needs real space on the small
    // disk.
    const int events = 300;
    for (int i = 0; i < events; ++i)
        store.append(
            {a, i, HistoryAspect::Status, i % 2 ? "online" : "offline", QString(200, QChar(u'd'))});

    // From no room at all to plenty, a block more each time, until the
    // cycle's writes go in.
    int refused = 0;
    bool saved = false;
    // room grows by 4096 on each pass, up to 512 * 1024, and the loop ends at the first flush that
    // succeeds.
    for (qint64 room = 0; !saved && room <= 512 * 1024; room += 4096) {
        QVERIFY(disk.fill(room));
        const StoreStatus status = store.flush();
        // After every attempt, the file passes the integrity check and both server records,
        // including a's RAID status, still read back. A refused write therefore leaves the servers
        // intact.
        QCOMPARE(integrityCheck(onDisk), QStringLiteral("ok"));
        Servers servers(onDisk, Servers::Access::ReadOnly);
        QVERIFY(servers.FindFirst("a.example"));
        QCOMPARE(servers.RAID_Status(), QStringLiteral("ref"));
        QVERIFY(servers.FindFirst("b.example"));
        if (status.ok()) {
            saved = true;
            QCOMPARE(store.queued(), 0);
            QCOMPARE(eventsOf(onDisk, a).size(), events);
            continue;
        }
        ++refused;
        QCOMPARE(status.error, StoreError::Failed);
        QVERIFY2(status.message.startsWith(
                     QStringLiteral("The history could not be saved: the disk that holds \"%1\" "
                                    "is full")
                         .arg(onDisk)),
                 qPrintable(status.message));
        // A refused flush keeps all 300 events queued.
        QCOMPARE(store.queued(), events);                // kept for the next flush
        QCOMPARE(tables(onDisk), QStringList{"Server"}); // not even the tables were made
    }
    // refused > 0 proves that at least one pass hit the full disk, and saved proves that enough
    // room was eventually reached.
    QVERIFY(refused > 0);
    QVERIFY(saved);
}

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "TestHistoryStore.moc"
