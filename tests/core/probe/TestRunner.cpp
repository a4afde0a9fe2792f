// The runner with the real plink against our fixture SSH servers on 127.0.0.1.
#include "probe/CheckScheduler.h"
#include "probe/ClientEnvironment.h"
#include "probe/CommandLine.h"
#include "probe/OutputFile.h"
#include "probe/Runner.h"
#include "rules/ProbeVerdicts.h"
#include "support/FixtureServers.h"
#include "support/Processes.h"
#include "support/ThrowawayUser.h"

#include <QtTest>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{

// How long ended() and postedCallsDelivered() wait, in milliseconds: 60 s, longer than the 30 s
// deadline that init() sets. A run that reaches its deadline therefore still reports before the
// wait gives up.
constexpr int RunTimeoutMs = 60000;

// One RunCommand call and what its done callback received.
struct Outcome {
    // Set by the done callback in run(). ended() polls it, so the result is read only after a call
    // came.
    bool called = false;
    // Counts done calls, so that ended() can show a second call. For example, two calls on a
    // started run read "started, 2 calls".
    int calls = 0;
    // What the last done call carried.
    RunResult result;
};

// Waits for the done call and says what it received: "started" or "not
// started", ", timed out" and ", stopped" when so, how many calls when not one,
// then ": " and the reason when there is one; "no call" when none came.
QString ended(const std::shared_ptr<Outcome>& outcome, int timeoutMs = RunTimeoutMs)
{
    // qWaitFor spins the event loop, so a done call the runner posted can be delivered while it
    // waits.
    if (!QTest::qWaitFor([&] { return outcome->called; }, timeoutMs))
        return QStringLiteral("no call");
    const RunResult& result = outcome->result;
    QString text = result.started ? QStringLiteral("started") : QStringLiteral("not started");
    if (result.timedOut)
        text += QStringLiteral(", timed out");
    if (result.terminated)
        text += QStringLiteral(", stopped");
    // Tests compare the whole text, so any count but one makes them fail.
    if (outcome->calls != 1)
        text += QStringLiteral(", %1 calls").arg(outcome->calls);
    // A hung check at a 1500 ms deadline reads "started, timed out: timed out after 1500 ms". A
    // run with no reason ends at "started".
    return result.reason.isEmpty() ? text : text + QStringLiteral(": ") + result.reason;
}

// The server check of domain on the fixture server s.
CommandLine checkLine(const FixtureServer& s, const QString& domain)
{
    // Takes the port text, password and host from the fixture server.
    return ServerCheckLine(s.portText(), s.password(), s.host(), domain);
}

// True once every call the runner posted before now has been delivered.
bool postedCallsDelivered()
{
    // The flag lives on this stack frame and is set by a queued call. The function only returns
    // once the wait is over or that call has run.
    bool delivered = false;
    // Posted events to one object run in the order they were posted. Once this queued call runs,
    // everything the runner queued earlier has run too, so a done call still missing is missing
    // for good.
    QMetaObject::invokeMethod(
        &Runner::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&delivered] { return delivered; }, RunTimeoutMs);
}

