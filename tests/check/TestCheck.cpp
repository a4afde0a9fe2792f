// vemo-check, the real executable, against fixture SSH servers on 127.0.0.1:
// one mixed set of servers in each format with its exit status, Prometheus's
// own promtool and node_exporter reading the exposition, and the servers
// files it must refuse without touching them.
#include "common/Module.h"
#include "gui/monitor/MonitorTestKit.h"
#include "monitor/Main.h"
#include "monitor/MonitorAlerts.h"
#include "monitor/ServerMemory.h"
#include "probe/Runner.h"
#include "store/Servers.h"
#include "support/FixtureServers.h"
#include "support/OpenSshServer.h"
#include "support/Processes.h"
#include "support/SampleMdstat.h"
#include "support/ServerRecords.h"
#include "support/ThrowawayUser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>

namespace
{

// The path to the built vemo-check binary, fixed at build time; initTestCase checks that it is
// executable before any case runs.
const QString VemoCheck = QStringLiteral(VEMO_CHECK_EXECUTABLE);
// Two minutes per run, long enough for a full cycle over every fixture, including the silent host
// whose client is ended after 48 s.
constexpr int RunTimeoutMs = 120000;

// A domain that no file name, plugin line or label may break.
const QString OddDomain = QStringLiteral("odd\"\\\nname");

// exitCode stays -1 when the run timed out or crashed, so a comparison with any real status fails.
struct Ran {
    int exitCode = -1;
    QByteArray out, err;
};

// vemo-check with arguments, as root or as the given user.
Ran runCheck(const QStringList& arguments, const ThrowawayUser* user = nullptr)
{
    // With a user, setpriv starts vemo-check from the argument list that ThrowawayUser::runAs
    // builds; without one, vemo-check runs as the test process's own user.
    QProcess process;
    if (user)
        process.start("setpriv", user->runAs(VemoCheck, arguments));
    else
        process.start(VemoCheck, arguments);
    Ran ran;
    // On a timeout the process is killed and reaped, and an empty Ran with exit code -1 is
    // returned.
    if (!process.waitForFinished(RunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    // An abnormal exit is reported as -1, because exitCode has no meaning after a crash.
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

// A file's bytes and modification time, to show it was left as it was.
struct FileState {
    // The defaulted equality compares the bytes and the modification time together, so a rewrite
    // with the same bytes still counts as a change.
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileState&) const = default;
};

// A missing file gives empty bytes and an invalid time, and two reads of the same missing file
// compare equal; the "missing" row of refusesServersFile depends on that.
FileState fileState(const QString& name)
{
    QFile file(name);
    FileState state;
    if (file.open(QIODevice::ReadOnly))
        state.bytes = file.readAll();
    state.modified = QFileInfo(name).lastModified();
    return state;
}

// Truncates a file that is already there; true only when every byte was written.
bool writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The unique_ptr deletes the reply on return, whether or not it finished. A reply that takes
// longer than 10 s or reports an error gives empty bytes, and the polling callers read that as
// "not yet".
QByteArray httpGet(QNetworkAccessManager& network, const QUrl& url)
{
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000) ||
        reply->error() != QNetworkReply::NoError)
        return {};
    return reply->readAll();
}

// A server program of the test's own, ended with its QProcess.
struct Daemon {
    QProcess process;
    // terminate is tried first for a clean exit and kill after 10 s, so a case that fails early
    // still leaves no daemon running.
    ~Daemon()
    {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// A node_exporter on 127.0.0.1 serving the textfiles of folder only.
void startNodeExporter(Daemon& exporter, int port, const QString& folder)
{
    // The exporter's error output is thrown away, so it does not mix into the test's own log.
    exporter.process.setStandardErrorFile(QProcess::nullDevice());
    // The default collectors are off and only the textfile collector reads the folder, so a scrape
    // holds just the series of the report files put there.
    exporter.process.start(QStringLiteral("prometheus-node-exporter"),
                           {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
                            "--collector.disable-defaults", "--collector.textfile",
                            "--collector.textfile.directory=" + folder});
}

} // namespace

// QtTest runs the private slots in order. initTestCase builds the fixture servers and the working
// folder's Servers.mdb, and most later cases read that file.
class TestCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void nagios_data();
    void nagios();
    void prometheusThroughPromtoolAndNodeExporter();
    void tagFeedsMeetInOnePrometheus();
    void json();
    void verdictsEqualTheWindowsGrid();
    void capturedOutputIsBounded();
    void refusesServersFile_data();
    void refusesServersFile();
    void commandLine_data();
    void commandLine();
    void reportReachesItsReaderOrSaysWhyNot();
    void arraysReadAsTheFieldDoes_data();
    void arraysReadAsTheFieldDoes();
    void silentHostTimesOutWithinTheBudget();
    void missingClientIsOneUnknown();
    void failedRunReplacesTheTextfile();
    void textfileThatCannotBeReplacedKeepsNoSuccess_data();
    void textfileThatCannotBeReplacedKeepsNoSuccess();
    void keyLogsInWithoutAnAgent();
    void maintenanceKeepsTheStateAndIsSaid();

private:
    // The untagged file lives in a temporary folder of its own, so the working folder's
    // Servers.mdb keeps the tag table the other cases need.
    QString untaggedFile() const { return untagged_.filePath("Servers.mdb"); }

