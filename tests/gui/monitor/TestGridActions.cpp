/*
 * Exercises the monitor grid's double-clicks and row menu with real mouse events, then checks what
 * they leave behind. Each test starts fixture servers or adds plain records and opens the monitor.
 * It queues the answers to the message boxes it expects in a MessageLog, double-clicks a cell, and
 * waits for module().raidRecheck to clear. It then compares the recorded boxes, the stored RAID
 * text and the painted cell. init puts a recording putty first on PATH, so login double-clicks can
 * be read back through puttyCalls.
 */
#include "MonitorTestKit.h"

#include "history/HistoryStore.h"
#include "maintenance/AddServer.h"
#include "monitor/GridCells.h"
#include "monitor/MonitorAlerts.h"
#include "monitor/ServerHistory.h"

#include "import/KnownHosts.h"
#include "probe/CommandLine.h"
#include "store/ServerImport.h"
#include "support/MessageLog.h"
#include "support/Processes.h"
#include "support/SampleMdstat.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

using namespace std::chrono_literals;

// Double-clicks on the monitor grid: the interactive login through a stand-in
// putty on PATH, the RAID re-check through the real plink against fixture
// servers, with the message boxes answered by the test.
class TestGridActions : public MonitorTest
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstRecheckWithoutReference_data();
    void firstRecheckWithoutReference();
    void textEqualToTheReference();
    void changedTextDeclinedKeepsTheReference();
    void unhealthyStateIsAcceptedOnSecondThought_data();
    void unhealthyStateIsAcceptedOnSecondThought();
    void scrubLeavesTheRaidCellClean_data();
    void scrubLeavesTheRaidCellClean();
    void unreachableServer();
    void recheckTrustsTheImportedHostKey();
    void serverWithoutRaid_data();
    void serverWithoutRaid();
    void otherCellsDoNothing_data();
    void otherCellsDoNothing();
    void raidCellOfAnOfflineRow();
    void secondRecheckWhileOneRuns();
    void loginStartsPutty_data();
    void loginStartsPutty();
    void loginWithoutRecordStartsNothing();
    void rowMenuActions();

private:
    // Clicks the centre of a grid cell given in grid numbering, where row 0 is the title row.
    void doubleClick(int row, int col);
    QStringList puttyCalls() const;
    // Every message box request raised since init, in the order the code raised them.
    const QList<MessageBox::Request>& boxes() const { return messages->requests(); }

    // Built anew in each init and reset in cleanup, so no boxes or queued answers carry over from
    // one test function to the next.
    std::unique_ptr<MessageLog> messages;
};

void TestGridActions::init()
{
    // The base init runs first because env and its sandbox must exist before the recorder is
    // added.
    MonitorTest::init();
    // A stand-in putty first on PATH: it records its arguments and the
    // password it was handed, and opens nothing.
    QVERIFY(env->sandbox().addRecorder("putty"));
    // Puts the sandbox's recorders ahead of the real programs on PATH. plink stays the real one
    // unless a test adds a recorder for it, as loginStartsPutty does.
    env->sandbox().setPath(Sandbox::Path::StandInsFirst);
    messages = std::make_unique<MessageLog>();
}

void TestGridActions::cleanup()
{
    MonitorTest::cleanup();
    // Reset after the base cleanup, so the log outlives the window while the window is torn down.
    messages.reset();
}

void TestGridActions::doubleClick(int row, int col)
{
    QTableWidget* table = main->grid().widget();
    // The grid counts its title row and the table model does not, so grid row 1 is model row 0.
    // For example, doubleClick(2, kit::Raid) hits model row 1.
    const QPoint centre = table->visualRect(table->model()->index(row - 1, col)).center();
    // The plain click first makes the cell current. Tests read that back through grid().row() and
    // grid().col() after the double-click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
}

// Each start of putty as "count|-P|port|-pwfile|root@host|password".
QStringList TestGridActions::puttyCalls() const
{
    // Reads every recorded putty start, oldest first.
    QStringList calls;
    for (const StandInCall& call : env->sandbox().calls("putty")) {
        const QStringList& a = call.args;
        // Argument 3, the password file's path, is left out so that calls compare by content
        // alone. The count fills %1 first, then the five-string arg fills %2 to %6 in one pass.
        // The recorded password loses its last character; with no password the field is empty.
        calls << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(a.size())
                     .arg(a.value(0), a.value(1), a.value(2), a.value(4),
                          call.password.value_or("").chopped(call.password ? 1 : 0));
    }
    return calls;
}

