#include "MonitorTestKit.h"

#include "common/HistoryView.h"
#include "common/Module.h"
#include "maintenance/AddServer.h"
#include "maintenance/PrintPanel.h"
#include "maintenance/ServerMain.h"
#include "monitor/CutTextToolTips.h"
#include "monitor/GridCells.h"
#include "monitor/MonitorAlerts.h"
#include "monitor/ServerAlerts.h"
#include "monitor/ServerHistory.h"
#include "monitor/TrayIcons.h"
#include "platform/MessageBox.h"
#include "probe/Runner.h"
#include "support/FileLock.h"
#include "support/FixtureServers.h"
#include "support/SampleMdstat.h"
#include "support/SmallDisk.h"

#include "monitor/AcknowledgeDialog.h"
#include "monitor/MaintenanceDialog.h"
#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <memory>

namespace
{

const QString NotificationsName = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString Marker = QStringLiteral("marker");

// The desktop's notification service as the test's own, recording each call.
class NotificationStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Notification> calls;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        calls.append({summary, body, hints.value(QStringLiteral("urgency")).toInt() == 2});
        return uint(calls.size());
    }
};

using Colour = TraySummary::Colour;
ServerState online(Level raid, Level backup, const QString& time = QStringLiteral("03:00"))
{
    return {true, {}, raid, backup, time, {}};
}

ServerState offline(const QString& reason)
{
    return {false, reason, Level::None, Level::None, {}, {}};
}

// An online check whose RAID text held these arrays.
ServerState withArrays(const QByteArray& mdstat)
{
    ServerState state = online(Level::Ok, Level::Ok);
    state.md = parseMdstat(QString::fromLatin1(mdstat));
    return state;
}

} // namespace

Q_DECLARE_METATYPE(QList<ServerState>)
Q_DECLARE_METATYPE(QList<StateChange>)

// Desktop notifications, the tray, the keyboard and cut texts of the monitor.
// Runs on a private session bus (dbus-run-session) where it stands in for the
// notification service; the checks are the real plink against fixture servers.
class TestMonitorAlerts : public MonitorTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void changesBetweenChecks_data();
    void changesBetweenChecks();
    void burstBecomesOneSummary();
    void traySummary_data();
    void traySummary();
    void notificationsAndTrayFollowTheCycles();
    void historyNotSavedIsSaid();
    void uncheckedIsNoNews_data();
    void uncheckedIsNoNews();
    void keyboardReachesTheGridActions();
    void accessibleNames();
    void cutTextsShowAsToolTips();
    void historySaysSinceWhenAndShowsThePast();
    void acknowledgementSilencesItsServer();
    void maintenanceFromTheCommandLineCountsFromTheNextCheck();
    void severalRowsAtOnce();
    void newsDoesNotWaitForTheCycle();

private:
    QList<Notification> delivered();
    QColor trayColour();

    NotificationStandIn standIn;
};

void TestMonitorAlerts::initTestCase()
{
    // A connection of its own, as a notification daemon would have.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "stand-in");
    QVERIFY2(bus.isConnected(), "no session bus: run under dbus-run-session");
    QVERIFY(bus.registerObject(NotificationsPath, &standIn, QDBusConnection::ExportAllSlots));
    QVERIFY2(bus.registerService(NotificationsName),
             "the notification service is taken: run on a private bus (dbus-run-session)");
}

void TestMonitorAlerts::init()
{
    MonitorTest::init();
    standIn.calls.clear();
}

// What reached the service so far: a marker sent after them on the window's
// own connection arrives after everything the window sent before.
QList<Notification> TestMonitorAlerts::delivered()
{
    QDBusMessage call = QDBusMessage::createMethodCall(NotificationsName, NotificationsPath,
                                                       NotificationsName, "Notify");
    call << QString() << 0u << QString() << Marker << QString() << QStringList() << QVariantMap()
         << -1;
    QDBusConnection::sessionBus().send(call);
    // A notification may come in after the marker: it is kept for the next call.
    const auto marker = [this] {
        for (qsizetype i = 0; i < standIn.calls.size(); ++i) {
            if (standIn.calls[i].summary == Marker)
                return i;
        }
        return qsizetype(-1);
    };
    if (!QTest::qWaitFor([&] { return marker() >= 0; }, 10000))
        return {Notification{"the marker never arrived", {}, false}};
    const qsizetype at = marker();
    QList<Notification> calls = standIn.calls.mid(0, at);
    standIn.calls.remove(0, at + 1);
    return calls;
}

// The colour at the middle of the tray icon.
QColor TestMonitorAlerts::trayColour()
{
    return main->alerts().tray().icon().pixmap(32, 32).toImage().pixelColor(16, 16);
}