    // Owns every fixture server, and they stay up for the whole run; cases that start extra
    // fixtures stop them again themselves.
    std::unique_ptr<FixtureServers> fixtures_;
    QTemporaryDir untagged_; // a servers file that never had a tag
    // The healthy fixture, which later cases reuse for servers that answer normally; null until
    // initTestCase has run.
    FixtureServer* healthy_ = nullptr;
};

void TestCheck::initTestCase()
{
    // Ends the whole run at once when the binary is missing or cannot be executed.
    QVERIFY2(QFileInfo(VemoCheck).isExecutable(), qPrintable(VemoCheck));
    fixtures_ = std::make_unique<FixtureServers>();
    QVERIFY2(fixtures_->ok(), qPrintable(fixtures_->error()));
    // Three fixtures are started: one healthy, one whose backup report says it failed, and one
    // that refuses every login.
    healthy_ = &fixtures_->start();
    FixtureServer& failedBackup = fixtures_->start();
    FixtureServer& refusing = fixtures_->start(FixtureOptions{.mode = FixtureMode::RefuseLogin});
    QVERIFY2(fixtures_->ok(), qPrintable(fixtures_->error()));
    healthy_->setMdstat(HealthyMdstat);
    failedBackup.setMdstat(HealthyMdstat);
    // The backup report "3" makes backup.example fail with code 3, which shows below as "backup
    // failed (3)" and as vemo_backup_failed 3.
    failedBackup.setBackupReport("3\n");

    // Each record stores an accepted RAID state. dirty.example is stored with a degraded one while
    // its fixture reports a healthy array, so the two differ; unverified.example is stored with
    // none and reads as not verified.
    const QString clean = QString::fromLatin1(HealthyMdstat);
    QVERIFY(fixtures_->addToServersFile(*healthy_, "clean.example", clean));
    QVERIFY(fixtures_->addToServersFile(*healthy_, "dirty.example",
                                        QString::fromLatin1(DegradedMdstat)));
    QVERIFY(fixtures_->addToServersFile(failedBackup, "backup.example", clean));
    QVERIFY(fixtures_->addToServersFile(*healthy_, "unverified.example"));
    QVERIFY(fixtures_->addToServersFile(refusing, "refused.example", clean));
    // closed.example gets a port on which nothing listens, which gives "Connection refused". Its
    // record is edited before it is added, so it goes through addServers.
    ServerRecord closed = healthy_->record("closed.example", clean);
    closed.sshPort = QString::number(FixtureServers::closedPort());
    QVERIFY(addServers({closed}));
    // The odd domain holds a quote, a backslash and a newline. vemo-check refuses to check it
    // because of the path separator, and must still print and label it intact.
    QVERIFY(fixtures_->addToServersFile(*healthy_, OddDomain, clean));

    // Two sites' tags; the other servers carry none.
    Servers view;
    // Walks the whole table to collect the ids of the four servers that get tags, comparing
    // domains exactly.
    QList<qint64> siteA, siteB;
    for (view.MoveFirst(); !view.Eof(); view.MoveNext()) {
        if (view.Domain() == "clean.example" || view.Domain() == "unverified.example")
            siteA << view.current().id;
        if (view.Domain() == "backup.example" || view.Domain() == "closed.example")
            siteB << view.current().id;
    }
    // The site-a servers also carry "web", which the row mixing a tag and a domain uses.
    QVERIFY(view.changeTags(siteA, {"site-a", "web"}, {}).ok());
    QVERIFY(view.changeTags(siteB, {"site-b"}, {}).ok());
    // A servers file that never had a tag, nor the table for them.
    QVERIFY(untagged_.isValid());
    // A second servers file with one server and no tag table; the UNKNOWN tag rows read it.
    QVERIFY(fixtures_->addToServersFile(*healthy_, "plain.example", clean, untaggedFile()));
}

void TestCheck::nagios_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    // What every healthy online fixture reports, with %1 as the RAID word. The uptime of 93456 s
    // is 1 day, 1 hour, 57 minutes and 36 seconds, and the text drops the seconds.
    const QString good = QStringLiteral("uptime 1d,1h,57m, RAID %1, backup 2026-12-08 03:00:01");
    // One clean server: status 0, with performance data after the bar.
    QTest::newRow("OK")
        << QStringList{"--domain", "clean.example"} << 0
        << "VEMO OK - clean.example: Online, " + good.arg("Clean") +
               " | uptime=93456s backup_failed=0 raid_clean=1 md_degraded=0 md_failed=0\n";
    // Domains match without regard to case, and --domain=VALUE works like two arguments; the line
    // shows the stored domain in lower case. WARNING gives status 1.
    QTest::newRow("WARNING") << QStringList{"--domain=Unverified.Example", "--format", "nagios"}
                             << 1
                             << "VEMO WARNING - unverified.example: RAID not verified - Online, " +
                                    good.arg("Not Verified") +
                                    " | uptime=93456s backup_failed=0 raid_clean=0 md_degraded=0"
                                    " md_failed=0\n";
    // An offline server is CRITICAL with status 2, and its line gives the reason before the
    // Offline word.
    QTest::newRow("CRITICAL offline") << QStringList{"--domain", "closed.example"} << 2
                                      << "VEMO CRITICAL - closed.example: Connection refused - "
                                         "!!!Offline!!!\n";
    // Three servers, one named in capitals, are listed worst first under a summary line, and the
    // status is that of the worst, 2. The failed backup shows "Time Unknown" in place of a time.
    QTest::newRow("several, worst first")
        << QStringList{"--domain",       "CLEAN.example", "--domain",
                       "backup.example", "--domain",      "unverified.example"}
        << 2
        << "VEMO CRITICAL - 3 servers: 1 CRITICAL, 1 WARNING, 1 OK | critical=1 warning=1 ok=1\n"
           "CRITICAL - backup.example: backup failed (3) - Online, uptime 1d,1h,57m, RAID Clean, "
           "backup Time Unknown\n"
           "WARNING - unverified.example: RAID not verified - Online, " +
               good.arg("Not Verified") + "\nOK - clean.example: Online, " + good.arg("Clean") +
               "\n";
    // With no filter all seven servers are checked. An UNKNOWN server is listed between the
    // CRITICAL and WARNING ones and does not raise the status above 2. The newline in the odd
    // domain prints as a space.
    QTest::newRow("all") << QStringList{} << 2
                         << "VEMO CRITICAL - 7 servers: 4 CRITICAL, 1 UNKNOWN, 1 WARNING, 1 OK | "
                            "critical=4 unknown=1 warning=1 ok=1\n"
                            "CRITICAL - dirty.example: RAID differs from the accepted state - "
                            "Online, " +
                                good.arg("DIRTY!!!") +
                                "\nCRITICAL - backup.example: backup failed (3) - Online, uptime "
                                "1d,1h,57m, RAID Clean, backup Time Unknown\n"
                                "CRITICAL - refused.example: Access denied: password, no SSH agent "
                                "or key file - !!!Offline!!!\n"
                                "CRITICAL - closed.example: Connection refused - !!!Offline!!!\n"
                                "UNKNOWN - odd\"\\ name: not checked: the domain holds a path "
                                "separator\n"
                                "WARNING - unverified.example: RAID not verified - Online, " +
                                good.arg("Not Verified") + "\nOK - clean.example: Online, " +
                                good.arg("Clean") + "\n";
    // The performance data always lists critical, warning and ok, but unknown only when its count
    // is not zero: compare this row with "all".
    QTest::newRow("one tag")
        << QStringList{"--tag", "site-a"} << 1
        << "VEMO WARNING - 2 servers: 1 WARNING, 1 OK | critical=0 warning=1 ok=1\n"
           "WARNING - unverified.example: RAID not verified - Online, " +
               good.arg("Not Verified") + "\nOK - clean.example: Online, " + good.arg("Clean") +
               "\n";
    // clean.example is named by domain and also carries "web", yet it is counted once: site-b's
    // two plus clean and unverified make 4 servers, not 5.
    QTest::newRow("a tag and a domain, a server on both once")
        << QStringList{"--tag", "site-b", "--domain", "clean.example", "--tag", "web"} << 2
        << "VEMO CRITICAL - 4 servers: 2 CRITICAL, 1 WARNING, 1 OK | critical=2 warning=1 ok=1\n"
           "CRITICAL - backup.example: backup failed (3) - Online, uptime 1d,1h,57m, RAID Clean, "
           "backup Time Unknown\n"
           "CRITICAL - closed.example: Connection refused - !!!Offline!!!\n"
           "WARNING - unverified.example: RAID not verified - Online, " +
               good.arg("Not Verified") + "\nOK - clean.example: Online, " + good.arg("Clean") +
               "\n";
    // Tags are told apart by the case of their letters, as they are stored.
    QTest::newRow("UNKNOWN tag") << QStringList{"--tag", "site-a", "--tag", "Site-B"} << 3
                                 << "VEMO UNKNOWN - no server carries the tag \"Site-B\" in \"" +
                                        QDir::current().filePath("Servers.mdb") + "\".\n";
    // The untagged file has no tag table at all, and it gets the same UNKNOWN as a tag that no
    // server carries.
    QTest::newRow("UNKNOWN tag in a file without tags")
        << QStringList{"--file", untaggedFile(), "--tag", "site-a"} << 3
        << "VEMO UNKNOWN - no server carries the tag \"site-a\" in \"" + untaggedFile() + "\".\n";
    // One unknown domain makes the whole run UNKNOWN with status 3, even though clean.example
    // exists.
    QTest::newRow("UNKNOWN domain")
        << QStringList{"--domain", "clean.example", "--domain", "nosuch.example"} << 3
        << "VEMO UNKNOWN - no server with the domain \"nosuch.example\" in \"" +
               QDir::current().filePath("Servers.mdb") + "\".\n";
}