void TestGridActions::firstRecheckWithoutReference_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("cellText");
    QTest::addColumn<QColor>("cellBack");
    QTest::addColumn<QColor>("cellFore");
    // Yes stores the served mdstat text and paints Clean white on black. No stores "Dirty!!!" and
    // paints DIRTY!!! red on white.
    QTest::newRow("yes") << int(MessageBox::Yes) << QString::fromLatin1(HealthyMdstat) << "Clean"
                         << kit::White << kit::Black;
    QTest::newRow("no") << int(MessageBox::No) << "Dirty!!!"
                        << "DIRTY!!!" << kit::Red << kit::White;
}

void TestGridActions::firstRecheckWithoutReference()
{
    QFETCH(int, answer);
    QFETCH(QString, stored);
    QFETCH(QString, cellText);
    QFETCH(QColor, cellBack);
    QFETCH(QColor, cellFore);
    // Started with no accepted text, so the first check leaves the RAID cell at "Not Verified".
    startServer("a.example").setMdstat(HealthyMdstat);
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    QCOMPARE(kit::text(*main, 1, kit::Raid), QStringLiteral("Not Verified"));

    // The answer must be queued before the double-click, because the re-check raises its question
    // from inside the click's handling or its completion.
    messages->answerNext(answer);
    doubleClick(1, kit::Raid);
    // ">Pending..." and raidRecheck are already set when the double-click returns, while the
    // client still runs. The wait below allows 20 s for it to end.
    QCOMPARE(kit::text(*main, 1, kit::Raid), QStringLiteral(">Pending..."));
    QVERIFY(module().raidRecheck);
    QTRY_VERIFY_WITH_TIMEOUT(!module().raidRecheck, 20000);

    // The question in words below the arrays' state; the text in the details.
    QCOMPARE(boxes(),
             (QList<MessageBox::Request>{
                 {"md0 raid1: 2 of 2 members, healthy\n\n"
                  "Accept this RAID state as the reference?",
                  "a.example", MessageBox::Question,
                  HealthyMdstat + "\nNo RAID text has been accepted for this server yet."}}));
    // What was stored depends only on the answer, as the data rows set out.
    QCOMPARE(kit::raidStatusOf("a.example"), stored);
    QCOMPARE(kit::cellOf(*main, 1, kit::Raid), (kit::Cell{cellText, cellBack, cellFore}));
    // After the boxes close, the current cell is still the RAID cell of row 1.
    QCOMPARE(main->grid().row(), 1);
    QCOMPARE(main->grid().col(), int(kit::Raid));
    // The re-check's temporary file is removed whichever answer was given.
    QVERIFY(!QFile::exists(RaidTempFileName));

    // Against "Dirty!!!" (or the accepted text) the next re-check asks again
    // or informs; accepting now stores the text.
    messages->answerNext(int(MessageBox::Yes));
    doubleClick(1, kit::Raid);
    QTRY_VERIFY_WITH_TIMEOUT(!module().raidRecheck, 20000);
    QCOMPARE(boxes().size(), 2);
    QCOMPARE(boxes()[1].code,
             stored == "Dirty!!!" ? int(MessageBox::Question) : int(MessageBox::Information));
    QCOMPARE(kit::raidStatusOf("a.example"), QString::fromLatin1(HealthyMdstat));
    QCOMPARE(kit::text(*main, 1, kit::Raid), QStringLiteral("Clean"));
    QCOMPARE(kit::back(*main, 1, kit::Raid), kit::White);
    // RAID double-clicks start no login client.
    QVERIFY(puttyCalls().isEmpty());
}

