// The window's memory of its servers, on a real servers file, with a clock
// the test sets.
#include "monitor/GridCells.h"
#include "monitor/ServerMemory.h"
#include "store/Servers.h"
#include "support/ServerRecords.h"

#include <QTemporaryDir>
#include <QtTest>

namespace
{

// All times are in milliseconds: Min is 60,000, Hour is 3,600,000 and Cycle (five minutes) is
// 300,000, and Cycle is also the cycle length handed to ServerMemory.
constexpr qint64 Min = 60'000, Hour = 60 * Min, Cycle = 5 * Min;

// Builds the verdict of a server that answered: online, status Online at Ok, and a RAID cell whose
// text is "Clean" only for Level::Ok and "DIRTY!!!" for any other level.
CheckVerdict answered(Level raid)
{
    CheckVerdict v;
    v.kind = CheckKind::Answered;
    v.online = true;
    v.cells.status = {"Online", Level::Ok};
    v.cells.raid = {raid == Level::Ok ? "Clean" : "DIRTY!!!", raid};
    return v;
}

} // namespace

// Each test drives ServerMemory by hand: it writes cells, finishes checks, starts and ends cycles,
// and moves the clock between these steps.
class TestServerMemory : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void acknowledgementEnds_data();
    void acknowledgementEnds();
    void memoryFollowsTheFile();
    void watchedSpansFollowTheCycles_data();
    void watchedSpansFollowTheCycles();
    void downWhileClosedIsNews();
    void flappingTellsItsStartAndEnd();
    void parentDownSilencesItsChildren();
    void maintenanceSilencesItsServerAndIsHistory();

private:
    // A memory of the file at the test's clock, showing every server of it.
    std::unique_ptr<ServerMemory> open();
    // A check of the server: its cells, then its end.
    ServerMemory::CheckEnd check(ServerMemory& memory, ServerId server,
                                 const CheckVerdict& verdict);
    // Gives 0 when no server has the domain.
    ServerId idOf(const QString& domain);
    // Reads back the spans recorded as watched for a.example.
    QList<ObservedSpan> watched();

    // Recreated by init before each test function, so every test starts from a file holding only
    // a.example and b.example.
    std::unique_ptr<QTemporaryDir> dir_;
    QString file_;
    // The clock ServerMemory reads; tests move it forward, or back, to stand for time passing.
    qint64 now_ = 0;
};

void TestServerMemory::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    file_ = dir_->filePath("Servers.mdb");
    // A fixed start, so times formatted into the expected texts do not depend on when the test
    // runs.
    now_ = QDateTime(QDate(2026, 12, 1), QTime(12, 0)).toMSecsSinceEpoch();
    QVERIFY(addServers({serverRecord("a.example"), serverRecord("b.example")}, file_));
}

std::unique_ptr<ServerMemory> TestServerMemory::open()
{
    // The lambda captures this, so the memory sees each later change to now_ and must not outlive
    // the test object.
    auto memory = std::make_unique<ServerMemory>(
        file_, [this] { return now_; }, Cycle);
    // Every server of the file is shown in file order with its id, domain and parent, and the two
    // middle fields are left empty.
    QList<ShownServer> shown;
    Servers servers(file_, Servers::Access::ReadOnly);
    for (servers.MoveFirst(); !servers.Eof(); servers.MoveNext())
        shown.append({servers.current().id,
                      servers.Domain(),
                      {},
                      {},
                      servers.parentOf(servers.current().id)});
    memory->showServers(shown);
    return memory;
}

ServerMemory::CheckEnd TestServerMemory::check(ServerMemory& memory, ServerId server,
                                               const CheckVerdict& verdict)
{
    // The RAID cell is written only for an online verdict, so an offline check leaves it
    // untouched.
    memory.cellWritten(server, StatusCol, verdict.cells.status);
    if (verdict.online)
        memory.cellWritten(server, RaidCol, verdict.cells.raid);
    return memory.checkFinished(server, verdict);
}

ServerId TestServerMemory::idOf(const QString& domain)
{
    Servers servers(file_, Servers::Access::ReadOnly);
    return servers.FindFirst(domain) ? servers.current().id : 0;
}

QList<ObservedSpan> TestServerMemory::watched()
{
    QList<HistoryEvent> events;
    QList<ObservedSpan> spans;
    HistoryStore(file_).read(idOf("a.example"), 0, &events, &spans);
    return spans;
}

void TestServerMemory::acknowledgementEnds_data()
{
    QTest::addColumn<bool>("recovers");
    QTest::newRow("on recovery") << true;
    QTest::newRow("at its time") << false;
}