void TestCheck::nagios()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const Ran ran = runCheck(arguments);
    // The output is compared before the status, so a mismatch shows the whole text first.
    QCOMPARE(QString::fromUtf8(ran.out), output);
    QCOMPARE(ran.exitCode, exitCode);
}

void TestCheck::prometheusThroughPromtoolAndNodeExporter()
{
    QTemporaryDir textfiles;
    QVERIFY(textfiles.isValid());
    const QString prom = textfiles.filePath(QStringLiteral("vemo.prom"));
    // An earlier report is put at the path first, so the run has to replace it.
    QVERIFY(writeFile(prom, "# an older report\n"));
    // With --output nothing goes to standard output, and the status is still that of the worst
    // server, 2.
    const Ran ran = runCheck({"--format", "prometheus", "--output", prom});
    QCOMPARE(ran.exitCode, 2);
    QVERIFY(ran.out.isEmpty());
    // Replaced through a file of its own that is gone again.
    QCOMPARE(QDir(textfiles.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"vemo.prom"});
    const QByteArray exposition = fileState(prom).bytes;

    // Lines that must appear in the exposition exactly as written, each one compared as a whole
    // line.
    const QStringList expected = {
        // The odd domain cannot be checked: the run is not a success.
        R"(vemo_check_success 0)",
        R"(vemo_up{domain="clean.example"} 1)",
        R"(vemo_up{domain="refused.example"} 0)",
        R"(vemo_uptime_seconds{domain="clean.example"} 93456)",
        R"(vemo_backup_failed{domain="backup.example"} 3)",
        R"(vemo_raid_state{domain="clean.example",state="clean"} 1)",
        R"(vemo_raid_state{domain="dirty.example",state="dirty"} 1)",
        R"(vemo_raid_state{domain="unverified.example",state="not_verified"} 1)",
        R"(vemo_check_failure_info{domain="refused.example",reason="auth"} 1)",
        R"(vemo_check_failure_info{domain="closed.example",reason="refused"} 1)",
    };
    const QStringList lines = QString::fromUtf8(exposition).split('\n');
    for (const QString& line : expected)
        QVERIFY2(lines.contains(line), qPrintable(line + "\n---\n" + exposition));
    // closed.example is offline, so it has no uptime series at all, not a series with the value
    // zero.
    QVERIFY(!exposition.contains("vemo_uptime_seconds{domain=\"closed.example\"}"));
    // The odd domain, never checked, gets no vemo_up series.
    QVERIFY(!exposition.contains("vemo_up{domain=\"odd"));
    // One duration series for each server that got a check: six of the seven, since the odd domain
    // is refused before any client starts.
    QCOMPARE(lines.filter(QRegularExpression("^vemo_check_duration_seconds\\{")).size(), 6);

    // Prometheus's own linter takes it as it stands.
    QProcess promtool;
    // promtool takes the exposition on its standard input.
    promtool.setStandardInputFile(prom);
    promtool.start(QStringLiteral("promtool"), {"check", "metrics"});
    QVERIFY(promtool.waitForFinished(RunTimeoutMs));
    const QByteArray said = promtool.readAllStandardOutput() + promtool.readAllStandardError();
    // Any text from promtool fails the case, a warning given with status 0 included.
    QVERIFY2(promtool.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());

    // node_exporter's textfile collector serves every series, the odd domain
    // as one label, and reports no error reading the file.
    const int port = FixtureServers::freePort();
    QProcess exporter;
    // The exporter's complaints are forwarded to the test's log, so a failed start can be seen
    // there.
    exporter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    exporter.start(QStringLiteral("prometheus-node-exporter"),
                   {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
                    "--collector.disable-defaults", "--collector.textfile",
                    "--collector.textfile.directory=" + textfiles.path()});
    QVERIFY(exporter.waitForStarted());
    // The guard stops the exporter on every way out of the function, including a failed QVERIFY.
    const auto stopExporter = qScopeGuard([&] {
        exporter.terminate();
        if (!exporter.waitForFinished(10000)) {
            exporter.kill();
            exporter.waitForFinished();
        }
    });
    QNetworkAccessManager network;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port));
    QByteArray scraped;
    // Polls until a scrape returns a body or the exporter has exited; an exited exporter ends the
    // wait at once, and the checks below then say what is missing.
    QVERIFY(QTest::qWaitFor(
        [&] {
            scraped = httpGet(network, url);
            return !scraped.isEmpty() || exporter.state() == QProcess::NotRunning;
        },
        30000));
    const QStringList served = QString::fromUtf8(scraped).split('\n');
    for (const QString& line : expected)
        QVERIFY2(served.contains(line), qPrintable(line + "\n---\n" + scraped));
    // The exporter's own error gauge at 0 shows it parsed the file without complaint.
    QVERIFY2(served.contains("node_textfile_scrape_error 0"), scraped.constData());
}