void TestMonitorAlerts::changesBetweenChecks_data()
{
    QTest::addColumn<QList<ServerState>>("checks");
    QTest::addColumn<QList<StateChange>>("changes");
    const ServerState good = online(Level::Ok, Level::Ok);
    const QString a = QStringLiteral("a");
    QTest::newRow("first check") << QList<ServerState>{offline("Access denied")}
                                 << QList<StateChange>{};
    QTest::newRow("no change") << QList<ServerState>{good, good} << QList<StateChange>{};
    QTest::newRow("offline") << QList<ServerState>{good, offline("Connection refused")}
                             << QList<StateChange>{
                                    {a, StateChange::WentOffline, "Connection refused"}};
    QTest::newRow("offline again")
        << QList<ServerState>{offline("x"), offline("y")} << QList<StateChange>{};
    QTest::newRow("back online") << QList<ServerState>{offline("x"), good}
                                 << QList<StateChange>{{a, StateChange::BackOnline, {}}};
    QTest::newRow("raid dirty, clean again")
        << QList<ServerState>{good, online(Level::Critical, Level::Ok), good}
        << QList<StateChange>{{a, StateChange::RaidDirty, {}}, {a, StateChange::RaidClean, {}}};
    QTest::newRow("backup failed, good again")
        << QList<ServerState>{good, online(Level::Ok, Level::Critical, "Time Unknown"), good}
        << QList<StateChange>{{a, StateChange::BackupFailed, "Time Unknown"},
                              {a, StateChange::BackupGood, "03:00"}};
    // An offline check in between knows nothing of the RAID: the one before counts.
    QTest::newRow("raid went dirty while offline")
        << QList<ServerState>{good, offline("x"), online(Level::Critical, Level::Ok)}
        << QList<StateChange>{{a, StateChange::WentOffline, "x"},
                              {a, StateChange::BackOnline, {}},
                              {a, StateChange::RaidDirty, {}}};
    const QByteArray recovering = "Personalities : [raid1]\nmd0 : active raid1 sdc1[2] sda1[0]\n"
                                  "      1048512 blocks [2/1] [U_]\n      [>....]  recovery = "
                                  "3.6% (37888/1048512) finish=260.3min speed=64K/sec\n";
    QTest::newRow("array degraded, rebuilt, whole again")
        << QList<ServerState>{withArrays(HealthyMdstat), withArrays(DegradedMdstat),
                              withArrays(recovering), withArrays(HealthyMdstat)}
        << QList<StateChange>{
               {a, StateChange::ArrayDegraded, "md0 raid1: 1 of 2 members"},
               {a, StateChange::RebuildFinished, "md0 raid1: 2 of 2 members, healthy"}};
    const QByteArray raid5 = "Personalities : [raid5]\nmd1 : active raid5 sdd1[3](F) sdc1[2] "
                             "sdb1[1]\n      2093056 blocks [3/2] [UU_]\n";
    const QByteArray raid5Worse = "Personalities : [raid5]\nmd1 : active raid5 sdd1[3](F) "
                                  "sdc1[2](F) sdb1[1]\n      2093056 blocks [3/1] [U__]\n";
    QTest::newRow("degraded array loses a member")
        << QList<ServerState>{withArrays(raid5), withArrays(raid5Worse)}
        << QList<StateChange>{
               {a, StateChange::MemberLost, "md1 raid5: 1 of 3 members, sdd1 and sdc1 failed"}};
    QTest::newRow("arrays are compared across an offline check")
        << QList<ServerState>{withArrays(HealthyMdstat), offline("x"), withArrays(DegradedMdstat)}
        << QList<StateChange>{{a, StateChange::WentOffline, "x"},
                              {a, StateChange::BackOnline, {}},
                              {a, StateChange::ArrayDegraded, "md0 raid1: 1 of 2 members"}};
    QTest::newRow("not verified and no report are no news")
        << QList<ServerState>{good, online(Level::Warning, Level::None),
                              online(Level::Critical, Level::Critical)}
        << QList<StateChange>{};
}

void TestMonitorAlerts::changesBetweenChecks()
{
    QFETCH(QList<ServerState>, checks);
    QFETCH(QList<StateChange>, changes);
    StateTracker tracker;
    QList<StateChange> seen;
    for (const ServerState& check : checks)
        seen += tracker.record(1, "a", check);
    QCOMPARE(seen, changes);

    // A server forgotten (removed) starts afresh when it comes back.
    tracker.keepOnly({});
    QCOMPARE(tracker.record(1, "a", offline("gone")), QList<StateChange>{});
}