// The acknowledgement is set at time T to run until T + Hour. The check at T + Cycle either ends
// it by recovery or leaves it in place. The clock then reaches T + Cycle + Hour, past the end, so
// cycleEnded must end any acknowledgement still left.
void TestServerMemory::acknowledgementEnds()
{
    QFETCH(bool, recovers);
    auto memory = open();
    const ServerId a = idOf("a.example");
    check(*memory, a, answered(Level::Critical));
    memory->acknowledge(a, "disk ordered", now_ + Hour);
    now_ += Cycle;
    if (recovers)
        QVERIFY(check(*memory, a, answered(Level::Ok)).acknowledgementEnded);
    else
        QVERIFY(!check(*memory, a, answered(Level::Critical)).acknowledgementEnded);
    QCOMPARE(memory->acknowledgement(a).has_value(), !recovers);
    now_ += Hour;
    QCOMPARE(memory->cycleEnded().acknowledgementsEnded,
             recovers ? QList<ServerId>{} : QList<ServerId>{a});
    QVERIFY(!memory->acknowledgement(a));
    memory->history().settle();           // the history's own thread has written it
    // A fresh memory opened from the file also has no acknowledgement, so its end was written and
    // not only held in memory.
    QVERIFY(!open()->acknowledgement(a)); // and so in the file
}

void TestServerMemory::memoryFollowsTheFile()
{
    auto memory = open();
    const ServerId a = idOf("a.example"), b = idOf("b.example");
    check(*memory, a, answered(Level::Critical));
    // No end time, so only recovery or the server's removal can end it.
    memory->acknowledge(a, "disk ordered", std::nullopt);
    check(*memory, b, answered(Level::Ok));
    now_ += Cycle;
    // A change found before the rename, written and told after it.
    check(*memory, b, answered(Level::Critical));

    // Another window removes a.example, renames b.example and adds a new
    // server under a.example's old name (the acknowledgement written first).
    memory->history().settle();
    Servers servers(file_);
    QVERIFY(servers.FindFirst("a.example"));
    QVERIFY(servers.Delete().ok());
    QVERIFY(servers.FindFirst("b.example"));
    QVERIFY(servers.Edit().ok());
    servers.buffer().domain = "d.example";
    QVERIFY(servers.Update().ok());
    QVERIFY(addServer(servers, serverRecord("a.example")).ok());
    const ServerId added = idOf("a.example");
    QVERIFY(added != a);

    // The acknowledgement and history go by id: a's entries are dropped with a, and the new server
    // under a's old name inherits none of them.
    memory->showServers({{b, "d.example"}, {added, "a.example"}});
    QVERIFY(!memory->acknowledgement(added));
    QVERIFY(!memory->acknowledgement(a));
    QCOMPARE(memory->history().known(b, HistoryAspect::Raid).state, HistoryState::Dirty);
    QStringList sent;
    for (const Notification& n : memory->cycleEnded().notifications)
        sent << n.summary;
    QCOMPARE(sent, QStringList{"d.example: RAID DIRTY!!!"});
    // A new window reads the same from the file.
    memory->history().settle();
    auto next = open();
    QCOMPARE(next->history().known(b, HistoryAspect::Raid).state, HistoryState::Dirty);
    // The removed server's status history is gone from the file, so a new window reads an empty
    // state for it.
    QCOMPARE(next->history().known(a, HistoryAspect::Status).state, QString());
    QVERIFY(!next->acknowledgement(added));
}

void TestServerMemory::watchedSpansFollowTheCycles_data()
{
    QTest::addColumn<qint64>("jump"); // the clock's move before the third cycle
    QTest::addColumn<int>("spans");
    // When the span after the gap begins, before the third cycle's end.
    QTest::addColumn<qint64>("resumed");
    QTest::newRow("cycles on time") << Cycle << 1 << qint64(0);
    // From the start of the cycle after it.
    QTest::newRow("a 10-hour suspend") << 10 * Hour << 2 << Min;
    // From the end of that cycle: whether it began before the clock moved is not known.
    QTest::newRow("the clock set back an hour") << -Hour << 2 << qint64(0);
}