// Each site's vemo-check feeds its own node_exporter with the servers of its
// tag, and one Prometheus scrapes both: every server has one vemo_up series,
// from its site's exporter.
void TestCheck::tagFeedsMeetInOnePrometheus()
{
    // The expected site of each tagged server; the three servers without a tag must not show up at
    // all.
    const QMap<QString, QString> siteOf = {{"clean.example", "site-a"},
                                           {"unverified.example", "site-a"},
                                           {"backup.example", "site-b"},
                                           {"closed.example", "site-b"}};
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QMap<QString, QString> instanceOf; // site -> its exporter's host:port
    std::vector<std::unique_ptr<Daemon>> exporters;
    // For each site, a vemo-check run limited to its tag writes into a folder of its own, and a
    // node_exporter on a free port serves that folder.
    for (const QString site : {"site-a", "site-b"}) {
        QVERIFY(QDir(work.path()).mkpath(site));
        const Ran ran = runCheck({"--tag", site, "--format", "prometheus", "--output",
                                  work.filePath(site + "/vemo.prom")});
        // Status 1 or 2 is accepted because the loop treats both sites alike: site-a's worst
        // server is WARNING and site-b's is CRITICAL.
        QVERIFY2(ran.exitCode == 1 || ran.exitCode == 2, ran.out + ran.err);
        const int port = FixtureServers::freePort();
        instanceOf.insert(site, QStringLiteral("127.0.0.1:%1").arg(port));
        // Each exporter lives in a Daemon held by the vector, so both are stopped when the case
        // ends, however it ends.
        exporters.push_back(std::make_unique<Daemon>());
        startNodeExporter(*exporters.back(), port, work.filePath(site));
        QVERIFY(exporters.back()->process.waitForStarted());
    }

    const int port = FixtureServers::freePort();
    QFile config(work.filePath("prometheus.yml"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // Scrapes every second from both exporters. Prometheus labels each series with its target's
    // host:port as the instance, and that label is how each server is traced to its site.
    config.write(QStringLiteral("global:\n"
                                "  scrape_interval: 1s\n"
                                "scrape_configs:\n"
                                "  - job_name: vemo\n"
                                "    static_configs:\n"
                                "      - targets: ['%1', '%2']\n")
                     .arg(instanceOf["site-a"], instanceOf["site-b"])
                     .toUtf8());
    config.close();
    Daemon prometheus;
    prometheus.process.setWorkingDirectory(work.path());
    prometheus.process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the temporary folder with its storage there too, so nothing outside that folder is
    // written.
    prometheus.process.start(QStringLiteral("prometheus"),
                             {"--config.file=" + config.fileName(),
                              "--storage.tsdb.path=" + work.filePath("data"),
                              QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port)});
    QVERIFY(prometheus.process.waitForStarted());

    // Until both targets were scraped: every server's series, by domain.
    QNetworkAccessManager network;
    const QUrl query(QStringLiteral("http://127.0.0.1:%1/api/v1/query?query=vemo_up").arg(port));
    QJsonArray series;
    // Waits up to 60 s until the query returns at least one series for each tagged server, or
    // until Prometheus has exited.
    const bool scraped = QTest::qWaitFor(
        [&] {
            series = QJsonDocument::fromJson(httpGet(network, query))["data"]["result"].toArray();
            return series.size() >= siteOf.size() ||
                   prometheus.process.state() == QProcess::NotRunning;
        },
        60000);
    // Exactly four series: a fifth would be a server reported by both sites, or an untagged one.
    QVERIFY2(scraped && series.size() == siteOf.size(),
             QJsonDocument(series).toJson() + prometheus.process.readAll());
    QMap<QString, QString> seenAt; // domain -> instance
    for (const QJsonValue one : series) {
        const QJsonObject labels = one["metric"].toObject();
        const QString domain = labels["domain"].toString();
        // Each domain must appear once; a second series for it would come from the other site's
        // exporter.
        QVERIFY2(!seenAt.contains(domain), qPrintable(domain));
        seenAt.insert(domain, labels["instance"].toString());
    }
    // Each server's series must come from its own site's exporter: clean.example from site-a's
    // host:port, backup.example from site-b's.
    for (auto server = siteOf.cbegin(); server != siteOf.cend(); ++server)
        QCOMPARE(seenAt.value(server.key()), instanceOf[server.value()]);
}

void TestCheck::json()
{
    // A window's check file in the same folder is neither read nor touched.
    const QString windowFile = QStringLiteral("~karu~clean.example.tmp");
    // A file named in the form of a window's check file, made in the working folder; the run must
    // neither read nor change it.
    QVERIFY(writeFile(windowFile, "a window's client writes here\n"));
    const FileState window = fileState(windowFile);
    // The servers file's state before the run, because a check must not write it.
    const FileState serversFile = fileState(QStringLiteral("Servers.mdb"));

    // --jobs and --timeout go together with json, and the status is still 2.
    const Ran ran = runCheck({"--format", "json", "--jobs", "3", "--timeout", "30"});
    QCOMPARE(ran.exitCode, 2);
    QJsonParseError error;
    const QJsonArray servers = QJsonDocument::fromJson(ran.out, &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));

    // Joins a cell's text and level with "|", as in "Clean|ok"; a missing cell gives "|".
    const auto cell = [](const QJsonObject& server, const char* name) {
        const QJsonObject c = server.value(QLatin1String(name)).toObject();
        return c.value("text").toString() + '|' + c.value("level").toString();
    };
    struct Expected {
        QString domain, state, status, raid, backup, reason;
    };
    const QString online = "Online|ok";
    const QString offline = "!!!Offline!!!|critical";
    // The backup cell's text keeps a newline and a space, as the grid shows it.
    const QString goodBackup = "2026-12-08 03:00:01\n |ok";
    const QString clean = "Clean|ok";
    // The JSON keeps the order of the servers file, unlike the Nagios lines, which are sorted
    // worst first.
    const QList<Expected> expected = {
        {"clean.example", "OK", online, clean, goodBackup, ""},
        {"dirty.example", "CRITICAL", online, "DIRTY!!!|critical", goodBackup, ""},
        {"backup.example", "CRITICAL", online, clean, "Time Unknown |critical", ""},
        {"unverified.example", "WARNING", online, "Not Verified|warning", goodBackup, ""},
        {"refused.example", "CRITICAL", offline, "|none", "|none",
         "Access denied: password, no SSH agent or key file"},
        {"closed.example", "CRITICAL", offline, "|none", "|none", "Connection refused"},
        {OddDomain, "UNKNOWN", offline, "|none", "|none", "the domain holds a path separator"},
    };
    QCOMPARE(servers.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QJsonObject server = servers[i].toObject();
        const Expected& e = expected[i];
        QCOMPARE(server.value("domain").toString(), e.domain);
        QCOMPARE(server.value("state").toString(), e.state);
        QCOMPARE(cell(server, "status"), e.status);
        QCOMPARE(cell(server, "raid"), e.raid);
        QCOMPARE(cell(server, "backup"), e.backup);
        QCOMPARE(server.value("reason").toString(), e.reason);
        // The uptime text is present only for servers that answered, that is, those with no reason
        // given.
        QCOMPARE(cell(server, "uptime").section('|', 0, 0),
                 e.reason.isEmpty() ? QStringLiteral("1d,1h,57m") : QString());
        // A line refused before any client starts takes no measurable time.
        QVERIFY(server.value("duration_seconds").isDouble());
        // Only servers that answered must show a positive duration; the odd domain is refused
        // before any client starts.
        if (server.value("online").toBool())
            QVERIFY(server.value("duration_seconds").toDouble() > 0);
    }

    QCOMPARE(fileState(windowFile), window);
    QCOMPARE(fileState(QStringLiteral("Servers.mdb")), serversFile);
    // Afterwards the folder holds exactly these two files: no report, temporary file or lock file
    // is left behind.
    QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden),
             QStringList({"Servers.mdb", windowFile}));
    // Removed again, so later cases find the folder as initTestCase left it.
    QVERIFY(QFile::remove(windowFile));
}