void TestMonitorAlerts::burstBecomesOneSummary()
{
    QList<StateChange> changes;
    for (int i = 1; i <= BurstSize; ++i)
        changes.append({QStringLiteral("s%1").arg(i), StateChange::BackOnline, {}});
    QCOMPARE(notificationsFor(changes).size(), BurstSize);
    QCOMPARE(notificationsFor(changes).first(),
             (Notification{"s1: Online again", "The server answers again.", false}));
    // The command hears of each change, by the same rule.
    changes[0].host = "h1";
    changes[0].at = 5000;
    changes[0].previousForMs = 90'000;
    QCOMPARE(commandEventsFor(changes).size(), BurstSize);
    QCOMPARE(commandEventsFor(changes).first(),
             (NotifyEvent{"s1", "h1", "online", "ok", "s1: Online again\nThe server answers again.",
                          5000, 90}));

    changes.append({"s6", StateChange::RaidDirty, {}});
    const QList<Notification> burst = notificationsFor(changes);
    QCOMPARE(burst.size(), 1);
    QCOMPARE(burst[0].summary, QStringLiteral("6 changes in the last check of the servers"));
    QCOMPARE(burst[0].body.split('\n').size(), 6);
    QCOMPARE(burst[0].body.split('\n').last(), QStringLiteral("s6: RAID DIRTY!!!"));
    QVERIFY(burst[0].urgent);
    const QList<NotifyEvent> events = commandEventsFor(changes);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].event + ' ' + events[0].level, QStringLiteral("summary critical"));
    QCOMPARE(events[0].text, burst[0].summary + '\n' + burst[0].body);
}

void TestMonitorAlerts::traySummary_data()
{
    // Per row: Status, RAID verdict, backup verdict, and what the arrays say.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("counts");
    QTest::newRow("all good") << QStringList{"on clean good", "on clean na"} << int(Colour::Green)
                              << "2 servers\nGood: 2";
    QTest::newRow("not verified") << QStringList{"on clean good", "on unverified good"}
                                  << int(Colour::Yellow)
                                  << "2 servers\nRAID Not Verified: 1\nGood: 1";
    QTest::newRow("alarms") << QStringList{"off", "on dirty failed", "on clean failed",
                                           "on unverified good", "on clean good"}
                            << int(Colour::Red)
                            << "5 servers\n!!!Offline!!!: 1\nRAID DIRTY!!!: 1\nBackup failed: 1\n"
                               "RAID Not Verified: 1\nGood: 1";
    QTest::newRow("red kept under N/A") << QStringList{"on clean good", "on clean failed-then-na"}
                                        << int(Colour::Red) << "2 servers\nGood: 2";
    QTest::newRow("unchecked") << QStringList{"unchecked", "on clean good"} << int(Colour::Green)
                               << "2 servers\nNot checked: 1\nGood: 1";
    QTest::newRow("no servers") << QStringList{} << int(Colour::Green) << "0 servers";
    // What the arrays say of themselves counts whatever reference was accepted.
    QTest::newRow("degraded under Clean")
        << QStringList{"on clean good degraded", "on clean good"} << int(Colour::Red)
        << "2 servers\nRAID DIRTY!!!: 1\nGood: 1";
    QTest::newRow("resync under Clean")
        << QStringList{"on clean good resync"} << int(Colour::Yellow)
        << "1 server\nRAID resync or failed spare: 1";
}

void TestMonitorAlerts::traySummary()
{
    QFETCH(QStringList, rows);
    QFETCH(int, colour);
    QFETCH(QString, counts);
    ShownCells shown;
    QList<ServerId> servers;
    for (const QString& spec : rows) {
        const ServerId domain = servers.size() + 1;
        servers << domain;
        const QStringList parts = spec.split(' ');
        if (parts[0] == "unchecked")
            continue;
        if (parts[0] == "off") {
            shown.write(domain, StatusCol, offlineVerdict("x").cells.status);
            continue;
        }
        // A backup cell without a report keeps the colours of the one before.
        if (parts[2] == "failed-then-na")
            shown.write(domain, BackupCol, {"02:00 ", Level::Critical});
        const QString reference = parts[1] == "unverified" ? "" : parts[1] == "clean" ? "P" : "x";
        const QString count = parts[2] == "failed" ? "1" : parts[2] == "good" ? "0" : "";
        const ProbeVerdicts cells = parseProbeOutput("60\n" + count + "\n03:00\nP", reference);
        shown.write(domain, StatusCol, cells.status);
        shown.write(domain, RaidCol, cells.raid);
        shown.write(domain, BackupCol, cells.backup);
        if (parts.size() > 3)
            shown.writeArrays(domain, parts[3] == "degraded" ? Level::Critical : Level::Warning);
    }
    const TraySummary summary = shown.summary(servers.size());
    QCOMPARE(int(summary.colour), colour);
    QCOMPARE(summary.toolTip, "Quillfern Remote Server Monitor\n" + counts);
}