void TestGridActions::textEqualToTheReference()
{
    // The third argument is the accepted reference. Here it equals the served text, so the check
    // paints Clean.
    startServer("a.example", {}, QString::fromLatin1(DegradedMdstat)).setMdstat(DegradedMdstat);
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    QCOMPARE(kit::text(*main, 1, kit::Raid), QStringLiteral("Clean"));
    // Whatever a check painted, the re-check paints anew.
    main->grid().setRow(1);
    // The yellow is painted through the current cell, which must be set first.
    main->grid().setCol(kit::Raid);
    main->grid().setCellBackColor(Colours::Yellow);

    doubleClick(1, kit::Raid);
    QTRY_VERIFY_WITH_TIMEOUT(!module().raidRecheck, 20000);
    // Equal text gives one Information box and no question, and the stored text stays as it was.
    QCOMPARE(boxes(), (QList<MessageBox::Request>{
                          {"md0 raid1: 1 of 2 members\n\nThis is the accepted RAID state.",
                           "a.example", MessageBox::Information, DegradedMdstat}}));
    QCOMPARE(kit::cellOf(*main, 1, kit::Raid), (kit::Cell{"Clean", kit::White, kit::Black}));
    QCOMPARE(kit::raidStatusOf("a.example"), QString::fromLatin1(DegradedMdstat));
}

void TestGridActions::changedTextDeclinedKeepsTheReference()
{
    // Healthy reference against degraded served text, so the check shows DIRTY!!!.
    startServer("a.example", {}, QString::fromLatin1(HealthyMdstat)).setMdstat(DegradedMdstat);
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    QCOMPARE(kit::text(*main, 1, kit::Raid), QStringLiteral("DIRTY!!!"));

    // Declining leaves both the stored reference and the red cell unchanged.
    messages->answerNext(int(MessageBox::No));
    doubleClick(1, kit::Raid);
    QTRY_VERIFY_WITH_TIMEOUT(!module().raidRecheck, 20000);
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].code, int(MessageBox::Question));
    QCOMPARE(
        boxes()[0].text,
        QStringLiteral("md0 raid1: 1 of 2 members\n\nAccept this RAID state as the reference?"));
    // The details hold the text and what changed against the accepted one.
    QVERIFY(boxes()[0].details.startsWith(DegradedMdstat +
                                          "\nCompared with the accepted RAID text:\n"));
    // The diff marks the accepted line with - and the current one with +, for example [2/2] [UU]
    // against [2/1] [U_].
    QVERIFY(boxes()[0].details.contains("\n-       1048512 blocks [2/2] [UU]\n"));
    QVERIFY(boxes()[0].details.contains("\n+       1048512 blocks [2/1] [U_]\n"));
    QCOMPARE(kit::raidStatusOf("a.example"), QString::fromLatin1(HealthyMdstat));
    QCOMPARE(kit::cellOf(*main, 1, kit::Raid), (kit::Cell{"DIRTY!!!", kit::Red, kit::White}));
}

// A degraded array, or one that did not assemble, is accepted only when the
// second question says so too.
void TestGridActions::unhealthyStateIsAcceptedOnSecondThought_data()
{
    // The first answer is always Yes. secondAnswer answers the not-healthy question that follows.
    QTest::addColumn<QByteArray>("mdstat");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("secondAnswer");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("degraded, yes")
        << DegradedMdstat << "md0 raid1: 1 of 2 members" << int(MessageBox::Yes) << true;
    QTest::newRow("degraded, no") << DegradedMdstat << "md0 raid1: 1 of 2 members"
                                  << int(MessageBox::No) << false;
    // An array that did not assemble is only tried with No.
    QTest::newRow("inactive, no") << QByteArray("Personalities : [raid1]\n"
                                                "md0 : inactive sda1[0](S)\n"
                                                "      1048512 blocks super 1.2\n\n"
                                                "unused devices: <none>\n")
                                  << "md0 (inactive): 1 member, sda1 spare, not assembled"
                                  << int(MessageBox::No) << false;
}