void TestCheck::verdictsEqualTheWindowsGrid()
{
    // The monitor window's own cycle over the same file, then vemo-check:
    // every cell's text, the colours of its level, and the offline reason
    // are the same.
    Main main;
    // Gives the window an end action that does nothing.
    main.setEndProgram([] {});
    // Starts the window's own check cycle, then waits until the module is no longer busy before
    // vemo-check reads the same file.
    main.Form_Activate();
    QTRY_VERIFY_WITH_TIMEOUT(!module().busy, RunTimeoutMs);
    const Ran ran = runCheck({"--format", "json"});
    const QJsonArray servers = QJsonDocument::fromJson(ran.out).array();
    // The grid has one header row, so it has one more row than there are servers.
    QCOMPARE(servers.size(), main.grid().rows() - 1);

    // Maps a level name to Level, anything unknown to None, and turns each optional colour into a
    // QColor, which is invalid when the colour is absent.
    const auto colours = [](const QJsonValue& name) {
        const QString level = name.toString();
        const CellColours c = cellColours(level == "ok"         ? Level::Ok
                                          : level == "warning"  ? Level::Warning
                                          : level == "critical" ? Level::Critical
                                                                : Level::None);
        const auto qcolor = [](const std::optional<Rgb>& rgb) {
            return rgb ? QColor(rgb->red, rgb->green, rgb->blue) : QColor();
        };
        return std::pair{qcolor(c.back), qcolor(c.fore)};
    };
    // Grid row r is matched with JSON entry r - 1, which requires both to keep the servers file's
    // order.
    for (int row = 1; row < main.grid().rows(); ++row) {
        const QJsonObject server = servers[row - 1].toObject();
        QCOMPARE(server.value("domain").toString(), kit::text(main, row, kit::Server));
        QList<kit::Cell> cells;
        for (const char* name : {"status", "uptime", "raid", "backup"}) {
            const QJsonObject cell = server.value(QLatin1String(name)).toObject();
            const auto [back, fore] = colours(cell["level"]);
            cells.append({cell["text"].toString(), back, fore});
        }
        QCOMPARE(cells, kit::verdicts(main, row));
        QCOMPARE(server.value("reason").toString(), kit::offlineReason(main, row));
        // The same severity: CRITICAL is what the window calls a problem.
        const QString state = server.value("state").toString();
        // UNKNOWN rows are left out of the severity check. For the others, CRITICAL must match the
        // window's problem flag, and WARNING or OK must match its absence.
        if (state != "UNKNOWN")
            QCOMPARE(main.memory().hasProblem(main.idOfRow(row)), state == "CRITICAL");
    }
}

void TestCheck::capturedOutputIsBounded()
{
    // An mdstat of 1.5 MiB: the runner keeps the first MiB, ends the client
    // and writes no file.
    FixtureServer& big = fixtures_->start();
    QVERIFY2(fixtures_->ok(), qPrintable(fixtures_->error()));
    // Half again as much output as the runner keeps, all of it 'x'.
    big.setMdstat(QByteArray(Runner::CapturedOutputLimit * 3 / 2, 'x'));
    std::optional<RunResult> result;
    QObject context;
    const CommandLine line =
        ServerCheckLine(big.portText(), big.password(), big.host(), "big.example");
    // OutputTo::Memory returns the captured output in the RunResult; the callback fills the
    // optional that the wait below polls.
    Runner::instance().RunCommand(
        line, &context, [&](const RunResult& r) { result = r; }, OutputTo::Memory);
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, RunTimeoutMs));
    // Exactly the limit is kept, not a byte more.
    QCOMPARE(result->output.size(), Runner::CapturedOutputLimit);
    // The kept part is the beginning of the answer: the uptime, the backup code and the backup
    // line, then the x's.
    QVERIFY(result->output.startsWith("93456\n0\n2026-12-08 03:00:01\nxxx"));
    QVERIFY(result->tooLarge);
    QCOMPARE(result->reason, AnswerTooLargeReason);
    // With too large an answer, no output file is left.
    QVERIFY(!QFile::exists(line.outputFile));
    // Stopped, so that later cases do not find an extra fixture running.
    fixtures_->stop(big);
}

void TestCheck::refusesServersFile_data()
{
    // The content column also takes the marker "copy", which copies the working folder's
    // Servers.mdb.
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("message");
    // Not 0: the file's and its folder's modes, for a run as a user who is not root.
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");

    // 4096 zero bytes with another database's signature text at byte 4: a file that is there but
    // is not this program's database.
    QByteArray jet(4096, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    // The SQLite header's 16 bytes, its final NUL included, followed by filler: a file SQLite
    // takes for its own but whose content is damaged.
    QByteArray damaged = QByteArray("SQLite format 3", 16) + QByteArray(4080, '\x5a');
    const QString denied = "cannot be read: Permission denied.";
    QTest::newRow("missing") << QByteArray() << false << "does not exist." << 0 << 0;
    QTest::newRow("foreign") << jet << false << "is not a database of this program" << 0 << 0;
    QTest::newRow("damaged") << damaged << false << "is damaged" << 0 << 0;
    // A copy of the real file, held under an exclusive transaction by a connection in this
    // process.
    QTest::newRow("locked") << QByteArray("copy") << true << "is locked by another program" << 0
                            << 0;
    // Mode 0200 on a file owned by root: the user that runs vemo-check cannot read it.
    QTest::newRow("unreadable") << QByteArray("copy") << false << denied << 0200 << 0755;
    // The file is readable, but its folder at 0700 and owned by root keeps the other user from
    // reaching it.
    QTest::newRow("folder shut") << QByteArray("copy") << false << denied << 0644 << 0700;
}

void TestCheck::refusesServersFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, locked);
    QFETCH(QString, message);
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("Servers.mdb"));
    if (content == "copy")
        QVERIFY(QFile::copy(QStringLiteral("Servers.mdb"), file));
    else if (!content.isEmpty())
        QVERIFY(writeFile(file, content));
    std::unique_ptr<ThrowawayUser> user;
    // Only the permission rows run as a throwaway user, because root could read the file whatever
    // its modes.
    if (fileMode != 0) {
        user = std::make_unique<ThrowawayUser>();
        QVERIFY2(user->ok(), qPrintable(user->error()));
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), mode_t(folderMode)) == 0);
    }
    const FileState before = fileState(file);

    sqlite3* holder = nullptr;
    // The guard closes the holder on every way out; closing a null connection does nothing.
    const auto release = qScopeGuard([&] { sqlite3_close(holder); });
    if (locked) {
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &holder), SQLITE_OK);
        // The exclusive transaction keeps the lock until the connection is closed.
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    const Ran ran = runCheck({"--file", file}, user.get());
    // The other formats say it on standard error.
    const Ran json = runCheck({"--file", file, "--format", "json"}, user.get());
    // Only now: closing any descriptor of the file in this process would
    // drop the lock that the holder's connection has on it.
    sqlite3_close(holder);
    // Cleared, so the guard's later close has nothing left to do.
    holder = nullptr;

    // Every refusal is UNKNOWN with status 3, and the line names the file and the cause.
    QCOMPARE(ran.exitCode, 3);
    const QString out = QString::fromUtf8(ran.out);
    QVERIFY2(out.startsWith("VEMO UNKNOWN - The server file \"" + file + "\" " + message),
             qPrintable(out));
    QCOMPARE(json.exitCode, 3);
    QVERIFY(json.out.isEmpty());
    QVERIFY2(json.err.contains(message.toUtf8()), json.err.constData());
    // The file was left exactly as it was, bytes and time.
    QCOMPARE(fileState(file), before);
    // No journal or other file appears beside it, and a missing file is not created.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             content.isEmpty() ? QStringList() : QStringList{"Servers.mdb"});
}