void TestMonitorAlerts::notificationsAndTrayFollowTheCycles()
{
    // Nothing about the bus or notifications is printed, with the service there or not.
    QTest::failOnWarning(
        QRegularExpression("dbus|notif", QRegularExpression::CaseInsensitiveOption));
    std::vector<FixtureServer*> servers;
    for (const char* domain : {"a", "b", "c", "d", "e", "f", "g"}) {
        FixtureServer& server = env->start();
        server.setMdstat(HealthyMdstat);
        server.setBackupReport("0\n", QByteArray("2026-12-08 03:00\n"));
        env->addToServersFile(server, QString::fromLatin1(domain) + ".example",
                              QString::fromLatin1(HealthyMdstat));
        servers.push_back(&server);
    }
    QVERIFY2(env->ok(), qPrintable(env->error()));

    // The first cycle: every check is a server's first, so nothing is news.
    startMonitor();
    QCOMPARE(delivered(), QList<Notification>{});
    QCOMPARE(main->alerts().summary().colour, Colour::Green);
    QCOMPARE(main->alerts().tray().toolTip(),
             QStringLiteral("Quillfern Remote Server Monitor\n7 servers\nGood: 7"));
    QCOMPARE(trayColour(), QColor(0, 200, 0));
    // A click on the lamp brings the window back.
    main->showMinimized();
    QTRY_VERIFY(main->windowState() & Qt::WindowMinimized);
    emit main->alerts().tray().activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(!(main->windowState() & Qt::WindowMinimized));

    // a stops answering between two cycles.
    env->stop(*servers[0]);
    refreshAndWait();
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("!!!Offline!!!"));
    const QString reason = kit::offlineReason(*main, 1);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(delivered(), (QList<Notification>{{"a.example: !!!Offline!!!", reason, true}}));
    QCOMPARE(
        main->alerts().tray().toolTip(),
        QStringLiteral("Quillfern Remote Server Monitor\n7 servers\n!!!Offline!!!: 1\nGood: 6"));
    QCOMPARE(trayColour(), QColor(255, 0, 0));

    // Still offline: no news.
    refreshAndWait();
    QCOMPARE(delivered(), QList<Notification>{});

    // a answers again (on a new fixture server, the same record).
    FixtureServer& back = env->start();
    back.setMdstat(HealthyMdstat);
    back.setBackupReport("0\n", QByteArray("2026-12-08 03:00\n"));
    QVERIFY(kit::movePort("a.example", back.port()));
    refreshAndWait();
    QCOMPARE(delivered(), (QList<Notification>{{"a.example: Online again after less than a minute",
                                                "The server answers again.", false}}));
    QCOMPARE(trayColour(), QColor(0, 200, 0));

    // Six RAIDs degrade at once: one summary names them all.
    for (int i = 1; i <= 6; ++i)
        servers[std::size_t(i)]->setMdstat(DegradedMdstat);
    refreshAndWait();
    const QList<Notification> burst = delivered();
    QCOMPARE(burst.size(), 1);
    QCOMPARE(burst[0].summary, QStringLiteral("6 changes in the last check of the servers"));
    QStringList lines = burst[0].body.split('\n');
    lines.sort();
    // The arrays' own news stands for the reference's DIRTY!!!.
    QCOMPARE(lines, QStringList({"b.example: RAID md0 degraded", "c.example: RAID md0 degraded",
                                 "d.example: RAID md0 degraded", "e.example: RAID md0 degraded",
                                 "f.example: RAID md0 degraded", "g.example: RAID md0 degraded"}));
    QVERIFY(burst[0].urgent);
    QCOMPARE(
        main->alerts().tray().toolTip(),
        QStringLiteral("Quillfern Remote Server Monitor\n7 servers\nRAID DIRTY!!!: 6\nGood: 1"));

    // Without the service the window goes on as before and prints nothing.
    QVERIFY(QDBusConnection(QString("stand-in")).unregisterService(NotificationsName));
    servers[1]->setMdstat(HealthyMdstat);
    refreshAndWait();
    QCOMPARE(kit::text(*main, 2, kit::Raid), QStringLiteral("Clean"));
    QVERIFY(QDBusConnection(QString("stand-in")).registerService(NotificationsName));
    QCOMPARE(standIn.calls, QList<Notification>{});
}

void TestMonitorAlerts::historyNotSavedIsSaid()
{
    // The servers file on a full disk: the checks go on, the tray says why
    // their history is not saved until it can be.
    SmallDisk disk(2048);
    QVERIFY2(disk.ok(), qPrintable(disk.error()));
    const QString file = disk.filePath("Servers.mdb");
    QVERIFY(env->addToServersFile(env->start(), "a.example", {}, file));
    QVERIFY2(env->ok(), qPrintable(env->error()));
    QVERIFY(disk.fill());
    main = std::make_unique<Main>(file);
    main->setEndProgram([] {});
    main->Form_Activate();
    QTRY_VERIFY_WITH_TIMEOUT(kit::idle(*main), 30000);
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("Online"));
    // The history's thread says it once its write has failed.
    QTRY_VERIFY2_WITH_TIMEOUT(main->alerts().tray().toolTip().contains("\nHistory not saved: "),
                              qPrintable(main->alerts().tray().toolTip()), 10000);

    disk.makeRoom();
    refreshAndWait();
    QTRY_VERIFY2_WITH_TIMEOUT(!main->alerts().tray().toolTip().contains("History not saved"),
                              qPrintable(main->alerts().tray().toolTip()), 10000);
    QVERIFY(main->history().known(main->idOfRow(1), HistoryAspect::Status).since > 0);
}

void TestMonitorAlerts::uncheckedIsNoNews_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("skipped") << false;
    QTest::newRow("file locked past the deadline") << true;
}