void TestGridActions::unhealthyStateIsAcceptedOnSecondThought()
{
    QFETCH(QByteArray, mdstat);
    QFETCH(QString, summary);
    QFETCH(int, secondAnswer);
    QFETCH(bool, accepted);
    // The healthy reference against unhealthy served text paints DIRTY!!!, with the since-time and
    // the summary in the tooltip.
    startServer("a.example", {}, QString::fromLatin1(HealthyMdstat)).setMdstat(mdstat);
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    // Below since when the RAID is dirty.
    QVERIFY(kit::cell(*main, 1, kit::Raid)->toolTip().startsWith("DIRTY!!! since "));
    QVERIFY(kit::cell(*main, 1, kit::Raid)->toolTip().endsWith("\n" + summary));

    messages->answerNext(int(MessageBox::Yes));
    // Both answers are queued before the click, consumed in the order the two questions appear.
    messages->answerNext(secondAnswer);
    doubleClick(1, kit::Raid);
    QTRY_VERIFY_WITH_TIMEOUT(!module().raidRecheck, 20000);
    QCOMPARE(boxes().size(), 2);
    QCOMPARE(boxes()[0].text, summary + "\n\nAccept this RAID state as the reference?");
    QCOMPARE(boxes()[1].code, int(MessageBox::Question));
    QVERIFY2(boxes()[1].text.startsWith("This RAID state is not healthy:\n" + summary + "\n"),
             qPrintable(boxes()[1].text));
    // The served text is stored only when both questions were answered Yes; otherwise the healthy
    // reference stays.
    QCOMPARE(kit::raidStatusOf("a.example"),
             QString::fromLatin1(accepted ? mdstat : HealthyMdstat));
    QCOMPARE(kit::text(*main, 1, kit::Raid), QString(accepted ? "Clean" : "DIRTY!!!"));

    // The history has what the cell showed, and who accepted what.
    main->history().flush();
    main->history().settle();
    QList<HistoryEvent> events;
    QList<ObservedSpan> observed;
    QVERIFY(HistoryStore(main->fileName()).read(main->idOfRow(1), 0, &events, &observed).ok());
    // Only RAID events are counted; other aspects of the row may have entries too.
    events.removeIf([](const HistoryEvent& e) { return e.aspect != HistoryAspect::Raid; });
    // The check's dirty event is always there. Accepting adds a clean one whose detail names root
    // and the summary.
    QCOMPARE(events.size(), accepted ? 2 : 1);
    QCOMPARE(events.last().state, QString(accepted ? "clean" : "dirty"));
    if (accepted)
        QCOMPARE(events.last().detail, "accepted by root: " + summary);
}

// Debian's monthly scrub against a reference taken on an ordinary day: the
// checks read the RAID as it was accepted; a resync in its place does not.
void TestGridActions::scrubLeavesTheRaidCellClean_data()
{
    // The resync row is the same scrub text with "check =" turned into "resync =", which the check
    // does not treat as the accepted state.
    QTest::addColumn<QByteArray>("mdstat");
    QTest::addColumn<kit::Cell>("cell");
    QTest::addColumn<QString>("hint"); // how the cell's tooltip begins
    QTest::newRow("check, and an array behind it")
        << MirrorsScrubMdstat << kit::Cell{"Clean", kit::White, kit::Black}
        << "md1: check 12.3%, about 1 h 23 min left";
    QTest::newRow("resync") << QByteArray(MirrorsScrubMdstat).replace("check =", "resync =")
                            << kit::Cell{"DIRTY!!!", kit::Red, kit::White} << "DIRTY!!!";
}

void TestGridActions::scrubLeavesTheRaidCellClean()
{
    QFETCH(QByteArray, mdstat);
    QFETCH(kit::Cell, cell);
    QFETCH(QString, hint);
    // The accepted reference is MirrorsMdstat, while the server first serves the scrub text from
    // the data row.
    FixtureServer& server = startServer("a.example", {}, QString::fromLatin1(MirrorsMdstat));
    server.setMdstat(mdstat);
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    QCOMPARE(kit::cellOf(*main, 1, kit::Raid), cell);
    const QString tooltip = kit::cell(*main, 1, kit::Raid)->toolTip();
    QVERIFY2(tooltip.startsWith(hint), qPrintable(tooltip));
    // The scrub over, the bitmap still counts dirty pages: the arrays are as accepted.
    server.setMdstat(QByteArray(MirrorsMdstat).replace("0/15 pages [0KB]", "2/15 pages [8KB]"));
    // A full cycle repaints the RAID cell from the new text.
    refreshAndWait();
    QCOMPARE(kit::cellOf(*main, 1, kit::Raid), (kit::Cell{"Clean", kit::White, kit::Black}));
}