void TestCheck::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("says");

    // The help names every switch, the meaning of each status and some examples; commandLine also
    // keeps each of its lines within 80 columns.
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << QStringList{"--file PATH",
                                         "--domain D",
                                         "--tag T",
                                         "--format F",
                                         "--output FILE",
                                         "--timeout SECONDS",
                                         "--jobs N",
                                         "--key FILE",
                                         "--help",
                                         "--version",
                                         "0  OK",
                                         "1  WARNING",
                                         "2  CRITICAL",
                                         "3  UNKNOWN",
                                         "--domain example.org\n",
                                         "--format prometheus \\\n      --output",
                                         "--format json |"};
    // --version prints the program name and version on standard output, with status 0.
    QTest::newRow("version") << QStringList{"--version"} << 0 << QStringList{"vemo-check 1.00\n"};
    // An unknown switch is UNKNOWN with status 3, printed on standard output like any Nagios line.
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << 3 << QStringList{"VEMO UNKNOWN - Unknown option 'bogus'."};
    QTest::newRow("unknown format") << QStringList{"--format", "xml"} << 3
                                    << QStringList{"VEMO UNKNOWN - Unknown format 'xml'"};
    // 0 is refused, just as a value that is not a number is.
    QTest::newRow("jobs 0") << QStringList{"--jobs", "0"} << 3
                            << QStringList{"VEMO UNKNOWN - --jobs takes a whole number"};
    // --timeout must be a number; a word is refused.
    QTest::newRow("bad timeout") << QStringList{"--timeout", "soon"} << 3
                                 << QStringList{"VEMO UNKNOWN - --timeout takes a number"};
    // An empty value after "=" is refused.
    QTest::newRow("empty tag") << QStringList{"--tag="} << 3
                               << QStringList{"VEMO UNKNOWN - --tag needs a tag."};
    // A switch at the end of the list, without its value, is refused.
    QTest::newRow("missing value") << QStringList{"--domain"} << 3
                                   << QStringList{"VEMO UNKNOWN - Missing value after '--domain'."};
    // A bare argument is refused; a domain has to come after --domain.
    QTest::newRow("stray argument")
        << QStringList{"example.org"} << 3 << QStringList{"VEMO UNKNOWN - Unexpected argument"};
}

void TestCheck::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, says);
    const Ran ran = runCheck(arguments);
    QCOMPARE(ran.exitCode, exitCode);
    for (const QString& text : says)
        QVERIFY2(ran.out.contains(text.toUtf8()), qPrintable(text + "\n---\n" + ran.out));
    // Help lines are checked against a terminal's width; the other rows print single lines.
    if (arguments == QStringList{"--help"}) {
        for (const QByteArray& line : ran.out.split('\n'))
            QVERIFY2(line.size() <= 80, line.constData()); // a terminal's width
    }
}

void TestCheck::reportReachesItsReaderOrSaysWhyNot()
{
    // A textfile for node_exporter, which runs as another user: readable by
    // all under the strictest umask.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString prom = folder.filePath("vemo.prom");
    // The strictest umask is set in this process, so that vemo-check inherits it, and it is
    // restored right after the run.
    const mode_t previous = ::umask(077);
    const Ran written =
        runCheck({"--domain", "clean.example", "--format", "prometheus", "--output", prom});
    ::umask(previous);
    QCOMPARE(written.exitCode, 0);
    // 0644 despite the umask, so the exporter's user can read the report.
    QCOMPARE(modeOf(prom), 0644);

    // Standard output that takes nothing: UNKNOWN, and why, on standard error.
    QProcess full;
    // /dev/full fails every write with "No space left on device"; the run must say so on standard
    // error and end with 3, not 0.
    full.setStandardOutputFile("/dev/full");
    full.start(VemoCheck, {"--domain", "clean.example", "--format", "json"});
    QVERIFY(full.waitForFinished(RunTimeoutMs));
    QCOMPARE(full.exitCode(), 3);
    QVERIFY2(full.readAllStandardError().contains(
                 "cannot write the report to standard output: No space left on device"),
             "no reason given");
}

void TestCheck::arraysReadAsTheFieldDoes_data()
{
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QByteArray>("mdstat");
    QTest::addColumn<int>("exitCode");
    // Only the bitmap's page counts change, and that must not count as a difference from the
    // reference.
    QByteArray bitmapMoved = MirrorsMdstat;
    bitmapMoved.replace("0/15 pages [0KB]", "1/15 pages [4KB]");
    // An inactive array stored as its own reference is still CRITICAL: matching the reference does
    // not make an array that is not assembled healthy.
    const QByteArray inactive = "Personalities : [raid1]\nmd0 : inactive sda1[0](S)\n"
                                "      1048512 blocks super 1.2\n\nunused devices: <none>\n";
    // A delayed resync is put in place of the blank line after the arrays, and it is WARNING even
    // when the reference holds the same text.
    QByteArray waiting = MirrorsMdstat;
    waiting.replace("      \n", "        resync=DELAYED\n");
    QByteArray remote = MirrorsMdstat;
    remote.replace("      \n", "        resync=REMOTE\n");
    // The routine scrub reads as OK against the plain mirrors reference.
    QTest::newRow("bitmap moved: OK") << MirrorsMdstat << bitmapMoved << 0;
    QTest::newRow("monthly scrub: OK") << MirrorsMdstat << MirrorsScrubMdstat << 0;
    QTest::newRow("not assembled: CRITICAL") << inactive << inactive << 2;
    QTest::newRow("resync waiting: WARNING") << waiting << waiting << 1;
    QTest::newRow("resync on another node: WARNING") << remote << remote << 1;
}

void TestCheck::arraysReadAsTheFieldDoes()
{
    QFETCH(QByteArray, reference);
    QFETCH(QByteArray, mdstat);
    QFETCH(int, exitCode);
    QTemporaryDir folder;
    // Each row uses a folder and a fixture of its own, so the shared servers file and its fixtures
    // stay as they were.
    const QString file = folder.filePath("Servers.mdb");
    FixtureServer& server = fixtures_->start();
    QVERIFY2(fixtures_->ok(), qPrintable(fixtures_->error()));
    server.setMdstat(mdstat);
    QVERIFY(
        fixtures_->addToServersFile(server, "md.example", QString::fromLatin1(reference), file));
    const Ran ran = runCheck({"--file", file});
    fixtures_->stop(server);
    QVERIFY2(ran.exitCode == exitCode, ran.out.constData());
    // Every row, the CRITICAL and WARNING ones included, must still show the RAID word Clean.
    QVERIFY2(ran.out.contains("RAID Clean"), ran.out.constData());
}