void TestMonitorAlerts::uncheckedIsNoNews()
{
    QFETCH(bool, locked);
    FixtureOptions slow;
    slow.mode = FixtureMode::Slow;
    slow.delay = std::chrono::milliseconds(1500);
    env->addToServersFile(env->start(slow), "a.example");
    QVERIFY2(env->ok(), qPrintable(env->error()));
    const auto deadline = Runner::instance().deadline();
    const auto restore = qScopeGuard([deadline] { Runner::instance().setDeadline(deadline); });
    Runner::instance().setDeadline(std::chrono::milliseconds(5000));
    startMonitor();
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("Online"));

    // Skip ends the client before the server answered, or the file stays
    // locked until the deadline: the row shows why, but nothing was learnt
    // about the server.
    {
        std::optional<ExclusiveLock> lock;
        if (locked)
            lock.emplace(QDir(env->workDir()).filePath("Servers.mdb"));
        main->RefreshBut_Click();
        if (!locked) {
            QTRY_COMPARE_WITH_TIMEOUT(Runner::instance().runningCount(), 1, 10000);
            main->SkipBut_Click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!module().busy, 20000);
    }
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("!!!Offline!!!"));
    QVERIFY(!kit::offlineReason(*main, 1).isEmpty());
    QCOMPARE(delivered(), QList<Notification>{});
    QCOMPARE(main->history().known(main->idOfRow(1), HistoryAspect::Status).state,
             HistoryState::Online);

    // The next answer is no recovery either.
    refreshAndWait();
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("Online"));
    QCOMPARE(delivered(), QList<Notification>{});
}

void TestMonitorAlerts::keyboardReachesTheGridActions()
{
    env->addToServersFile(env->start(), "a.example", QString::fromLatin1(HealthyMdstat));
    QVERIFY2(env->ok(), qPrintable(env->error()));
    QList<MessageBox::Request> boxes;
    const MessageBox::Handler saved = MessageBox::setHandler([&](const MessageBox::Request& box) {
        boxes.append(box);
        return int(MessageBox::No);
    });
    const auto restore = qScopeGuard([&] { MessageBox::setHandler(saved); });
    startMonitor();
    QTableWidget* table = main->grid().widget();
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("Online"));

    // The grid has the first focus; Tab leaves it for the next enabled control
    // (Skip and the check box are disabled) and comes round again.
    QCOMPARE(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), kit::button(*main, "RefreshBut"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), kit::button(*main, "MenuBut"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), kit::button(*main, "MenuBut"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

    // Enter on the Status cell does nothing, on the RAID cell it re-checks.
    table->setCurrentCell(0, kit::Status);
    QTest::keyClick(table, Qt::Key_Return);
    QVERIFY(!module().raidRecheck);
    table->setCurrentCell(0, kit::Raid);
    QTest::keyClick(table, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(kit::text(*main, 1, kit::Raid), QStringLiteral(">Pending..."));
    QVERIFY(module().raidRecheck);
    QTRY_VERIFY_WITH_TIMEOUT(!module().raidRecheck, 20000);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("a.example"));
    QCOMPARE(kit::text(*main, 1, kit::Raid), QStringLiteral("Clean"));
    QCOMPARE(QApplication::focusWidget(), table);
}