void TestServerMemory::watchedSpansFollowTheCycles()
{
    QFETCH(qint64, jump);
    QFETCH(int, spans);
    QFETCH(qint64, resumed);
    // The first watched span starts at the moment the memory is opened, before any cycle has
    // begun.
    const qint64 start = now_;
    {
        auto memory = open();
        const ServerId a = idOf("a.example");
        for (int i = 0; i < 3; ++i) {
            // The first two cycles end at start + 5 + 1 and start + 12 minutes. The third then
            // begins after the row's jump rather than after a Cycle.
            now_ += i == 2 ? jump : Cycle;
            memory->cycleStarted();
            now_ += Min; // the cycle's checks
            check(*memory, a, answered(i == 2 ? Level::Critical : Level::Ok));
            memory->cycleEnded();
        }
    }
    const QList<ObservedSpan> seen = watched();
    QCOMPARE(seen.size(), spans);
    // The first span ends at the second cycle's end, start + 2 × (5 + 1) min = start + 12 min, and
    // is there only when the jump split the watching in two.
    QCOMPARE(seen.contains(ObservedSpan{start, start + 2 * (Cycle + Min)}), spans == 2);
    // With one span it runs from start to the last end. Otherwise the last span begins resumed ms
    // before now_: one Min back to the third cycle's start, or zero for a span that begins at the
    // cycle's end.
    QVERIFY(seen.contains(ObservedSpan{spans == 1 ? start : now_ - resumed, now_}));
    // The state last written is the one a new window carries on from, whatever the clock said.
    QCOMPARE(open()->history().known(idOf("a.example"), HistoryAspect::Raid).state,
             HistoryState::Dirty);
}

// The first window sees a.example answer and closes. Eight hours later a second window finds it
// offline, and its body names the closed time as the last time it was seen otherwise.
void TestServerMemory::downWhileClosedIsNews()
{
    const qint64 closed = now_;
    {
        auto memory = open();
        check(*memory, idOf("a.example"), answered(Level::Ok));
        memory->cycleEnded();
    }
    now_ += 8 * Hour;
    auto memory = open();
    const ServerId a = idOf("a.example");
    memory->cellWritten(a, StatusCol, offlineVerdict("Connection refused").cells.status);
    memory->checkFinished(a, offlineVerdict("Connection refused"));
    const QList<Notification> sent = memory->cycleEnded().notifications;
    // One notification, although this window never saw the server up.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].summary, QStringLiteral("a.example: !!!Offline!!!"));
    QCOMPARE(sent[0].body,
             QStringLiteral("Connection refused (last seen otherwise before this "
                            "start, %1)")
                 .arg(QDateTime::fromMSecsSinceEpoch(closed).toString("yyyy-MM-dd HH:mm")));
}

namespace
{

// Keeps only each notification's summary, so tests can compare the lines that were told.
QStringList summaries(const ServerMemory::News& news)
{
    QStringList lines;
    for (const Notification& n : news.notifications)
        lines << n.summary;
    return lines;
}

} // namespace

void TestServerMemory::flappingTellsItsStartAndEnd()
{
    auto memory = open();
    const ServerId a = idOf("a.example");
    const CheckVerdict down = offlineVerdict("Connection refused");
    QStringList told;
    // Steady, then down and up at every check, then steady again.
    for (int i = 0; i < 50; ++i) {
        now_ += Cycle;
        // Up for i < 21 and for i ≥ 30. In between it is up at even i, so it is down at 21, 23,
        // 25, 27 and 29, each time for a single five-minute cycle.
        const bool up = i < 21 || i >= 30 || i % 2 == 0;
        check(*memory, a, up ? answered(Level::Ok) : down);
        told += summaries(memory->takeNews());
        // The last outage is at i = 29, while the server is still counted as flapping.
        if (i == 29)
            QVERIFY2(memory->summary().toolTip.endsWith("\nFlapping: 1"),
                     qPrintable(memory->summary().toolTip));
    }
    // Only the first outages are told one by one; from then on, every further change up to the
    // steady stretch gives a single Flapping and a single Steady again.
    QCOMPARE(told, (QStringList{"a.example: !!!Offline!!!", "a.example: Online again after 5 min",
                                "a.example: !!!Offline!!!", "a.example: Online again after 5 min",
                                "a.example: !!!Offline!!!", "a.example: Flapping",
                                "a.example: Steady again"}));
    // Twenty steady checks, from i = 30 to 49, leave the flag cleared.
    QVERIFY(!memory->flapping(a));
}