void TestCheck::silentHostTimesOutWithinTheBudget()
{
    // A host that accepts and never speaks, with the default budget of 50 s:
    // its client is ended in time for the report, the host reads CRITICAL
    // "timed out", and what was learnt of the others stands.
    FixtureServer& silent = fixtures_->start(FixtureOptions{.mode = FixtureMode::Hung});
    QVERIFY2(fixtures_->ok(), qPrintable(fixtures_->error()));
    QTemporaryDir folder;
    const QString file = folder.filePath("Servers.mdb");
    QVERIFY(fixtures_->addToServersFile(*healthy_, "clean.example",
                                        QString::fromLatin1(HealthyMdstat), file));
    QVERIFY(fixtures_->addToServersFile(silent, "silent.example", {}, file));
    QElapsedTimer clock;
    clock.start();
    const Ran ran = runCheck({"--file", file});
    const qint64 took = clock.elapsed();
    fixtures_->stop(silent);
    QCOMPARE(ran.exitCode, 2);
    // Under 50 s, the default budget, measured around the whole run.
    QVERIFY2(took < 50000, qPrintable(QString::number(took)));
    // 48 s leaves two seconds of the 50 s budget to end the client and write the report.
    QVERIFY2(ran.out.contains("CRITICAL - silent.example: timed out after 48 s - !!!Offline!!!\n"),
             ran.out.constData());
    // The healthy server's result stands beside the timed-out one.
    QVERIFY2(ran.out.contains("OK - clean.example: Online"), ran.out.constData());
    // No plink child is left running after the run.
    QCOMPARE(childProcesses("plink"), QList<qint64>());
}

void TestCheck::missingClientIsOneUnknown()
{
    // Without plink nothing can be learnt of any server: the run is UNKNOWN
    // and says why, and no server is reported down.
    QTemporaryDir textfiles;
    const QString prom = textfiles.filePath("vemo.prom");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // PATH holds only the empty temporary folder, so no plink can be found.
    environment.insert("PATH", textfiles.path());
    process.setProcessEnvironment(environment);
    process.start(VemoCheck, {"--format", "prometheus", "--output", prom});
    QVERIFY(process.waitForFinished(RunTimeoutMs));
    // Status 3, not 2: nothing could be checked, so no server is reported down.
    QCOMPARE(process.exitCode(), 3);
    QVERIFY2(process.readAllStandardError().contains("no server could be checked: plink not found"),
             "no cause given");
    // The report file is still written, saying that the run did not succeed.
    const QStringList lines = QString::fromUtf8(fileState(prom).bytes).split('\n');
    QVERIFY(lines.contains("vemo_check_success 0"));
    QVERIFY(lines.filter("vemo_up").isEmpty());
}

void TestCheck::failedRunReplacesTheTextfile()
{
    // A run that checks nothing leaves no earlier servers behind: the file
    // says that it failed, and when.
    QTemporaryDir textfiles;
    const QString prom = textfiles.filePath("vemo.prom");
    // An earlier report naming an old server; it must not survive the failed run.
    QVERIFY(writeFile(prom, "vemo_up{domain=\"old.example\"} 1\n"));
    // Whole seconds are taken before the run, so a timestamp from the same second still passes the
    // >= comparison.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // none.mdb does not exist, so the run fails before any check.
    const Ran ran = runCheck(
        {"--file", textfiles.filePath("none.mdb"), "--format", "prometheus", "--output", prom});
    QCOMPARE(ran.exitCode, 3);
    const QStringList lines = QString::fromUtf8(fileState(prom).bytes).split('\n');
    QVERIFY(lines.contains("vemo_check_success 0"));
    QVERIFY(lines.filter("vemo_up").isEmpty());
    const QStringList stamp =
        lines.filter(QRegularExpression("^vemo_check_last_run_timestamp_seconds "));
    // Exactly one timestamp line, and it is no earlier than the start of the run.
    QCOMPARE(stamp.size(), 1);
    QVERIFY(stamp[0].section(' ', 1).toDouble() >= before);
}

void TestCheck::textfileThatCannotBeReplacedKeepsNoSuccess_data()
{
    QTest::addColumn<bool>("folderMine");  // else root's: the user may not add a file there
    QTest::addColumn<bool>("fileMine");    // the earlier report; else root's
    QTest::addColumn<bool>("serversRead"); // else the run fails before any check
    QTest::addColumn<bool>("full");        // the folder is a file system with no room left
    QTest::addColumn<QString>("left");     // "failure", "none" or "earlier"
    QTest::addColumn<QStringList>("said");

    // "@prom" is a marker that the case replaces with the report's path.
    const QString cannot = "cannot write \"@prom\": ";
    const QString inPlace = "The earlier report was overwritten in place: it says that the run "
                            "failed.";
    // The user may not add a file to root's folder, but owns the earlier report, so it is
    // overwritten in place with the failure.
    QTest::newRow("folder closed") << false << true << true << false << "failure"
                                   << QStringList{cannot + "Permission denied.", inPlace};
    // The servers file is missing as well; both causes are given in one message.
    QTest::newRow("folder closed, the run failed")
        << false << true << false << false << "failure"
        << QStringList{"does not exist. Nor could the report be written: " + cannot +
                           "Permission denied.",
                       inPlace};
    // The full tmpfs leaves no block for a new file, but overwriting in place reuses the earlier
    // report's own block.
    QTest::newRow("disk full") << true << true << true << true << "failure"
                               << QStringList{cannot + "No space left on device.", inPlace};
    // The folder is the user's but the report is root's, so the report cannot be written but can
    // be removed; no file is left.
    QTest::newRow("earlier report closed")
        << true << false << true << false << "none"
        << QStringList{cannot + "Existing file @prom is not writable.",
                       "The earlier report was removed."};
    // Nothing this user may do: said, so that it is put right.
    QTest::newRow("both closed")
        << false << false << true << false << "earlier"
        << QStringList{cannot, "The earlier report can be neither overwritten nor removed "
                               "(Permission denied): it still holds what an earlier run found."};
}