// A server reached without /proc/mdstat: asked, not "Unable to connect".
// A server whose key PuTTY's cache does not hold, imported with the key a
// trusted known_hosts file gives: its check and its RAID re-check both
// accept that key.
void TestGridActions::recheckTrustsTheImportedHostKey()
{
    // trustHostKey false keeps the key out of the cache, so only the fingerprint taken at import
    // lets the check and the re-check connect.
    FixtureServer& s = env->start(FixtureOptions{.trustHostKey = false});
    QVERIFY2(env->ok(), qPrintable(env->error()));
    s.setMdstat(HealthyMdstat);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString knownHosts = folder.filePath("known_hosts");
    QProcess scan;
    scan.setStandardOutputFile(knownHosts);
    // ssh-keyscan with a 10 s timeout, RSA keys only, at the fixture's port and host, writing into
    // the temporary known_hosts.
    scan.start("ssh-keyscan", {"-T", "10", "-t", "rsa", "-p", s.portText(), s.host()});
    // Any timeout or non-zero exit fails here, before an import without keys could mislead the
    // rest.
    QVERIFY(scan.waitForFinished(20000) && scan.exitCode() == 0);
    ServerImport::Options options;
    // The import calls this for each entry's host and port, and takes the fingerprints the
    // known_hosts file gives.
    options.hostKeys = [&](const QString& host, const QString& port) {
        return KnownHosts::fingerprints(knownHosts, host, port);
    };
    ServerImport::Summary summary;
    const ServerEntry entry{.origin = "line 2",
                            .domain = "a.example",
                            .host = s.host(),
                            .port = s.portText(),
                            .password = s.password(),
                            .tags = {}};
    QVERIFY(ServerImport::run("Servers.mdb", {entry}, {}, options, &summary).ok());
    // keysTaken names a.example, showing the key was stored with the record.
    QCOMPARE(summary.keysTaken, QStringList{"a.example"});
    startMonitor();
    // Online shows the regular check accepted the imported key.
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("Online"));

    // No leaves the reference alone. The box text alone shows the re-check read mdstat over the
    // same key.
    messages->answerNext(int(MessageBox::No));
    doubleClick(1, kit::Raid);
    QTRY_VERIFY_WITH_TIMEOUT(!module().raidRecheck, 20000);
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].text, QStringLiteral("md0 raid1: 2 of 2 members, healthy\n\n"
                                             "Accept this RAID state as the reference?"));
}

void TestGridActions::serverWithoutRaid_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("cellText");
    QTest::newRow("yes") << int(MessageBox::Yes) << "No software RAID"
                         << "Clean";
    // Declining stores an empty text and leaves the cell at "Not Verified".
    QTest::newRow("no changes nothing") << int(MessageBox::No) << ""
                                        << "Not Verified";
}

void TestGridActions::serverWithoutRaid()
{
    QFETCH(int, answer);
    QFETCH(QString, stored);
    QFETCH(QString, cellText);
    FixtureServer& server = startServer("a.example");
    // With the mdstat file removed the server has no arrays, which is a different case from a
    // failed connection.
    server.removeFile("mdstat");
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    QCOMPARE(kit::text(*main, 1, kit::Raid), QStringLiteral("Not Verified"));

    messages->answerNext(answer);
    doubleClick(1, kit::Raid);
    QTRY_VERIFY_WITH_TIMEOUT(!module().raidRecheck, 20000);
    // The box carries empty details, unlike the mdstat boxes that hold the served text.
    QCOMPARE(boxes(), (QList<MessageBox::Request>{
                          {"This server has no software RAID (/proc/mdstat is missing).\n\n"
                           "Accept that as its reference?",
                           "a.example",
                           MessageBox::Question,
                           {}}}));
    QCOMPARE(kit::raidStatusOf("a.example"), stored);
    QCOMPARE(kit::text(*main, 1, kit::Raid), cellText);
    // The tooltip reads "no md arrays" whichever answer was given.
    QCOMPARE(kit::cell(*main, 1, kit::Raid)->toolTip(), QStringLiteral("no md arrays"));
    // Only an accepted "No software RAID" has a follow-up to test.
    if (answer != MessageBox::Yes)
        return;
    // The checks agree while it has none, and the day arrays appear it is DIRTY!!!.
    refreshAndWait();
    QCOMPARE(kit::cellOf(*main, 1, kit::Raid), (kit::Cell{"Clean", kit::White, kit::Black}));
    // Arrays that appear later no longer match the accepted "No software RAID", so the next cycle
    // paints DIRTY!!!.
    server.setMdstat(HealthyMdstat);
    refreshAndWait();
    QCOMPARE(kit::cellOf(*main, 1, kit::Raid), (kit::Cell{"DIRTY!!!", kit::Red, kit::White}));
}