void TestMonitorAlerts::accessibleNames()
{
    // What a screen reader says for each box, the filter, the lists and the grid.
    const auto name = [](QWidget* window, const char* objectName) {
        QWidget* widget = window->findChild<QWidget*>(QLatin1String(objectName));
        QAccessibleInterface* face =
            widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
        return face ? face->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    main = std::make_unique<Main>();
    QCOMPARE(name(main.get(), "ServersGrid"), QStringLiteral("Servers"));
    ServerMain maintenance;
    QCOMPARE(name(&maintenance, "ServersSpeedMask"),
             QStringLiteral("Filter: domains beginning with"));
    QCOMPARE(name(&maintenance, "ServersSpeedList"), QStringLiteral("Servers"));
    QCOMPARE(name(&maintenance, "SelectedInfo"), QStringLiteral("Selected server"));
    QLabel selected;
    AddServer dialog(&selected);
    QCOMPARE(name(&dialog, "DomainBox"), QStringLiteral("Domain"));
    QCOMPARE(name(&dialog, "ServerHostBox"), QStringLiteral("Server hostname"));
    QCOMPARE(name(&dialog, "SSHPortBox"), QStringLiteral("SSH port"));
    QCOMPARE(name(&dialog, "PasswordBox"), QStringLiteral("Password"));
    for (QWidget* window : std::initializer_list<QWidget*>{main.get(), &maintenance, &dialog}) {
        for (QLineEdit* box : window->findChildren<QLineEdit*>())
            QVERIFY2(!box->accessibleName().isEmpty(), qPrintable(box->objectName()));
    }
}

void TestMonitorAlerts::cutTextsShowAsToolTips()
{
    const QString longDomain = QString(46, 'w') + ".org"; // the 50 characters a domain may have
    QVERIFY(kit::addRecord(longDomain, "127.0.0.1", QString::number(FixtureServers::closedPort())));
    QVERIFY(kit::addRecord("a.org", "127.0.0.1", QString::number(FixtureServers::closedPort())));
    startMonitor();
    QTableWidget* table = main->grid().widget();
    const auto tipOf = [&](int row, int col) {
        return cellToolTip(*table, table->model()->index(row - 1, col));
    };
    QCOMPARE(tipOf(1, kit::Server), longDomain);
    QCOMPARE(tipOf(2, kit::Server), QString());
    // The offline reason stays the Status cell's tooltip.
    QCOMPARE(tipOf(2, kit::Status), kit::cell(*main, 2, kit::Status)->toolTip());
    QVERIFY(!tipOf(2, kit::Status).isEmpty());
    // More than one line never fits a row.
    main->grid().setTextMatrix(2, kit::Backup, "2026-12-08 03:00\nsecond line\n ");
    QCOMPARE(tipOf(2, kit::Backup), QStringLiteral("2026-12-08 03:00\nsecond line"));

    // The pointer resting on the cut cell shows the whole text.
    const QPoint at = table->visualRect(table->model()->index(0, kit::Server)).center();
    QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &help);
    QCOMPARE(QToolTip::text(), longDomain);

    // The maintenance window's details panel: the cut domain line, whole.
    ServerMain maintenance;
    maintenance.show();
    QVERIFY(QTest::qWaitForWindowExposed(&maintenance));
    auto* list = maintenance.findChild<QListWidget*>("ServersSpeedList");
    auto* panel = maintenance.findChild<PrintPanel*>("SelectedInfo");
    QCOMPARE(list->count(), 2);
    const auto lineAt = [&](const QString& text) {
        for (const PrintPanel::Piece& piece : panel->pieces()) {
            if (piece.text == text)
                return panel->contentsRect().topLeft() + piece.position.toPoint() + QPoint(2, 2);
        }
        return QPoint(-1, -1);
    };
    for (const QString& domain : {longDomain, QStringLiteral("a.org")}) {
        QListWidgetItem* item = list->findItems(domain, Qt::MatchExactly).value(0);
        QVERIFY(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
        const QString tip = panel->toolTipAt(lineAt(domain));
        QCOMPARE(tip, domain == longDomain ? "Selected Server : " + longDomain : QString());
        QCOMPARE(panel->toolTipAt(lineAt(QStringLiteral("  SSH Port"))), QString());
    }
}

// An offline row's hint says since when; the history view shows the change,
// the strips and the availability.
void TestMonitorAlerts::historySaysSinceWhenAndShowsThePast()
{
    FixtureServer& server = startServer("a.example", {}, QString::fromLatin1(HealthyMdstat));
    server.setMdstat(HealthyMdstat);
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    env->stop(server);
    refreshAndWait();
    const QString hint = kit::cell(*main, 1, kit::Status)->toolTip();
    const QString since = QStringLiteral("!!!Offline!!! since %1, less than a minute: ")
                              .arg(QTime::currentTime().toString("HH:mm"));
    // The minute may have turned between the check and now.
    QVERIFY2(hint.startsWith("!!!Offline!!! since ") && hint.contains(", less than a minute: ") &&
                 hint.size() > since.size(),
             qPrintable(hint));

    main->showHistory(1);
    auto* view = main->findChild<HistoryView*>("HistoryView");
    QVERIFY(view);
    QCOMPARE(view->windowTitle(), QStringLiteral("History: a.example"));
    const auto* changes = view->findChild<QListWidget*>("ChangesList");
    QVERIFY(changes->count() >= 4); // offline, then online, RAID clean, backup good
    QVERIFY2(changes->item(0)->text().contains("  Offline: "),
             qPrintable(changes->item(0)->text()));
    const QList<StripColour> day = view->findChild<HistoryStrip*>("DayStrip")->colours();
    QCOMPARE(day.size(), 96);
    QCOMPARE(day.last(), StripColour::Red);      // the part of now holds the outage
    QCOMPARE(day.first(), StripColour::Unknown); // a day ago nothing was watched
    const QString shown = view->findChild<QLabel*>("AvailabilityLabel")->text();
    QVERIFY2(shown.startsWith("Available: 24 h: ") && shown.contains(" watched)"),
             qPrintable(shown));
    view->close();
}

// An acknowledged problem sends nothing more and colours the tray no more;
// the Server cell says so without changing its text or colours.
void TestMonitorAlerts::acknowledgementSilencesItsServer()
{
    FixtureServer& server = startServer("a.example", {}, QString::fromLatin1(HealthyMdstat));
    server.setMdstat(DegradedMdstat); // DIRTY!!! against its reference
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    // What an earlier window sent last may arrive only now: not this test's.
    delivered();
    QCOMPARE(main->alerts().summary().colour, Colour::Red);
    QVERIFY(main->rowMenu(1)->actions().value(1)->isEnabled());
    main->acknowledge(1, "disk ordered", std::nullopt);
    QCOMPARE(main->alerts().summary().colour, Colour::Green);
    QVERIFY2(main->alerts().tray().toolTip().endsWith("\nAcknowledged: 1"),
             qPrintable(main->alerts().tray().toolTip()));
    const QTableWidgetItem* cell = kit::cell(*main, 1, kit::Server);
    QVERIFY(!cell->icon().isNull());
    QVERIFY2(cell->toolTip().startsWith("Acknowledged since ") &&
                 cell->toolTip().endsWith(": disk ordered"),
             qPrintable(cell->toolTip()));
    QCOMPARE(kit::cellOf(*main, 1, kit::Server).text, QStringLiteral("a.example"));

    // It goes offline too: no notification, and the tray stays green.
    env->stop(server);
    refreshAndWait();
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("!!!Offline!!!"));
    QCOMPARE(delivered(), QList<Notification>{});
    QCOMPARE(main->alerts().summary().colour, Colour::Green);

    // Kept in the file: a new window finds it; ending it brings the red back.
    main.reset();
    startMonitor();
    QVERIFY(!kit::cell(*main, 1, kit::Server)->icon().isNull());
    main->toggleAcknowledgement(1);
    QVERIFY(kit::cell(*main, 1, kit::Server)->icon().isNull());
    QCOMPARE(main->alerts().summary().colour, Colour::Red);
}