// A run whose report cannot replace the textfile is UNKNOWN and says why, and
// the earlier run's success does not stay for the collector to serve.
void TestCheck::textfileThatCannotBeReplacedKeepsNoSuccess()
{
    QFETCH(bool, folderMine);
    QFETCH(bool, fileMine);
    QFETCH(bool, serversRead);
    QFETCH(bool, full);
    QFETCH(QString, left);
    QFETCH(QStringList, said);
    // Every row runs as this user, because ownership only restricts someone who is not root.
    ThrowawayUser user;
    QVERIFY2(user.ok(), qPrintable(user.error()));
    QTemporaryDir servers, textfiles;
    QVERIFY(servers.isValid() && textfiles.isValid());
    const QString file = servers.filePath("Servers.mdb");
    if (serversRead)
        QVERIFY(QFile::copy(QStringLiteral("Servers.mdb"), file));
    const QString prom = textfiles.filePath("vemo.prom");
    QByteArray earlier = "vemo_up{domain=\"closed.example\"} 1\nvemo_check_success 1\n";
    // Declared after textfiles, so the guard unmounts before the temporary folder is removed.
    const auto unmount = qScopeGuard([&] {
        if (full)
            QProcess::execute("umount", {textfiles.path()});
    });
    if (full) {
        // A 16 KiB tmpfs is mounted over the textfiles folder.
        QCOMPARE(QProcess::execute("mount",
                                   {"-t", "tmpfs", "-o", "size=16k", "tmpfs", textfiles.path()}),
                 0);
        // An earlier report of a block, as a real one is, and no other block free.
        earlier += QByteArray(3000, '#') + '\n';
        QVERIFY(writeFile(prom, earlier));
        // The filler is written 512 bytes at a time until a write fails, which leaves no free
        // block.
        const int filler = ::open(QFile::encodeName(textfiles.filePath("filler")).constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(filler >= 0);
        const QByteArray block(512, 'x');
        while (::write(filler, block.constData(), size_t(block.size())) > 0) {
        }
        ::close(filler);
    } else {
        QVERIFY(writeFile(prom, earlier));
    }
    // Gives the path to the user or to root (a gid of -1 leaves the group unchanged), then sets
    // its mode; true only when both calls succeed.
    const auto give = [&](const QString& path, bool toUser, int mode) {
        const QByteArray name = QFile::encodeName(path);
        return ::chown(name.constData(), toUser ? user.uid() : 0, gid_t(-1)) == 0 &&
               ::chmod(name.constData(), mode_t(mode)) == 0;
    };
    // The servers folder and file belong to root but stay readable, so only the report's rights
    // differ between rows.
    QVERIFY(give(servers.path(), false, 0755) && (!serversRead || give(file, false, 0644)));
    QVERIFY(give(textfiles.path(), folderMine, 0755) && give(prom, fileMine, 0644));

    // Only closed.example is checked, which fails quickly, so no run can report a success.
    const Ran ran = runCheck({"--file", file, "--domain", "closed.example", "--timeout", "20",
                              "--format", "prometheus", "--output", prom},
                             &user);
    // Whatever happened to the file, a report that could not be written makes the run UNKNOWN.
    QCOMPARE(ran.exitCode, 3);
    const QString err = QString::fromUtf8(ran.err);
    // part is a copy, so replacing the marker does not change the row's data.
    for (QString part : std::as_const(said))
        QVERIFY2(err.contains(part.replace("@prom", prom)), qPrintable(err + "\nlacks: " + part));
    const QByteArray now = fileState(prom).bytes;
    // Left as it was: the bytes are the earlier ones, and nothing else is checked.
    if (left == "earlier") {
        QCOMPARE(now, earlier);
        return;
    }
    // The file exists afterwards unless the row expects it removed.
    QCOMPARE(QFile::exists(prom), left != "none");
    // Neither the earlier success nor any server series remains for the collector to serve.
    QVERIFY2(!now.contains("vemo_check_success 1") && !now.contains("vemo_up"), now.constData());
    if (left == "failure")
        QVERIFY2(now.split('\n').contains("vemo_check_success 0"), now.constData());
}

// A server that takes root's key only, run as a systemd timer would: no agent.
void TestCheck::keyLogsInWithoutAnAgent()
{
    // An OpenSSH server that accepts root's key only, with its key files in PuTTY's folder.
    OpenSshServer sshd(fixtures_->puttyDir());
    QVERIFY2(sshd.ok(), qPrintable(sshd.error()));
    ServerRecord record;
    record.domain = "key.example";
    record.serverHost = "127.0.0.1";
    // No password is stored, so only a key can log in.
    record.sshPort = QString::number(sshd.port()); // no password stored
    // A file of its own, so the working folder holds what the other cases expect.
    QTemporaryDir folder;
    // A servers file of its own, so the working folder keeps the servers the other cases expect.
    const QString keys = folder.filePath("Keys.mdb");
    QVERIFY(addServers({record}, keys));

    // With the PuTTY key it logs in; WARNING only because no RAID state was stored.
    Ran ran = runCheck({"--file", keys, "--key", sshd.keyFile()});
    QVERIFY2(ran.out.startsWith("VEMO WARNING - key.example: RAID not verified - Online, uptime "
                                "1d,1h,57m, RAID Not Verified"),
             ran.out.constData());
    // Without a key or a password the login is refused: CRITICAL with status 2.
    ran = runCheck({"--file", keys});
    QCOMPARE(ran.exitCode, 2);
    QVERIFY2(ran.out.contains(
                 "Access denied: no SSH agent or key file, no password stored - !!!Offline!!!"),
             ran.out.constData());
    // An OpenSSH-format key is refused before any login, with status 3 and the conversion command.
    ran = runCheck({"--file", keys, "--key", sshd.openSshKeyFile()});
    QCOMPARE(ran.exitCode, 3);
    QVERIFY2(ran.out.contains("is an OpenSSH key; plink reads PuTTY's keys. Convert it once with: "
                              "puttygen"),
             ran.out.constData());
}

// A server in planned maintenance keeps its state; its line and its series say so.
void TestCheck::maintenanceKeepsTheStateAndIsSaid()
{
    {
        // Scoped, so the Servers object is destroyed before vemo-check runs.
        Servers servers;
        QVERIFY(servers.FindFirst("closed.example"));
        MaintenanceWindow window;
        window.server = servers.current().id;
        // The window began an hour ago and ends far ahead, given in local time, which is how the
        // line shows it.
        window.starts = QDateTime::currentDateTimeUtc().addSecs(-3600);
        window.ends = QDateTime(QDate(2099, 1, 1), QTime(4, 0)); // local time
        window.comment = QStringLiteral("rack move");
        QVERIFY(servers.addMaintenance({window}).ok());
    }
    // Both runs happen while the window is open.
    const Ran nagios = runCheck({"--domain", "closed.example"});
    const Ran prometheus = runCheck({"--domain", "closed.example", "--format", "prometheus"});
    {
        // The window is ended before any comparison, so a failed QCOMPARE does not leave it open
        // for the cases that follow.
        Servers servers;
        QVERIFY(servers.FindFirst("closed.example"));
        QVERIFY(
            servers.endMaintenance({servers.current().id}, QDateTime::currentDateTimeUtc()).ok());
    }
    // The state stays CRITICAL with status 2; maintenance only adds a suffix giving its end.
    QCOMPARE(QString::fromUtf8(nagios.out),
             QStringLiteral("VEMO CRITICAL - closed.example: Connection refused - !!!Offline!!! "
                            "(in maintenance until 2099-01-01 04:00)\n"));
    QCOMPARE(nagios.exitCode, 2);
    // The maintenance series appears beside vemo_up 0, which keeps its value.
    QVERIFY2(prometheus.out.contains("\nvemo_maintenance{domain=\"closed.example\"} 1\n") &&
                 prometheus.out.contains("\nvemo_up{domain=\"closed.example\"} 0\n"),
             prometheus.out.constData());
    // Ended: the line is as before.
    QCOMPARE(runCheck({"--domain", "closed.example"}).out,
             QByteArray("VEMO CRITICAL - closed.example: Connection refused - !!!Offline!!!\n"));
}

// QTEST_MAIN creates the application object that the window in verdictsEqualTheWindowsGrid needs.
QTEST_MAIN(TestCheck)
#include "TestCheck.moc"