void TestGridActions::unreachableServer()
{
    FixtureServer& server = startServer("a.example", {}, "accepted text");
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("Online"));
    // Stopped after the first check, so the row still reads Online and only the re-check meets the
    // closed port.
    env->stop(server); // now a closed port

    doubleClick(1, kit::Raid);
    QTRY_VERIFY_WITH_TIMEOUT(!module().raidRecheck, 20000);
    // A failed connection gives one Critical box with the error in the details, and no question.
    QCOMPARE(boxes(), (QList<MessageBox::Request>{{"Unable to connect to server.", "a.example",
                                                   MessageBox::Critical, "Connection refused"}}));
    // Neither the temporary file nor any file matching "~karu*" is left in the working directory.
    QVERIFY(!QFile::exists(RaidTempFileName));
    QCOMPARE(QDir::current().entryList({"~karu*"}, QDir::Files | QDir::Hidden), QStringList());
    // After the failure the cell keeps ">Pending..." and the stored reference is untouched.
    QCOMPARE(kit::text(*main, 1, kit::Raid), QStringLiteral(">Pending..."));
    QCOMPARE(kit::raidStatusOf("a.example"), QStringLiteral("accepted text"));
}

void TestGridActions::otherCellsDoNothing_data()
{
    QTest::addColumn<int>("col");
    QTest::newRow("status") << int(kit::Status);
    QTest::newRow("uptime") << int(kit::Uptime);
    QTest::newRow("backup") << int(kit::Backup);
}

void TestGridActions::otherCellsDoNothing()
{
    QFETCH(int, col);
    startServer("a.example");
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    QStringList before;
    // Columns 0 to 4 are Server, Status, Uptime, RAID and Backup, as titled in the grid.
    for (int c = 0; c < 5; ++c)
        before << kit::text(*main, 1, c);

    // clientsSince lists the clients started after this snapshot, so an empty list means the click
    // started none.
    const ClientTrace clients = clientTrace();
    doubleClick(1, col);
    QCOMPARE(main->grid().col(), col); // the click reached the cell
    // Any client, waited or not, would show before the double-click returned.
    QCOMPARE(clientsSince(clients), QStringList());
    QVERIFY(!module().raidRecheck);
    // Nothing is left running in the Runner either.
    QCOMPARE(Runner::instance().runningCount(), 0);
    QVERIFY(boxes().isEmpty());
    for (int c = 0; c < 5; ++c)
        QCOMPARE(kit::text(*main, 1, c), before[c]);
}

void TestGridActions::raidCellOfAnOfflineRow()
{
    FixtureOptions refusing;
    // A login the server refuses ends the check Offline and leaves the RAID cell empty.
    refusing.mode = FixtureMode::RefuseLogin;
    startServer("a.example", refusing);
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("!!!Offline!!!"));

    const ClientTrace before = clientTrace();
    doubleClick(1, kit::Raid);
    QCOMPARE(main->grid().col(), int(kit::Raid));
    QCOMPARE(clientsSince(before), QStringList());
    QVERIFY(!module().raidRecheck);
    // On an Offline row the RAID double-click does nothing: no client, no re-check and no box.
    QCOMPARE(kit::text(*main, 1, kit::Raid), QString());
    QCOMPARE(Runner::instance().runningCount(), 0);
    QVERIFY(boxes().isEmpty());
}