namespace
{

// vemo --maintenance ... in the window's working folder, as a backup script
// runs it; its status, and what it said when that was not 0.
int runVemo(const QString& folder, const QStringList& arguments, QByteArray* said = nullptr)
{
    QProcess vemo;
    vemo.setWorkingDirectory(folder);
    vemo.start(QStringLiteral(VEMO_EXECUTABLE), arguments);
    if (!vemo.waitForFinished(60000))
        return -1;
    if (said)
        *said = vemo.readAllStandardOutput() + vemo.readAllStandardError();
    return vemo.exitStatus() == QProcess::NormalExit ? vemo.exitCode() : -1;
}

} // namespace

// A window opened and ended from the command line while the window runs
// counts from its next check on: no notification, the tray counts the server
// apart and its row is marked, texts and colours as they are; the history
// records the window and leaves it out of the availability.
void TestMonitorAlerts::maintenanceFromTheCommandLineCountsFromTheNextCheck()
{
    FixtureServer& server = startServer("a.example", {}, QString::fromLatin1(HealthyMdstat));
    server.setMdstat(HealthyMdstat);
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    delivered();
    QByteArray said;
    QCOMPARE(runVemo(env->workDir(),
                     {"--maintenance", "a.example", "--until", "2h", "--comment", "kernel update"},
                     &said),
             0);
    QVERIFY2(said.startsWith("a.example: in maintenance from "), said.constData());
    QVERIFY(kit::cell(*main, 1, kit::Server)->icon().isNull()); // not before its next check

    env->stop(server);
    refreshAndWait();
    QCOMPARE(kit::cellOf(*main, 1, kit::Status), kit::Cell("!!!Offline!!!", kit::Red, kit::White));
    QCOMPARE(kit::cellOf(*main, 1, kit::Server).text, QStringLiteral("a.example"));
    QCOMPARE(delivered(), QList<Notification>{});
    QCOMPARE(main->alerts().summary().colour, Colour::Green);
    QVERIFY2(main->alerts().tray().toolTip().endsWith("\nIn maintenance: 1"),
             qPrintable(main->alerts().tray().toolTip()));
    const QTableWidgetItem* cell = kit::cell(*main, 1, kit::Server);
    QVERIFY(!cell->icon().isNull());
    QVERIFY2(cell->toolTip().startsWith("In maintenance until ") &&
                 cell->toolTip().endsWith(": kernel update"),
             qPrintable(cell->toolTip()));

    QCOMPARE(runVemo(env->workDir(), {"--maintenance", "a.example", "--end"}), 0);
    refreshAndWait();
    QVERIFY(kit::cell(*main, 1, kit::Server)->icon().isNull());
    QCOMPARE(main->alerts().summary().colour, Colour::Red);

    main->showHistory(1);
    auto* view = main->findChild<HistoryView*>("HistoryView");
    QVERIFY(view);
    const auto* changes = view->findChild<QListWidget*>("ChangesList");
    QStringList texts;
    for (int i = 0; i < changes->count(); ++i)
        texts << changes->item(i)->text();
    QVERIFY2(texts.filter("  Maintenance ended").size() == 1 &&
                 texts.filter(QRegularExpression("  Maintenance started: until .* kernel update$"))
                         .size() == 1,
             qPrintable(texts.join('\n')));
    const QString shown = view->findChild<QLabel*>("AvailabilityLabel")->text();
    QVERIFY2(shown.contains(" of maintenance left out)"), qPrintable(shown));
    view->close();
}