// The output files live in the working folder under names that begin with "~karu", such as
// "~karu2.tmp" and "~karu~pw.example.tmp". Hidden entries are listed too.
QStringList karuFiles()
{
    return QDir().entryList({QStringLiteral("~karu*")}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

// Qt Test runs the private slots in declaration order, with init() before and cleanup() after
// each. The Runner is a process-wide singleton, so every setting a test changes is put back in
// cleanup().
class TestRunner : public QObject
{
    Q_OBJECT
private slots:
    // initTestCase() and cleanupTestCase() run once, before the first test and after the last.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void checksSideBySideGiveVerdicts();
    void failedRunsLeaveAnEmptyFile_data();
    void failedRunsLeaveAnEmptyFile();
    void hungHostEndsAtTheDeadline();
    void terminateEndsOnlyOwnClients();
    void passwordNeverOnACommandLineNorInAFile();
    void hostileValuesReachTheClientWhole();
    void hostileHostIsOneArgument();
    void missingProgramsAreReported();
    void refusedLines_data();
    void refusedLines();
    void readOnlyFolderNamesTheCause();
    void callerGoneEndsItsClient();
    void detachedStarts();
    void keyFileReachesEveryClient();
    void clientsSkipTheHeavyEntropyCommands();
    void clientsRunAsMuchNicerAsAsked();
    void terminalKeepsTheHostKeyFolder();
    void verificationTerminalHoldsOnlyOnFailure_data();
    void verificationTerminalHoldsOnlyOnFailure();
    void shutdownEndsClientsAndClearsUp();
    void shutdownGivesClientsOneGrace();
    void clientsEndWhileStillStarting();
    void schedulerCountsOnlyItsOwnClients();

private:
    // RunCommand with a done callback that keeps what it received; the caller
    // is context, or one that goes at the end of each test.
    std::shared_ptr<Outcome> run(const CommandLine& line, QObject* context = nullptr);

    QTemporaryDir runtimeDir_; // the password files' base folder
    // The default caller for run(). It is made in init() and destroyed in cleanup(), so any client
    // a test leaves running loses its caller.
    std::unique_ptr<QObject> context_;
    // The fixture SSH servers and the PATH sandbox for one test.
    std::unique_ptr<FixtureServers> servers_;
};

void TestRunner::initTestCase()
{
    // Checked before any test moves the deadline; cleanup() puts the default back after each.
    QCOMPARE(Runner::instance().deadline(), std::chrono::milliseconds(Runner::DefaultDeadline));
    // Most tests run the real plink, so the whole suite stops here without it.
    QVERIFY2(!QStandardPaths::findExecutable("plink").isEmpty(), "plink (putty-tools) is needed");
    QVERIFY(runtimeDir_.isValid());
    // Points the password files' base folder at the throwaway directory. cleanupTestCase() then
    // looks there for leftovers.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir_.path()));
}

std::shared_ptr<Outcome> TestRunner::run(const CommandLine& line, QObject* context)
{
    // Shared with the callback, because the done call comes later, never from inside RunCommand.
    // The test holds the outcome past run()'s return.
    auto outcome = std::make_shared<Outcome>();
    // With no context given, the per-test context_ is the caller. It goes in cleanup().
    Runner::instance().RunCommand(line, context ? context : context_.get(),
                                  [outcome](const RunResult& result) {
                                      outcome->called = true;
                                      ++outcome->calls;
                                      outcome->result = result;
                                  });
    return outcome;
}

void TestRunner::init()
{
    // A fresh caller and fresh servers for each test; a failed start stops the test here.
    context_ = std::make_unique<QObject>();
    servers_ = std::make_unique<FixtureServers>();
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    // A shorter deadline than the default while the tests run. hungHostEndsAtTheDeadline lowers it
    // further.
    Runner::instance().setDeadline(30s);
}

void TestRunner::cleanup()
{
    // Clears the key file and niceness that keyFileReachesEveryClient and
    // clientsRunAsMuchNicerAsAsked set.
    Runner::instance().setKeyFile({});
    Runner::instance().setClientNiceness(0);
    context_.reset(); // the tests' caller goes, as a local one would at the end of the test
    // Whatever the outcome, no output file stays behind and no client runs on.
    QCOMPARE(karuFiles(), QStringList());
    // Checked only after context_ is gone. Clients whose caller went must already have left the
    // running count.
    QCOMPARE(Runner::instance().runningCount(), 0);
    // The plink processes may outlive the runner's bookkeeping for a moment, so their exit is
    // awaited for up to 10 s.
    QVERIFY(QTest::qWaitFor([] { return childProcesses("plink").isEmpty(); }, 10000));
    // The servers go only after their clients are gone.
    servers_.reset();
    // The deadline and detached password grace go back to the runner's defaults, whatever the test
    // set.
    Runner::instance().setDeadline(Runner::DefaultDeadline);
    Runner::instance().setDetachedPasswordGrace(Runner::DetachedPasswordGrace);
}

void TestRunner::cleanupTestCase()
{
    // Shutdown ends the runner for the rest of the process, so it is left to the very end.
    Runner::instance().shutdown();
    QCOMPARE(Runner::instance().passwordFolder(), QString());
    // No password folder of this process is left anywhere.
    const QString pattern = QStringLiteral("vemo-pw-%1-*").arg(::getpid());
    // Both the temp folder and the runtime folder are searched. An unset XDG_RUNTIME_DIR is
    // skipped, because QDir("") would be the working folder.
    for (const QString& base : {QDir::tempPath(), qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        if (!base.isEmpty())
            QCOMPARE(QDir(base).entryList({pattern}, QDir::Dirs), QStringList());
    }
}

void TestRunner::checksSideBySideGiveVerdicts()
{
    // The reference array layout, handed to the parser as its second argument. The good server
    // reports exactly this, so its raid reads "Clean". The failing server lacks sdb1 and reads
    // "DIRTY!!!".
    const QByteArray mdstat = "Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n";
    // Four servers in all, three normal and one in CrOutput mode, so four clients can run at once.
    auto many = servers_->startMany(3);
    FixtureServer& cr = servers_->start(FixtureOptions{.mode = FixtureMode::CrOutput});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    FixtureServer& good = *many[0];
    FixtureServer& failing = *many[1];
    FixtureServer& crInReport = *many[2];
    // Uptimes in seconds. 123456 s is 1 day plus 37056 s, that is 10 h and 1056 s, which is 17 min
    // 36 s, hence "1d,10h,17m". 3599 s falls short of an hour and gives "59m".
    good.setUptime(123456);
    good.setMdstat(mdstat);
    good.setBackupReport("0\n", QByteArray("2026-12-08 03:00\n"));
    failing.setUptime(3599);
    failing.setMdstat("Personalities : [raid1]\nmd0 : active raid1 sda1[0]\n");
    failing.setBackupReport("2\n");
    // 90061 s = 86400 + 3600 + 60 + 1, hence "1d,1h,1m". The report "monday\rhidden" must show
    // only "monday ", with nothing of what follows the carriage return.
    crInReport.setUptime(90061);
    crInReport.setBackupReport("0\n", QByteArray("monday\rhidden\n"));
    // 93456 s = 86400 + 7056, that is 1 h 57 min 36 s, so "1d,1h,57m".
    cr.setUptime(93456);

    struct Expected {
        FixtureServer* server;
        QString domain, uptime, backup, raid;
    };
    // The uptime, backup and raid texts each server must yield, with the trailing spaces the
    // parser leaves.
    const QList<Expected> expected{
        {&good, "good.example", "1d,10h,17m", "2026-12-08 03:00\n ", "Clean"},
        {&failing, "failing.example", "59m", "Time Unknown ", "DIRTY!!!"},
        {&crInReport, "cr-in-report.example", "1d,1h,1m", "monday ", "DIRTY!!!"},
        {&cr, "cr.example", "1d,1h,57m", "93456 ", "DIRTY!!!"},
    };
    QList<std::shared_ptr<Outcome>> outcomes;
    for (const Expected& e : expected)
        outcomes << run(checkLine(*e.server, e.domain));
    // All four count as running as soon as RunCommand returns, so they run side by side rather
    // than queued.
    QCOMPARE(Runner::instance().runningCount(), int(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        QCOMPARE(ended(outcomes[i]), QStringLiteral("started"));
        // The output file name comes from the domain alone, so each check's answer is read back by
        // domain.
        const OutputRead out = readOutputFile(CheckTempFileName(e.domain));
        QVERIFY2(out.hasText, qPrintable(e.domain));
        // Every check is parsed against the same reference, the good server's layout.
        const ProbeVerdicts v = parseProbeOutput(out.text, QString::fromUtf8(mdstat));
        QCOMPARE(v.status.text, QStringLiteral("Online"));
        QCOMPARE(v.uptime.text, e.uptime);
        QCOMPARE(v.backup.text, e.backup);
        QCOMPARE(v.raid.text, e.raid);
    }
}

void TestRunner::failedRunsLeaveAnEmptyFile_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("reason");
    // Each row names a way for the login to fail after plink started: the server refusing the
    // password, a host key not yet trusted, or a port nobody listens on.
    QTest::newRow("refused login") << int(FixtureMode::RefuseLogin) << true << false
                                   << "Access denied: password, no SSH agent or key file";
    QTest::newRow("untrusted host key")
        << int(FixtureMode::Normal) << false << false << "host key not yet trusted";
    QTest::newRow("closed port") << int(FixtureMode::Normal) << true << true
                                 << "Connection refused";
}

void TestRunner::failedRunsLeaveAnEmptyFile()
{
    QFETCH(int, mode);
    QFETCH(bool, trusted);
    QFETCH(bool, closed);
    QFETCH(QString, reason);

    FixtureServer& s =
        servers_->start(FixtureOptions{.mode = FixtureMode(mode), .trustHostKey = trusted});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    // closedPort() gives a port where nothing listens, for the "Connection refused" row.
    const QString port = closed ? QString::number(FixtureServers::closedPort()) : s.portText();
    auto outcome = run(RaidRecheckLine(port, s.password(), s.host()));
    // plink did start in all three cases, so the text begins "started" and the reason follows.
    QCOMPARE(ended(outcome), "started: " + reason);
    // A failed run still leaves its output file, but empty. The next check cannot take stale text
    // for an answer.
    QVERIFY(QFileInfo::exists(RaidTempFileName));
    QCOMPARE(QFileInfo(RaidTempFileName).size(), 0);
    QVERIFY(!readOutputFile(RaidTempFileName).hasText);
}

void TestRunner::hungHostEndsAtTheDeadline()
{
    FixtureServer& s = servers_->start(FixtureOptions{.mode = FixtureMode::Hung});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    // With a 1500 ms deadline the hung server is given up on after 1.5 s. The number shows up in
    // the reason.
    Runner::instance().setDeadline(1500ms);
    auto outcome = run(checkLine(s, "hung.example"));
    QCOMPARE(ended(outcome), QStringLiteral("started, timed out: timed out after 1500 ms"));
    QVERIFY(!readOutputFile(CheckTempFileName("hung.example")).hasText);
}

void TestRunner::terminateEndsOnlyOwnClients()
{
    auto held = servers_->startMany(2, FixtureOptions{.mode = FixtureMode::Held});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));

    // A process of our own named like plink, but not started by the runner.
    const QString bystanderPath = servers_->home() + "/plink-bystander";
    // A symlink to sleep under a name that begins with plink. It is ours, but not the runner's,
    // and must survive TerminateProcesses.
    QVERIFY(QFile::link("/bin/sleep", bystanderPath));
    QProcess bystander;
    bystander.start(bystanderPath, {"600"});
    QVERIFY(bystander.waitForStarted());

    // One client waits on the first server, two on the second.
    QList<std::shared_ptr<Outcome>> outcomes;
    const auto domain = [](int i) { return QStringLiteral("held%1.example").arg(i); };
    for (int i = 0; i < 3; ++i) {
        // Client 0 goes to the first server, clients 1 and 2 to the second, so releasing the first
        // server ends exactly one client.
        const FixtureServer& s = *held[i == 0 ? 0 : 1];
        outcomes << run(checkLine(s, domain(i)));
    }
    // All three clients must be held by their servers before any ending is asked for.
    QVERIFY(
        QTest::qWaitFor([&] { return held[0]->heldCount() + held[1]->heldCount() == 3; }, 20000));

    // No putty runs: nothing ends, so the first client, let go, ends on its own.
    Runner::instance().TerminateProcesses("putty");
    held[0]->release();
    QCOMPARE(ended(outcomes[0]), QStringLiteral("started"));
    QVERIFY(readOutputFile(CheckTempFileName(domain(0))).hasText);
    QCOMPARE(Runner::instance().runningCount(), 2);

    // The upper-case name still ends the two plink clients, while the bystander keeps running.
    Runner::instance().TerminateProcesses("PLINK");
    for (int i = 1; i < 3; ++i) {
        // Both stopped runs say so and leave no text behind.
        QCOMPARE(ended(outcomes[i], 20000),
                 QStringLiteral("started, stopped: stopped before it finished"));
        QVERIFY(!readOutputFile(CheckTempFileName(domain(i))).hasText);
    }
    QCOMPARE(bystander.state(), QProcess::Running);
    QCOMPARE(childProcesses("plink-bystander").size(), 1);
    bystander.kill();
    QVERIFY(bystander.waitForFinished());
}

void TestRunner::passwordNeverOnACommandLineNorInAFile()
{
    // A password with a space, a non-ASCII letter and shell quoting characters. Any mangling on
    // its way would break the login.
    const QString password = QString::fromUtf8("Pw-7f3a k\xc3\xa4;$(x)`y`'\"");
    FixtureServer& s =
        servers_->start(FixtureOptions{.mode = FixtureMode::Held, .password = password});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    // Where a password file could appear, and the working folder.
    QStringList folders{runtimeDir_.path(), QDir::currentPath()};
    if (!Runner::instance().passwordFolder().isEmpty())
        folders << Runner::instance().passwordFolder();
    // Non-blocking, so the read loop below stops once the queue is empty instead of waiting.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QHash<int, QString> watched;
    for (const QString& folder : folders)
        watched.insert(::inotify_add_watch(watch, QFile::encodeName(folder).constData(),
                                           IN_CREATE | IN_MOVED_TO),
                       folder);
    // A failed inotify_add_watch returns -1 and would show up as that key.
    QVERIFY(!watched.contains(-1));

    auto check = run(ServerCheckLine(s.portText(), password, s.host(), "pw.example"));
    auto raid = run(RaidRecheckLine(s.portText(), password, s.host()));
    // Both clients are held at the server, so their /proc entries can be read while they live.
    QVERIFY(QTest::qWaitFor([&] { return s.heldCount() == 2; }, 20000));
    const QList<qint64> clients = childProcesses("plink");
    QCOMPARE(clients.size(), 2);
    for (qint64 pid : clients) {
        // /proc/<pid>/cmdline holds the arguments separated by NUL bytes. Neither the whole
        // password nor its first part may appear there or in the environment.
        const QByteArray raw = procEntry(pid, "cmdline");
        QVERIFY(!raw.isEmpty());
        QVERIFY(!raw.contains(password.toUtf8()));
        QVERIFY(!raw.contains("Pw-7f3a"));
        QVERIFY(!procEntry(pid, "environ").contains("Pw-7f3a"));
        const QStringList args = commandLineOf(pid);
        // Seven words: the program, -P and the port, -pwfile and its path, user@host, and the
        // remote command.
        QCOMPARE(args.size(), 7);
        QCOMPARE(args.mid(1, 3), (QStringList{"-P", s.portText(), "-pwfile"}));
        QCOMPARE(args[5], QStringLiteral("root@127.0.0.1"));
        QVERIFY(args[6] == ProbeCommand || args[6] == RaidCommand);
        // The password comes through a pipe the client inherited.
        QVERIFY2(args[4].startsWith("/dev/fd/"), qPrintable(args[4]));
        // For "/dev/fd/5", mid(8) gives "5". The client's /proc fd link then has to name a pipe,
        // not a file on disk.
        const QString fd = QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(args[4].mid(8));
        QVERIFY2(QFile::symLinkTarget(fd).contains("pipe:["), qPrintable(fd));
    }
    s.release();
    QCOMPARE(ended(check), QStringLiteral("started"));
    QCOMPARE(ended(raid), QStringLiteral("started"));
    // The password arrived whole: the login worked.
    QVERIFY(readOutputFile(CheckTempFileName("pw.example")).hasText);
    // The raid recheck output begins with the server's mdstat text, which proves the login
    // succeeded.
    QVERIFY(readOutputFile(RaidTempFileName).text.startsWith("Personalities"));

    QStringList created;
    // The buffer is aligned for inotify_event, because the events are read in place from it.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            // An event names a file relative to its watch; the wd maps back to the watched folder.
            created << watched.value(event->wd) + '/' + QFile::decodeName(event->name);
            // Each record is the fixed header plus len bytes of padded name.
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    // The run's quiet folder, made on the first client's start, holds the
    // two links and nothing else.
    const QString quiet = ClientEnvironment::quietFolder();
    // The quiet folder appears at most once among the created entries. When it does, it may hold
    // only the two links ls and ps.
    if (created.removeAll(quiet) == 1)
        QCOMPARE(QDir(quiet).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                       QDir::System),
                 (QStringList{"ls", "ps"}));
    created.sort();
    // Only the two output files were created, the raid one and the check one. No password file
    // appeared in any watched folder.
    QCOMPARE(created, (QStringList{QDir::currentPath() + "/~karu2.tmp",
                                   QDir::currentPath() + "/~karu~pw.example.tmp"}));
}