void TestGridActions::secondRecheckWhileOneRuns()
{
    // A Held server answers only after release(). It is released for the first cycle and held
    // again before the re-check, so that re-check stays running.
    FixtureServer& a = startServer("a.example", {.mode = FixtureMode::Held});
    a.setMdstat(HealthyMdstat);
    a.release(); // for the first cycle
    startServer("b.example").setMdstat(DegradedMdstat);
    QVERIFY2(env->ok(), qPrintable(env->error()));
    startMonitor();
    QCOMPARE(kit::text(*main, 2, kit::Raid), QStringLiteral("Not Verified"));
    a.hold();

    const ClientTrace before = clientTrace();
    doubleClick(1, kit::Raid);
    QVERIFY(module().raidRecheck);
    // The first re-check's client; the runner starts it on its own thread.
    QTRY_COMPARE_WITH_TIMEOUT(clientsSince(before).size(), 1, 20000);
    // While one re-check runs, a second double-click moves the current row but starts no client.
    doubleClick(2, kit::Raid);
    QCOMPARE(main->grid().row(), 2);
    QCOMPARE(kit::text(*main, 2, kit::Raid), QStringLiteral("Not Verified"));
    QCOMPARE(clientsSince(before).size(), 1);
    QCOMPARE(Runner::instance().runningCount(), 1);

    a.release();
    QTRY_VERIFY_WITH_TIMEOUT(!module().raidRecheck, 20000);
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].title, QStringLiteral("a.example"));
    QCOMPARE(kit::text(*main, 2, kit::Raid), QStringLiteral("Not Verified"));
    // b's reference stays empty, since its double-click never ran a re-check.
    QCOMPARE(kit::raidStatusOf("b.example"), QString());
}

void TestGridActions::loginStartsPutty_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("withHostAndPort");
    // With host and port empty, putty gets port 22 and the domain as host.
    QTest::newRow("offline row, own host and port") << "down.example" << true;
    // Port 22 and the domain as host.
    QTest::newRow("empty host and port") << "localhost" << false;
}

void TestGridActions::loginStartsPutty()
{
    QFETCH(QString, domain);
    QFETCH(bool, withHostAndPort);
    // A closed port makes the row's check end Offline, so login is tried on an Offline row.
    const QString port = QString::number(env->closedPort());
    QVERIFY(kit::addRecord(domain, withHostAndPort ? "127.0.0.1" : "", withHostAndPort ? port : "",
                           "s3cret pw"));
    if (!withHostAndPort) {
        // The row's check would reach port 22 of this machine, which may be
        // a server the test did not start: a silent stand-in plink answers.
        QVERIFY(env->sandbox().addRecorder("plink"));
    }
    startMonitor();
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("!!!Offline!!!"));

    // Each double-click opens one more client.
    doubleClick(1, kit::Server);
    doubleClick(1, kit::Server);
    QTRY_COMPARE_WITH_TIMEOUT(puttyCalls().size(), 2, 20000);
    const QString expected =
        QStringLiteral("5|-P|%1|-pwfile|root@%2|s3cret pw")
            .arg(withHostAndPort ? port : "22", withHostAndPort ? "127.0.0.1" : domain);
    QCOMPARE(puttyCalls(), (QStringList{expected, expected}));
    QVERIFY(boxes().isEmpty());
    // Login double-clicks raise no box and start no RAID re-check.
    QVERIFY(!module().raidRecheck);
}

void TestGridActions::loginWithoutRecordStartsNothing()
{
    // No password argument is given; the final check expects the recorded password to read "pw".
    QVERIFY(kit::addRecord("a.example", "127.0.0.1", QString::number(env->closedPort())));
    QVERIFY(kit::addRecord("b.example", "127.0.0.1", QString::number(env->closedPort())));
    startMonitor();
    // A row whose domain matches no record of the window's view.
    main->grid().setTextMatrix(1, kit::Server, "ghost.example");
    const ClientTrace before = clientTrace();
    doubleClick(1, kit::Server);
    QCOMPARE(main->grid().col(), int(kit::Server));
    QCOMPARE(clientsSince(before), QStringList()); // putty would have its password file by now
    // The other row still works.
    doubleClick(2, kit::Server);
    QTRY_COMPARE_WITH_TIMEOUT(puttyCalls().size(), 1, 20000);
    // Only row 2 started putty, with its own host.
    QVERIFY(puttyCalls()[0].endsWith("|root@127.0.0.1|pw"));
}