// Shift or Ctrl select several rows; Acknowledge and Maintenance then act on
// each of them, Maintenance on healthy rows too.
void TestMonitorAlerts::severalRowsAtOnce()
{
    FixtureServer& a = startServer("a.example", {}, QString::fromLatin1(HealthyMdstat));
    a.setMdstat(DegradedMdstat);
    FixtureServer& b = startServer("b.example", {}, QString::fromLatin1(HealthyMdstat));
    b.setMdstat(DegradedMdstat);
    FixtureServer& c = startServer("c.example", {}, QString::fromLatin1(HealthyMdstat));
    c.setMdstat(HealthyMdstat);
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    QTableWidget* table = main->findChild<QTableWidget*>("ServersGrid");
    const QColor before = kit::back(*main, 1, kit::Raid);
    const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
        const QRect place = table->visualItemRect(table->item(row - 1, kit::Uptime));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, place.center());
    };
    clickRow(1, Qt::NoModifier);
    clickRow(2, Qt::ControlModifier);
    QCOMPARE(main->rowsFor(2), (QList<int>{1, 2}));
    QCOMPARE(main->rowsFor(3), QList<int>{3});        // a row outside the selection acts alone
    QCOMPARE(kit::back(*main, 1, kit::Raid), before); // the cells keep their colours

    QTimer::singleShot(0, this, [] {
        auto* dialog = qobject_cast<AcknowledgeDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Acknowledge: 2 servers"));
        dialog->findChild<QLineEdit*>("CommentBox")->setText("disks ordered");
        dialog->accept();
    });
    main->toggleAcknowledgement(2);
    QVERIFY2(main->alerts().tray().toolTip().endsWith("\nAcknowledged: 2"),
             qPrintable(main->alerts().tray().toolTip()));

    // All three, the healthy one too.
    clickRow(3, Qt::ShiftModifier);
    QMenu* menu = main->rowMenu(3);
    QAction* maintenance = menu->findChild<QAction*>("MaintenanceAction");
    QVERIFY(maintenance && maintenance->isEnabled());
    QCOMPARE(maintenance->text(), QStringLiteral("&Maintenance... (3 rows)"));
    QVERIFY(!menu->findChild<QAction*>("EndMaintenanceAction")->isEnabled());
    QTimer::singleShot(0, this, [] {
        auto* dialog = qobject_cast<MaintenanceDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QRadioButton*>("WeeklyButton")->setChecked(true);
        dialog->findChild<QLineEdit*>("WeeklyBox")
            ->setText("Mon,Tue,Wed,Thu,Fri,Sat,Sun 00:00-00:00");
        dialog->accept(); // refused: a window of no length
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->findChild<QLabel*>("ProblemLabel")->text().isEmpty());
        dialog->findChild<QRadioButton*>("OnceButton")->setChecked(true);
        dialog->findChild<QLineEdit*>("CommentBox")->setText("rack move");
        dialog->accept();
    });
    main->planMaintenance(3);
    for (int row = 1; row <= 3; ++row)
        QVERIFY2(kit::cell(*main, row, kit::Server)->toolTip().startsWith("In maintenance until "),
                 qPrintable(kit::cell(*main, row, kit::Server)->toolTip()));
    QVERIFY2(main->alerts().tray().toolTip().endsWith("\nIn maintenance: 3"),
             qPrintable(main->alerts().tray().toolTip()));
    QCOMPARE(Servers().maintenanceWindows().size(), 3);
    delete menu;

    menu = main->rowMenu(1);
    QVERIFY(menu->findChild<QAction*>("EndMaintenanceAction")->isEnabled());
    delete menu;
    main->endMaintenance(1);
    for (int row = 1; row <= 3; ++row)
        QVERIFY(!kit::cell(*main, row, kit::Server)->toolTip().startsWith("In maintenance"));
}

// A server that stops answering is told of while another server's check
// still holds the cycle open.
void TestMonitorAlerts::newsDoesNotWaitForTheCycle()
{
    FixtureServer& a = startServer("a.example", {}, QString::fromLatin1(HealthyMdstat));
    a.setMdstat(HealthyMdstat);
    FixtureServer& held = startServer("b.example", {.mode = FixtureMode::Held});
    held.release(); // for the first cycle
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    delivered();
    held.hold();
    env->stop(a);
    main->RefreshBut_Click();
    QTRY_COMPARE_WITH_TIMEOUT(kit::text(*main, 1, kit::Status), QStringLiteral("!!!Offline!!!"),
                              20000);
    // A few seconds after the check, not at the cycle's end.
    QList<Notification> sent;
    QElapsedTimer waited;
    waited.start();
    while (sent.isEmpty() && waited.elapsed() < 10000)
        sent += delivered();
    QVERIFY(module().busy); // b's check still runs
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].summary, QStringLiteral("a.example: !!!Offline!!!"));
    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(kit::idle(*main), 30000);
    QCOMPARE(delivered(), QList<Notification>{});
}

QTEST_MAIN(TestMonitorAlerts)
#include "TestMonitorAlerts.moc"