void TestRunner::hostileValuesReachTheClientWhole()
{
    const QString marks = servers_->home() + "/marks";
    QVERIFY(QDir().mkpath(marks));
    // Each piece would touch a mark file named by tag and letter if a shell ever interpreted it,
    // for example marks/pwa or marks/porte. An empty marks folder at the end proves none ran.
    const auto hostile = [&](const QString& tag) {
        return QStringLiteral(" ;touch %1/%2a&&touch %1/%2b|touch %1/%2c&touch %1/%2d "
                              "$(touch %1/%2e)`touch %1/%2f`'\"")
            .arg(marks, tag);
    };
    const QString password = "pw" + hostile("pw");
    // Relative marks: a shell would make them in the working folder.
    const QString domain = "dom ;touch m1&&touch m2|touch m3&touch m4 $(touch m5)`touch m6`'\"";
    // The hostile domain passes the file-name check, so it really reaches the client and the
    // output file name.
    QVERIFY(!domainFileNameProblem(domain));
    FixtureServer& s =
        servers_->start(FixtureOptions{.mode = FixtureMode::Held, .password = password});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    // plink reads the number at the start of the port; the rest must not run.
    const QString port = s.portText() + hostile("port");

    auto outcome = run(ServerCheckLine(port, password, s.host(), domain));
    QVERIFY(QTest::qWaitFor([&] { return s.heldCount() == 1; }, 20000));
    const QList<qint64> clients = childProcesses("plink");
    QCOMPARE(clients.size(), 1);
    const QStringList args = commandLineOf(clients.first());
    QCOMPARE(args.size(), 7);
    // Each value is exactly one argument, unsplit. The pipe path at index 4 is taken from what the
    // client got.
    QCOMPARE(args.mid(1),
             (QStringList{"-P", port, "-pwfile", args[4], "root@127.0.0.1", ProbeCommand}));
    s.release();
    QCOMPARE(ended(outcome), QStringLiteral("started"));
    // The file with the hostile domain in its name exists, so the name passed through unchanged.
    QVERIFY(QFileInfo::exists(CheckTempFileName(domain)));
    const OutputRead out = readOutputFile(CheckTempFileName(domain));
    QVERIFY(out.hasText);
    QCOMPARE(parseProbeOutput(out.text, QString()).uptime.text, QStringLiteral("1d,1h,57m"));
    QCOMPARE(QDir(marks).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // After readOutputFile the working folder holds nothing, so none of the relative marks m1 to
    // m6 was made there.
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestRunner::hostileHostIsOneArgument()
{
    // A hostile host name would be looked up in the DNS by the real plink, so
    // a recording stand-in takes its place on PATH.
    QVERIFY(servers_->sandbox().addRecorder("plink"));
    // Only the recorder is on PATH, so no real name lookup happens.
    servers_->sandbox().setPath(Sandbox::Path::StandInsOnly);

    const QString host = "h $(touch x)`touch y`;touch z|w&v'\"";
    // Port 22 and password "pw 1" only need to reach the recorder, which connects nowhere.
    auto outcome = run(RaidRecheckLine("22", "pw 1", host));
    QCOMPARE(ended(outcome), QStringLiteral("started"));
    const QList<StandInCall> calls = servers_->sandbox().calls("plink");
    QCOMPARE(calls.size(), 1);
    const QStringList args = calls[0].args;
    QCOMPARE(args,
             (QStringList{"-P", "22", "-pwfile", args.value(3), "root@" + host, RaidCommand}));
    QVERIFY2(args[3].startsWith("/dev/fd/"), qPrintable(args[3]));
    // The recorder read the password from the pipe: the stored text plus one line feed.
    QCOMPARE(calls[0].password, QStringLiteral("pw 1\n"));
    // The recorder wrote nothing, so the raid output file is the only entry and it is empty.
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{RaidTempFileName});
    QVERIFY(!readOutputFile(RaidTempFileName).hasText);
}

void TestRunner::missingProgramsAreReported()
{
    // PATH holds only the sandbox folder, which has no programs yet.
    servers_->sandbox().setPath(Sandbox::Path::StandInsOnly); // nothing there
    // What an earlier run of the program left behind when it was killed must
    // not pass for this run's answer.
    QFile stale(CheckTempFileName("missing.example"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // Stale content that would parse as a check answer.
    QVERIFY(stale.write("93456\n0\nmonday\n") > 0);
    stale.close();
    auto outcome = run(ServerCheckLine("22", "pw", "127.0.0.1", "missing.example"));
    QVERIFY(!outcome->called); // never from inside RunCommand
    QCOMPARE(ended(outcome), QStringLiteral("not started: plink not found"));
    QVERIFY(!readOutputFile(CheckTempFileName("missing.example")).hasText);

    QString reason;
    // A detached interactive login needs putty itself, which is missing too.
    QVERIFY(
        !Runner::instance().startDetached(InteractiveLoginLine("22", "pw", "127.0.0.1"), &reason));
    QCOMPARE(reason, QStringLiteral("putty not found"));

    // With plink there but no terminal, the console client does not start
    // either: not even its password file is written.
    QVERIFY(servers_->sandbox().addRecorder("plink"));
    // Snapshot of the password files, so only files added by the next call are counted.
    const QStringList before = passwordFiles();
    QVERIFY(
        !Runner::instance().startDetached(VerificationLine("22", "pw", "h", "h.example"), &reason));
    QVERIFY2(reason.contains("terminal"), qPrintable(reason));
    QCOMPARE(passwordFilesSince(before), QStringList());
}

void TestRunner::refusedLines_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reasonPart");
    // Each row breaks one rule: a path separator, a name that cannot be a file, a control
    // character in the domain, or a line break in the password. Each must be refused before any
    // client starts.
    QTest::newRow("domain climbs out") << "/../../escaped"
                                       << "pw"
                                       << "path separator";
    QTest::newRow("domain is dot dot") << ".."
                                       << "pw"
                                       << "cannot name a file";
    QTest::newRow("domain holds a line feed") << "a\nb"
                                              << "pw"
                                              << "control character";
    QTest::newRow("password holds a line feed") << "ok.example"
                                                << "a\nb"
                                                << "line break";
}

void TestRunner::refusedLines()
{
    QFETCH(QString, domain);
    QFETCH(QString, password);
    QFETCH(QString, reasonPart);
    FixtureServer& s = servers_->start();
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    QVERIFY(QDir().mkpath("~karu~")); // would let "~karu~/../x" reach the parent folder

    // RunCommand returns without calling done. The refusal arrives later as "not started" with the
    // reason.
    auto outcome = run(ServerCheckLine(s.portText(), password, s.host(), domain));
    QVERIFY(!outcome->called);
    // Nothing was started for the refused line.
    QCOMPARE(Runner::instance().runningCount(), 0);
    const QString end = ended(outcome);
    QVERIFY2(end.startsWith("not started: ") && end.contains(reasonPart), qPrintable(end));
    // Nothing is read for the refused domain, even the one with a separator.
    QVERIFY(!readOutputFile(CheckTempFileName(domain)).hasText);
    // Removes the folder made above, so the emptiness check sees no leftover.
    QVERIFY(QDir().rmdir("~karu~"));
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The parent folder must hold nothing named like the escaping domain.
    QCOMPARE(QDir("..").entryList({"*escaped*"}), QStringList());
}

void TestRunner::readOnlyFolderNamesTheCause()
{
    // Set only when this test re-runs itself as another user; then it names the folder to use.
    QString folder = qEnvironmentVariable("VEMO_READ_ONLY_FOLDER");
    // Mode 0555: read and enter for all, write for nobody.
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // Root may write into any folder, so the read-only case can only be seen as another user.
    if (::getuid() == 0 && folder.isEmpty()) {
        // Root writes anywhere: this test runs again as a user who may not write there.
        ThrowawayUser user;
        QVERIFY2(user.ok(), qPrintable(user.error()));
        QTemporaryDir target, programDir;
        QVERIFY(target.isValid() && programDir.isValid());
        // 0755 with root as owner: the throwaway user may enter but not write, and root can still
        // remove the folder afterwards.
        QVERIFY(QFile::setPermissions(target.path(), readOnly | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(programDir.path(), readOnly | QFile::WriteOwner));
        // The build folder may be closed to that user: run a copy.
        const QString program = programDir.filePath("test_probe_runner");
        // A copy in a folder that user may read, since the build folder may be closed to them.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEMO_READ_ONLY_FOLDER", target.path());
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(target.path());
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Only this test function runs in the child, in the read-only folder as its working
        // folder.
        child.start("setpriv", user.runAs(program, {"readOnlyFolderNamesTheCause"}));
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        // The exit code alone is not enough: the PASS line proves this test ran in the child and
        // passed.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                     output.contains("PASS   : TestRunner::readOnlyFolderNamesTheCause()"),
                 output.constData());
        // The child created nothing in the folder.
        QCOMPARE(
            QDir(target.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList());
        return;
    }
    QTemporaryDir own;
    if (folder.isEmpty()) { // a user who is not root may not write into a folder of mode 0555
        QVERIFY(own.isValid() && QFile::setPermissions(own.path(), readOnly));
        folder = own.path();
    }
    // The old working folder is restored before any QCOMPARE. A failing comparison returns at once
    // and would otherwise leave the process in the read-only folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder));
    // The folder in the notice is the resolved current path, as QDir reports it.
    const QString expectedNotice =
        QStringLiteral("The servers cannot be checked, because the checks' temp files cannot be "
                       "created in the folder \"%1\" (Permission denied).")
            .arg(QDir::currentPath());
    const QString notice = outputFolderProblem();
    auto outcome = run(
        ServerCheckLine(QString::number(FixtureServers::closedPort()), "pw", "127.0.0.1", "ro.x"));
    const QString end = ended(outcome);
    const QString expectedReason =
        QStringLiteral("cannot create the temp file \"~karu~ro.x.tmp\" in %1: Permission denied")
            .arg(QDir::currentPath());
    QVERIFY(QDir::setCurrent(previous));
    // Gives the owner write back, so QTemporaryDir can remove its folder.
    if (!own.path().isEmpty())
        QFile::setPermissions(own.path(), readOnly | QFile::WriteOwner);
    QCOMPARE(notice, expectedNotice);
    QCOMPARE(end, "not started: " + expectedReason);
}

void TestRunner::callerGoneEndsItsClient()
{
    FixtureServer& s = servers_->start(FixtureOptions{.mode = FixtureMode::Held});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    auto context = std::make_unique<QObject>();
    // This client's caller is a local object, not context_.
    auto outcome = run(checkLine(s, "gone.example"), context.get());
    QVERIFY(QTest::qWaitFor([] { return childProcesses("plink").size() == 1; }, 20000));
    // The caller goes while plink is still held at the server.
    context.reset();
    QVERIFY(QTest::qWaitFor([] { return Runner::instance().runningCount() == 0; }, 20000));
    // Nobody reads the output any more, so it is cleared away, and done stays silent.
    QVERIFY(QTest::qWaitFor([] { return karuFiles().isEmpty(); }, 5000));
    // Only once every earlier posted call has run does the missing done call prove that done stays
    // silent.
    QVERIFY(postedCallsDelivered());
    QVERIFY(!outcome->called);
}

void TestRunner::detachedStarts()
{
    Sandbox& box = servers_->sandbox();
    // Recorders stand in for putty, plink and xterm; with StandInsOnly nothing real runs.
    for (const char* name : {"putty", "plink", "xterm"})
        QVERIFY(box.addRecorder(name));
    box.setPath(Sandbox::Path::StandInsOnly);

    // putty shows its own window; its password file stays while it starts.
    QString reason;
    // The host "h;x" reaches putty as one argument, "root@h;x".
    QVERIFY(Runner::instance().startDetached(InteractiveLoginLine("2222", "pw 2", "h;x"), &reason));
    QVERIFY(box.waitForCalls("putty"));
    StandInCall call = box.calls("putty")[0];
    // Five words: -P, the port, -pwfile, the file path and user@host. The path itself is not
    // fixed.
    QCOMPARE(call.args.size(), 5);
    QCOMPARE(call.args.mid(0, 3), (QStringList{"-P", "2222", "-pwfile"}));
    QCOMPARE(call.args[4], QStringLiteral("root@h;x"));
    QCOMPARE(call.password, QStringLiteral("pw 2\n"));

    // The console client goes into a terminal window: xterm when there is no
    // x-terminal-emulator, the desktop's choice when there is one.
    QVERIFY(Runner::instance().startDetached(VerificationLine("2222", "pw 3", "h", "h.example"),
                                             &reason));
    QVERIFY(box.waitForCalls("xterm"));
    call = box.calls("xterm")[0];
    // With no x-terminal-emulator on PATH, xterm is used. Its arguments are a title, -e and then
    // the plink command line, which ends with the verification command.
    QCOMPARE(call.args.size(), 12);
    QCOMPARE(call.args.mid(0, 4),
             (QStringList{"-T", "Server verification: h.example", "-e", box.bin() + "/plink"}));
    QCOMPARE(call.args[11], VerificationCommand);
    QCOMPARE(call.password, QStringLiteral("pw 3\n"));

    // Once x-terminal-emulator exists it is chosen over xterm. The plink command still follows -e
    // at positions 2 and 3.
    QVERIFY(box.addRecorder("x-terminal-emulator"));
    QVERIFY(Runner::instance().startDetached(VerificationLine("2222", "pw 4", "h", "h.example"),
                                             &reason));
    QVERIFY(box.waitForCalls("x-terminal-emulator"));
    call = box.calls("x-terminal-emulator")[0];
    QCOMPARE(call.args.mid(2, 2), (QStringList{"-e", box.bin() + "/plink"}));
    QCOMPARE(call.password, QStringLiteral("pw 4\n"));

    // The password files go after the grace, read or not.
    Runner::instance().setDetachedPasswordGrace(0ms);
    const QStringList before = passwordFiles();
    QVERIFY(Runner::instance().startDetached(InteractiveLoginLine("2222", "pw 5", "h"), &reason));
    // Exactly one file was added by this start, and it must disappear.
    const QStringList added = passwordFilesSince(before);
    QCOMPARE(added.size(), 1);
    QVERIFY(QTest::qWaitFor([&] { return !passwordFiles().contains(added[0]); }, 10000));
    QVERIFY(box.waitForCalls("putty", 2));
}

// The key file goes to the login, the verification terminal and the waited
// clients alike; with no password stored, no password file is made.
void TestRunner::keyFileReachesEveryClient()
{
    Sandbox& box = servers_->sandbox();
    for (const char* name : {"putty", "plink", "x-terminal-emulator"})
        QVERIFY(box.addRecorder(name));
    box.setPath(Sandbox::Path::StandInsOnly);
    // A key file replaces the password. Every client gets "-i" and the key path instead of
    // -pwfile.
    Runner::instance().setKeyFile("/keys/root.ppk");
    const QStringList keyed{"-P", "22", "-i", "/keys/root.ppk", "root@h"};
    const QStringList before = passwordFiles();

    // The empty password means no password is stored, so no password file is made.
    QVERIFY(Runner::instance().startDetached(InteractiveLoginLine("22", "", "h")));
    QVERIFY(box.waitForCalls("putty"));
    QCOMPARE(box.calls("putty")[0].args, keyed);
    QVERIFY(Runner::instance().startDetached(VerificationLine("22", "", "h", "h.example")));
    QVERIFY(box.waitForCalls("x-terminal-emulator"));
    const QStringList verification =
        QStringList{"-P", "22", "-i", "/keys/root.ppk"} +
        QStringList{"-no-antispoof", "-sanitise-stderr", "root@h", VerificationCommand};
    const QStringList inTerminal = box.calls("x-terminal-emulator")[0].args;
    // The terminal's argument list ends with the keyed plink line and the verification options.
    QCOMPARE(inTerminal.mid(inTerminal.size() - verification.size()), verification);
    QVERIFY(!inTerminal.contains("-pwfile"));
    QCOMPARE(passwordFilesSince(before), QStringList());

    auto raid = run(RaidRecheckLine("22", "", "h"));
    QCOMPARE(ended(raid), QStringLiteral("started"));
    // The waited client gets the same keyed words plus the raid command.
    QCOMPARE(box.calls("plink").value(0).args, keyed + QStringList{RaidCommand});
    // No password was piped to the recorder.
    QVERIFY(!box.calls("plink").value(0).password.has_value());
    // The recorder writes no output, so the raid file is empty.
    QVERIFY(!readOutputFile(RaidTempFileName).hasText);
}

// plink runs "ps -axu" and "ls -al /tmp" through sh for entropy at every
// start; for the checks both lead to true, and the rest of PATH stays.
void TestRunner::clientsSkipTheHeavyEntropyCommands()
{
    Sandbox& box = servers_->sandbox();
    QFile plink(box.bin() + "/plink");
    QVERIFY(plink.open(QIODevice::WriteOnly));
    plink.write("#!/bin/sh\nsh -c 'ps -axu 2>/dev/null' | wc -c\nsh -c 'ls -al /tmp' | wc -c\n");
    plink.close();
    QVERIFY(plink.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    // StandInsFirst keeps the rest of PATH behind the sandbox, so sh and wc are found.
    box.setPath(Sandbox::Path::StandInsFirst);

    auto raid = run(RaidRecheckLine("22", "pw", "h"));
    QCOMPARE(ended(raid), QStringLiteral("started"));
    const OutputRead out = readOutputFile(RaidTempFileName);
    QCOMPARE(out.text.split('\n', Qt::SkipEmptyParts), (QStringList{"0", "0"}));
}

void TestRunner::clientsRunAsMuchNicerAsAsked()
{
    Sandbox& box = servers_->sandbox();
    QFile plink(box.bin() + "/plink");
    QVERIFY(plink.open(QIODevice::WriteOnly));
    plink.write("#!/bin/sh\nnice\n");
    plink.close();
    QVERIFY(plink.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    box.setPath(Sandbox::Path::StandInsFirst);

    // getpriority can return -1 as a valid value, so errno is cleared and checked to tell success
    // from failure.
    errno = 0;
    const int ours = getpriority(PRIO_PROCESS, 0);
    QCOMPARE(errno, 0);
    for (const int steps : {0, 10}) {
        Runner::instance().setClientNiceness(steps);
        auto raid = run(RaidRecheckLine("22", "pw", "h"));
        QCOMPARE(ended(raid), QStringLiteral("started"));
        // The client runs at our niceness plus the steps. At niceness 0, setting 10 gives "10",
        // and setting 0 leaves it unchanged.
        QCOMPARE(readOutputFile(RaidTempFileName).text.trimmed(), QString::number(ours + steps));
    }
}

void TestRunner::terminalKeepsTheHostKeyFolder()
{
    Sandbox& box = servers_->sandbox();
    QVERIFY(box.addRecorder("plink") && box.addTerminal("xterm"));
    QVERIFY(QFile::link(QStandardPaths::findExecutable("env"), box.bin() + "/env"));
    box.setPath(Sandbox::Path::StandInsOnly);

    // The verification client trusts and stores host keys where the checks look.
    QString reason;
    QVERIFY2(Runner::instance().startDetached(VerificationLine("2222", "pw 5", "h", "h.example"),
                                              &reason),
             qPrintable(reason));
    QVERIFY(box.waitForCalls("plink"));
    const StandInCall call = box.calls("plink")[0];
    // plink saw the same PuTTY folder the checks use, so a key it accepts is found by them later.
    QCOMPARE(call.puttyDir, box.puttyDir());
    // Eight words, ending in the verification command.
    QCOMPARE(call.args.size(), 8);
    QCOMPARE(call.args[7], VerificationCommand);
    QCOMPARE(call.password, QStringLiteral("pw 5\n"));
}

void TestRunner::verificationTerminalHoldsOnlyOnFailure_data()
{
    // The holder must close by itself after a verified login and wait for Enter after a refused
    // one.
    QTest::addColumn<int>("mode");
    QTest::newRow("verified") << int(FixtureMode::Normal);
    QTest::newRow("refused login") << int(FixtureMode::RefuseLogin);
}

void TestRunner::verificationTerminalHoldsOnlyOnFailure()
{
    QFETCH(int, mode);
    FixtureServer& s = servers_->start(FixtureOptions{.mode = FixtureMode(mode)});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    // A recording terminal, the real plink and our holder program on PATH.
    Sandbox& box = servers_->sandbox();
    const QString bin = box.bin();
    QVERIFY(box.addRecorder("xterm"));
    // The real plink and the holder program are linked into the sandbox, so the terminal line
    // names sandbox paths.
    QVERIFY(QFile::link(QStandardPaths::findExecutable("plink"), bin + "/plink"));
    QVERIFY(QFile::link(VEMO_VERIFY_EXECUTABLE, bin + "/vemo-verify"));
    box.setPath(Sandbox::Path::StandInsOnly);
    // A long grace keeps the password file alive while the test itself runs the terminal's command
    // afterwards.
    Runner::instance().setDetachedPasswordGrace(120s);

    QString reason;
    QVERIFY2(Runner::instance().startDetached(
                 VerificationLine(s.portText(), s.password(), s.host(), "verify.example"), &reason),
             qPrintable(reason));
    QVERIFY(box.waitForCalls("xterm"));
    const QStringList args = box.calls("xterm")[0].args;
    const QString where = "127.0.0.1:" + s.portText();
    // The first nine words: the title, -e, the holder with the address and the answer deadline,
    // and then the plink path it runs.
    QCOMPARE(args.mid(0, 9),
             (QStringList{"-T", "Server verification: verify.example", "-e", bin + "/vemo-verify",
                          "--connecting", where, "--deadline",
                          QString::number(VerificationAnswerSeconds), bin + "/plink"}));
    // The plink arguments follow. Index 12 is the -pwfile path (9 + 3), taken from the list
    // itself.
    QCOMPARE(args.mid(9),
             (QStringList{"-P", s.portText(), "-pwfile", args.value(12), "-no-antispoof",
                          "-sanitise-stderr", "root@127.0.0.1", VerificationCommand}));

    // What the terminal runs, with this test at its keyboard.
    QProcess terminal;
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    // The holder runs with the terminal's own arguments, as if the terminal had started it.
    terminal.start(args[3], args.mid(4));
    QVERIFY(terminal.waitForStarted());
    QByteArray shown;
    if (FixtureMode(mode) == FixtureMode::Normal) {
        // It closes by itself; nobody presses Enter.
        QVERIFY(terminal.waitForFinished(30000));
        shown = terminal.readAll();
        QCOMPARE(terminal.exitCode(), 0);
        // The holder first prints the address it connects to, then plink's result, with no failure
        // text.
        QVERIFY2(shown.startsWith("Connecting to " + where.toLatin1() + " ...\n") &&
                     shown.contains("Server Verified!") && !shown.contains("failed"),
                 shown.constData());
        return;
    }
    // Output is gathered until the prompt appears or the holder exits, whichever comes first.
    QVERIFY(QTest::qWaitFor(
        [&] {
            shown += terminal.readAll();
            return shown.contains("Press Enter") || terminal.state() == QProcess::NotRunning;
        },
        30000));
    QVERIFY2(shown.contains("Access denied") &&
                 shown.contains("\nThe verification failed (plink exited with code 1). Press "
                                "Enter to close this window.\n"),
             shown.constData());
    // It waits for the keyboard: in read(2) on its standard input.
    const QByteArray readingInput = QByteArray::number(SYS_read) + " 0x0 ";
    QVERIFY(QTest::qWaitFor(
        [&] { return procEntry(terminal.processId(), "syscall").startsWith(readingInput); },
        10000));
    // The holder is still running while it waits, so it did not close on its own.
    QCOMPARE(terminal.state(), QProcess::Running);
    terminal.write("\n");
    QVERIFY(terminal.waitForFinished(10000));
    // After Enter the holder exits with plink's code, 1.
    QCOMPARE(terminal.exitCode(), 1);
}

void TestRunner::shutdownEndsClientsAndClearsUp()
{
    FixtureServer& s = servers_->start(FixtureOptions{.mode = FixtureMode::Held});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    // Two waited clients, both held at the server so they are still running at shutdown.
    auto check = run(checkLine(s, "quit.example"));
    auto raid = run(RaidRecheckLine(s.portText(), s.password(), s.host()));
    // A detached client started too: its password file stays past the shutdown's time.
    QVERIFY(servers_->sandbox().addRecorder("putty"));
    // A recording putty goes first on PATH, while the real plink stays reachable for the waited
    // clients.
    servers_->sandbox().setPath(Sandbox::Path::StandInsFirst);
    Runner::instance().setDetachedPasswordGrace(120s);
    QVERIFY(Runner::instance().startDetached(InteractiveLoginLine("22", "pw", "h")));
    QVERIFY(servers_->sandbox().waitForCalls("putty"));
    QVERIFY(QTest::qWaitFor([] { return childProcesses("plink").size() == 2; }, 20000));
    const QString folder = Runner::instance().passwordFolder();
    // The password folder exists and holds the detached client's file, kept alive by the 120 s
    // grace.
    QVERIFY(!folder.isEmpty() && !passwordFiles().isEmpty());
    QVERIFY(QFileInfo::exists(CheckTempFileName("quit.example")));

    // shutdown() returns only when everything is ended and cleared. Each check that follows holds
    // right after it, without waiting.
    Runner::instance().shutdown();
    QCOMPARE(Runner::instance().runningCount(), 0);
    QCOMPARE(childProcesses("plink"), QList<qint64>());
    // The password folder is gone despite the remaining grace.
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(karuFiles(), QStringList());
    // Only after every posted call has run do the silent done calls prove that shutdown reports
    // nothing.
    QVERIFY(postedCallsDelivered());
    QVERIFY(!check->called);
    QVERIFY(!raid->called);
}

void TestRunner::shutdownGivesClientsOneGrace()
{
    // Clients that ignore SIGTERM: each is killed after the grace, and the
    // grace is one for them all, not one after another's.
    constexpr int Clients = 4;
    Sandbox& box = servers_->sandbox();
    QFile stubborn(box.bin() + "/plink");
    QVERIFY(stubborn.open(QIODevice::WriteOnly));
    // The script ignores SIGTERM and then execs sleep. The ignored signal stays ignored across
    // exec, so the sleep processes are the clients and only a kill ends them.
    stubborn.write("#!/bin/sh\ntrap '' TERM\nexec /bin/sleep 60\n");
    stubborn.close();
    QVERIFY(stubborn.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    box.setPath(Sandbox::Path::StandInsOnly);
    for (int i = 0; i < Clients; ++i)
        run(ServerCheckLine("22", "pw", "127.0.0.1", QStringLiteral("s%1.example").arg(i)));
    QVERIFY(QTest::qWaitFor([] { return childProcesses("sleep").size() == Clients; }, 20000));

    QElapsedTimer clock;
    clock.start();
    Runner::instance().shutdown();
    // Every sleep process is gone by the time shutdown() returns.
    QCOMPARE(childProcesses("sleep"), QList<qint64>());
    // One grace of 3 s, against 12 s for a grace per client.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
}

void TestRunner::clientsEndWhileStillStarting()
{
    // Clients start on the runner's own thread and come back to it later: an
    // end asked for in between still ends them, and nothing is left behind.
    FixtureServer& s = servers_->start(FixtureOptions{.mode = FixtureMode::Held});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    auto stopped = run(checkLine(s, "early.example"));
    // The end is asked for right after RunCommand returns, while the client may still be starting.
    // It must still be stopped and reported.
    Runner::instance().TerminateProcesses("plink");
    // The reason is the runner's fixed stopped text.
    QCOMPARE(ended(stopped), "started, stopped: " + Runner::StoppedReason);
    QVERIFY(!readOutputFile(CheckTempFileName("early.example")).hasText);

    auto quit = run(checkLine(s, "late.example"));
    // shutdown() right after a start: the starting client is ended, its done never comes and its
    // output file is cleared.
    Runner::instance().shutdown();
    QCOMPARE(Runner::instance().runningCount(), 0);
    QCOMPARE(childProcesses("plink"), QList<qint64>());
    QVERIFY(postedCallsDelivered());
    QVERIFY(!quit->called);
    QCOMPARE(karuFiles(), QStringList());
}

void TestRunner::schedulerCountsOnlyItsOwnClients()
{
    FixtureServer& s = servers_->start(FixtureOptions{.mode = FixtureMode::Held});
    QVERIFY2(servers_->ok(), qPrintable(servers_->error()));
    // Two clients of another caller in the program.
    const auto others =
        QList{run(checkLine(s, "other1.example")), run(checkLine(s, "other2.example"))};
    QVERIFY(QTest::qWaitFor([&] { return s.heldCount() == 2; }, 20000));

    // The scheduler's checks live below owner; one client at once.
    QObject owner;
    int ownEnded = 0;
    // Two checks, at most one at a time. Each check gets its own context object below owner, which
    // is how runningPids(&owner) tells them from the others.
    auto* scheduler = new CheckScheduler(
        2, Admission::atMost(1),
        [&](int index) {
            auto* check = new QObject(&owner);
            Runner::instance().RunCommand(checkLine(s, QStringLiteral("own%1.example").arg(index)),
                                          check, [&ownEnded, check](const RunResult&) {
                                              ++ownEnded;
                                              // deleteLater, because the context must not be
                                              // deleted from inside its own done call.
                                              check->deleteLater();
                                          });
        },
        &owner);
    scheduler->begin();
    scheduler->began();
    // The others' clients take none of its places...
    QVERIFY(QTest::qWaitFor([&] { return s.heldCount() == 3; }, 20000));
    QVERIFY(
        QTest::qWaitFor([&] { return Runner::instance().runningPids(&owner).size() == 1; }, 20000));
    // Without an owner, runningPids counts every client of the runner.
    QCOMPARE(Runner::instance().runningPids().size(), 3);
    // ...its own takes its one place: the second check waits.
    QCOMPARE(scheduler->queued(), 1);
    QCOMPARE(scheduler->room(), 0);

    // Releasing the server lets the others and the first own check finish.
    s.release();
    for (const auto& other : others)
        QCOMPARE(ended(other), QStringLiteral("started"));
    QVERIFY(QTest::qWaitFor([&] { return ownEnded == 1; }, 20000));
    // began and ended are called by hand around each own client's done call. queued, room and
    // running are read between these calls.
    scheduler->ended();
    QCOMPARE(scheduler->queued(), 0);
    scheduler->began();
    QVERIFY(QTest::qWaitFor([&] { return ownEnded == 2; }, 20000));
    scheduler->ended();
    QCOMPARE(scheduler->running(), 0);
    // All four checks, the others' and the scheduler's, left text in their output files.
    for (const QString domain :
         {"other1.example", "other2.example", "own0.example", "own1.example"})
        QVERIFY2(readOutputFile(CheckTempFileName(domain)).hasText, qPrintable(domain));
}

// A Qt Test main with a QCoreApplication and no GUI, so the tests run headless.
QTEST_GUILESS_MAIN(TestRunner)
#include "TestRunner.moc"