void TestGridActions::rowMenuActions()
{
    // Held with a healthy reference and data for every column, released for the first cycle.
    FixtureServer& a =
        startServer("a.example", {.mode = FixtureMode::Held}, QString::fromLatin1(HealthyMdstat));
    a.setUptime(7400);
    a.setMdstat(HealthyMdstat);
    a.setBackupReport("0\n", QByteArray("2026-12-08 03:00\n"));
    a.release();
    // Without a host of its own: the checks connect to the domain.
    QVERIFY(kit::addRecord("localhost", QString(), QString::number(env->closedPort())));
    startMonitor();
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("Online"));
    QCOMPARE(main->alerts().summary().colour, TraySummary::Colour::Red); // localhost is offline
    const auto action = [&](int row, const char* name) {
        return main->rowMenu(row)->findChild<QAction*>(QLatin1String(name));
    };

    // Check now: one row, outside any cycle, its cells and news as a cycle's.
    QVERIFY(kit::removeRecord("localhost"));
    a.hold();
    a.setBackupReport("2\n");
    // The arrival count is remembered so that the Check now client shows as exactly one more.
    const int arrived = a.heldCount();
    QVERIFY(action(1, "CheckNowAction")->isEnabled());
    action(1, "CheckNowAction")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(a.heldCount(), arrived + 1, 20000);
    // While the held client waits, row 1 reads pending and its Check now is disabled. Row 2's
    // stays enabled, and module().busy stays false because no cycle runs.
    QCOMPARE(kit::text(*main, 1, kit::Status), PendingText);
    QVERIFY(!action(1, "CheckNowAction")->isEnabled()); // its check runs
    QVERIFY(action(2, "CheckNowAction")->isEnabled());
    QVERIFY(!module().busy);
    a.release();
    // A backup report of "2" turns the Backup cell red and puts "Backup failed" into the tray
    // tooltip.
    QTRY_COMPARE_WITH_TIMEOUT(kit::back(*main, 1, kit::Backup), kit::Red, 20000);
    QCOMPARE(kit::text(*main, 1, kit::Status), QStringLiteral("Online"));
    QCOMPARE(kit::back(*main, 1, kit::Server), kit::White);
    QTRY_VERIFY(action(1, "CheckNowAction")->isEnabled());
    QVERIFY(main->alerts().summary().toolTip.contains("Backup failed"));
    QVERIFY(kit::idle(*main));
    // The other row's server left the file meanwhile: its check says so.
    action(2, "CheckNowAction")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(kit::offlineReason(*main, 2), CheckServerFrm::NotInTableReason,
                              20000);
    // localhost is added back so that the grid reread after Edit has two server rows again.
    QVERIFY(kit::addRecord("localhost", QString(), QString::number(env->closedPort())));

    // Copy host: the host the checks connect to.
    action(1, "CopyHostAction")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("127.0.0.1"));
    action(2, "CopyHostAction")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("localhost"));

    // Edit: the server's own dialog, then the grid read anew.
    QString edited, title;
    // Queued before the trigger, this runs inside the modal dialog's event loop, reads its title
    // and domain, then rejects it. If no AddServer is modal, it leaves both strings empty.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<AddServer*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        edited = dialog->findChild<QLineEdit*>("DomainBox")->text();
        dialog->reject();
    });
    // trigger returns only after the dialog has closed, which the comparisons right after it rely
    // on.
    action(1, "EditAction")->trigger();
    QCOMPARE(title, QStringLiteral("Edit Server"));
    QCOMPARE(edited, QStringLiteral("a.example"));
    // Even a rejected edit starts a new cycle over the file as it now stands.
    QVERIFY(module().busy); // a new cycle over the file as it is
    QTRY_VERIFY_WITH_TIMEOUT(kit::idle(*main), 20000);
    // Three rows: the title row, a.example and localhost.
    QCOMPARE(main->grid().rows(), 3);
    QCOMPARE(kit::text(*main, 2, kit::Server), QStringLiteral("localhost"));

    // While the cycle checks a row, that row cannot be checked now.
    a.hold();
    const int held = a.heldCount();
    main->RefreshBut_Click();
    QTRY_COMPARE_WITH_TIMEOUT(a.heldCount(), held + 1, 20000);
    QVERIFY(!action(1, "CheckNowAction")->isEnabled());
    a.release();
    QTRY_VERIFY_WITH_TIMEOUT(kit::idle(*main), 20000);
    QVERIFY(action(1, "CheckNowAction")->isEnabled());
}

QTEST_MAIN(TestGridActions)
#include "TestGridActions.moc"