void TestServerMemory::parentDownSilencesItsChildren()
{
    QVERIFY(addServers({serverRecord("gateway.example")}, file_));
    const ServerId a = idOf("a.example"), b = idOf("b.example"), gateway = idOf("gateway.example");
    {
        Servers servers(file_);
        QVERIFY(servers.setParent(a, gateway).ok());
        QVERIFY(servers.setParent(b, gateway).ok());
        // A chain that would loop is refused.
        QVERIFY(!servers.setParent(gateway, a).ok());
        QCOMPARE(servers.parentOf(gateway), 0);
    }
    auto memory = open();
    for (ServerId server : {a, b, gateway})
        check(*memory, server, answered(Level::Ok));
    // Clears the news of the first checks, so the next comparison sees only the outage.
    memory->takeNews();
    // The site's router goes down, and everything behind it.
    now_ += Cycle;
    // a is checked before its parent, yet its outage is still folded into the gateway's one
    // notice, which counts both children.
    for (ServerId server : {a, gateway, b})
        check(*memory, server, offlineVerdict("Connection timed out"));
    QCOMPARE(memory->offlineParent(a), QStringLiteral("gateway.example"));
    QCOMPARE(summaries(memory->takeNews()),
             QStringList{"gateway.example: !!!Offline!!! (2 servers behind it)"});
    // Back: only the router says so.
    now_ += Cycle;
    for (ServerId server : {gateway, a, b})
        check(*memory, server, answered(Level::Ok));
    QCOMPARE(summaries(memory->takeNews()),
             QStringList{"gateway.example: Online again after 5 min"});
}

// A server in maintenance sends neither notification nor command and is
// counted apart; its window's start and end are in its history and its
// outage in it does not count against it.
void TestServerMemory::maintenanceSilencesItsServerAndIsHistory()
{
    auto memory = open();
    const ServerId a = idOf("a.example"), b = idOf("b.example");
    for (const ServerId server : {a, b})
        check(*memory, server, answered(Level::Ok));
    memory->cycleEnded();

    now_ += Cycle;
    memory->cycleStarted();
    const QDateTime until = QDateTime::fromMSecsSinceEpoch(now_ + Hour, Qt::UTC);
    // A one-hour window for a with reason "kernel", set after the cycle starts and before either
    // check finishes.
    memory->setMaintenance({{a, {QDateTime::fromMSecsSinceEpoch(now_, Qt::UTC), until, "kernel"}}});
    for (const ServerId server : {a, b}) {
        memory->cellWritten(server, StatusCol, offlineVerdict("Connection refused").cells.status);
        memory->checkFinished(server, offlineVerdict("Connection refused"));
    }
    const ServerMemory::CycleEnd end = memory->cycleEnded();
    // Both servers go offline, but the single notification and the single command event both come
    // from b.
    QCOMPARE(end.notifications.size(), 1);
    QCOMPARE(end.notifications[0].summary, QStringLiteral("b.example: !!!Offline!!!"));
    QCOMPARE(end.commandEvents.size(), 1);
    QVERIFY2(end.summary.toolTip.endsWith("\nIn maintenance: 1") &&
                 end.summary.toolTip.contains("\n!!!Offline!!!: 1\n"),
             qPrintable(end.summary.toolTip));
    QCOMPARE(memory->maintenance(a)->end, until);

    // Two cycles later an empty map ends a's maintenance. flush and then settle make sure its
    // events are in the file before it is read.
    now_ += 2 * Cycle;
    memory->cycleStarted();
    memory->setMaintenance({});
    QVERIFY(!memory->maintenance(a));
    memory->cycleEnded();
    memory->history().flush();
    memory->history().settle();

    QList<HistoryEvent> events;
    QList<ObservedSpan> spans;
    QVERIFY(HistoryStore(file_).read(a, 0, &events, &spans).ok());
    QStringList maintenance;
    for (const HistoryEvent& event : events)
        if (event.aspect == HistoryAspect::Maintenance)
            maintenance << event.state + ' ' + event.detail;
    // A start event whose detail maintenanceDetail builds from the end time and the reason, then
    // an end event with an empty detail.
    QCOMPARE(maintenance,
             (QStringList{"maintenance " + maintenanceDetail(until.toMSecsSinceEpoch(), "kernel"),
                          "ended "}));
    // Watched for three cycles; the two in maintenance (offline) are left out.
    const Availability counted = availability(events, spans, 0, now_);
    // 2 × Cycle = 600,000 ms, from the window's start until the cycle that cleared it. With that
    // time set aside, the watched time left has a online, giving 100%.
    QCOMPARE(counted.maintenanceMs, 2 * Cycle);
    QCOMPARE(counted.percent, std::optional<double>(100.0));
}

QTEST_GUILESS_MAIN(TestServerMemory)
#include "TestServerMemory.moc"
