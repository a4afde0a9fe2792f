// The report formats of vemo-check as a monitoring engine reads them, from
// results made here: no process, no servers.
#include "CheckReport.h"
#include "probe/Runner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <ctime>

namespace
{

// Builds the result of a server that never answered. Its verdict comes from offlineVerdict with
// the given free-text reason, and it carries the same 0.5 as answered.
ServerResult offline(const QString& domain, const QString& reason)
{
    return {domain, offlineVerdict(reason), 0.5};
}

// A server that answered with this RAID text, against this reference.
ServerResult answered(const QString& domain, const QString& mdstat, const QString& reference)
{
    // The three lines before the RAID text give the uptime of 3600 seconds (printed as "uptime
    // 1h,0m" and "uptime=3600s"), a backup count of 0 and the backup time. Every answered server
    // therefore reports the same status part and differs only by its RAID text.
    const QString output = "3600\n0\n2026-12-08 03:00\n" + mdstat;
    // A run that started and exited with 0, so the verdict rests on the output and the reference
    // alone.
    RunResult run;
    run.started = true;
    run.exitCode = 0;
    return {domain, checkVerdict(outputFromBytes(output.toUtf8()), run, reference), 0.5};
}

// A three-member RAID 5 whose sdd1 is marked (F) with the map [UU_]. The reports read it as
// degraded, 2 of 3 members, sdd1 failed.
const QString FailedRaid5 = "Personalities : [raid5]\nmd0 : active raid5 sdd1[3](F) sdc1[2] "
                            "sdb1[1]\n      2093056 blocks [3/2] [UU_]\n";
// A complete two-member RAID 1 in the middle of a resync at 28.1%, with 294976 of 1048512 blocks
// done. Its finish=0.3min is reported as "less than a minute left".
const QString Resyncing = "Personalities : [raid1]\nmd1 : active raid1 sdb1[1] sda1[0]\n"
                          "      1048512 blocks [2/2] [UU]\n      [=>...]  resync = 28.1% "
                          "(294976/1048512) finish=0.3min speed=36872K/sec\n";

} // namespace

// Lets ServerResult be the type of a QTest data column in the _data functions below.
Q_DECLARE_METATYPE(ServerResult)

class TestFormats : public QObject
{
    Q_OBJECT
private slots:
    void nagiosLeavesOutUnknownPerfValues();
    void nagiosNamesWhatIsWrongFirst_data();
    void nagiosNamesWhatIsWrongFirst();
    void prometheusHasTheMdSeries();
    void jsonCarriesTheArrays();
    void failureReasonLabelIsAFixedCause_data();
    void failureReasonLabelIsAFixedCause();
    void uncheckedServerHasNoUpSeries();
    void maintenanceKeepsTheStateAndIsSaid();
};

void TestFormats::nagiosLeavesOutUnknownPerfValues()
{
    // Offline: nothing is known, so no performance data at all.
    QCOMPARE(nagiosReport({offline("a.example", "Connection refused")}),
             QByteArray("VEMO CRITICAL - a.example: Connection refused - !!!Offline!!!\n"));
    // Online without a backup report: that value alone is left out.
    const ServerResult online = answered("b.example", {}, {});
    const QByteArray line = nagiosReport({answered("b.example", "Personalities : []\n", "P")});
    QVERIFY2(line.endsWith(" | uptime=3600s backup_failed=0 raid_clean=0 md_degraded=0 "
                           "md_failed=0\n"),
             line.constData());
    // Clearing only backupCount must drop only backup_failed from the performance data; the other
    // values remain.
    ServerResult noReport = online;
    noReport.verdict.numbers.backupCount.reset();
    QVERIFY(!nagiosReport({noReport}).contains("backup_failed"));
}

void TestFormats::nagiosNamesWhatIsWrongFirst_data()
{
    // Each row pairs one result with the exact text before the " | " separator, so the performance
    // data is not compared here.
    QTest::addColumn<ServerResult>("result");
    QTest::addColumn<QString>("line");
    // FailedRaid5 with an empty reference: the RAID fault is named first, then "RAID not
    // verified", then the status part after " - ".
    QTest::newRow("failed member, not verified")
        << answered("a.example", FailedRaid5, {})
        << "VEMO CRITICAL - a.example: md0 degraded (2 of 3 members, sdd1 failed); RAID not "
           "verified - Online, uptime 1h,0m, RAID Not Verified, backup 2026-12-08 03:00";
    // Resyncing compared with itself matches, so the status says RAID Clean, yet the resync alone
    // makes the state WARNING.
    QTest::newRow("resync against its own text")
        << answered("b.example", Resyncing, Resyncing)
        << "VEMO WARNING - b.example: md1 resync (2 of 2 members, resync 28.1%, less than a minute "
           "left) - Online, uptime 1h,0m, RAID Clean, backup 2026-12-08 03:00";
    // The md list is emptied so that no RAID finding comes first. The Critical backup cell with a
    // count of 2 then becomes the named cause.
    ServerResult failedBackup = answered("c.example", Resyncing, Resyncing);
    failedBackup.verdict.md = {};
    failedBackup.verdict.cells.backup.level = Level::Critical;
    failedBackup.verdict.numbers.backupCount = 2;
    QTest::newRow("failed backup")
        << failedBackup
        << "VEMO CRITICAL - c.example: backup failed (2) - Online, uptime 1h,0m, RAID Clean, "
           "backup 2026-12-08 03:00";
    QTest::newRow("timed out") << offline("d.example", "timed out after 48 s")
                               << "VEMO CRITICAL - d.example: timed out after 48 s - !!!Offline!!!";
    // A server that was not checked is UNKNOWN and has no status part after its reason.
    QTest::newRow("not checked")
        << ServerResult{"e.example", notCheckedVerdict("the server file is locked"), 0}
        << "VEMO UNKNOWN - e.example: not checked: the server file is locked";
}

void TestFormats::nagiosNamesWhatIsWrongFirst()
{
    QFETCH(ServerResult, result);
    QFETCH(QString, line);
    const QString report = QString::fromUtf8(nagiosReport({result}));
    // section keeps what comes before the first " | ", and trimmed drops the trailing newline that
    // a line without performance data ends with.
    QCOMPARE(report.section(QStringLiteral(" | "), 0, 0).trimmed(), line);
}

void TestFormats::prometheusHasTheMdSeries()
{
    // Both servers go into one exposition, so each expected line also checks that series of
    // different servers and devices are kept apart by their labels.
    const QString text = QString::fromUtf8(prometheusReport(
        {answered("a.example", FailedRaid5, {}), answered("b.example", Resyncing, Resyncing)}, 1,
        true));
    // Each expected line is matched with its trailing newline, so a longer value with the same
    // prefix cannot pass. For md0, the member marked (F) counts as failed, and the empty slot
    // counts as down: 3 required minus 2 active is 1. The resyncing md1 has state resync at 1 and
    // active at 0. md0 has no resync line, so its synced count equals its full block count of
    // 2093056.
    for (const char* line : {
             R"(vemo_md_disks{domain="a.example",device="md0",state="active"} 2)",
             R"(vemo_md_disks{domain="a.example",device="md0",state="failed"} 1)",
             R"(vemo_md_disks{domain="a.example",device="md0",state="spare"} 0)",
             R"(vemo_md_disks{domain="a.example",device="md0",state="down"} 1)",
             R"(vemo_md_disks_required{domain="a.example",device="md0"} 3)",
             R"(vemo_md_state{domain="a.example",device="md0",state="active"} 1)",
             R"(vemo_md_state{domain="b.example",device="md1",state="resync"} 1)",
             R"(vemo_md_state{domain="b.example",device="md1",state="active"} 0)",
             R"(vemo_md_blocks{domain="b.example",device="md1"} 1048512)",
             R"(vemo_md_blocks_synced{domain="b.example",device="md1"} 294976)",
             R"(vemo_md_blocks_synced{domain="a.example",device="md0"} 2093056)",
         })
        QVERIFY2(text.contains(QLatin1String(line) + '\n'), line);
}

void TestFormats::jsonCarriesTheArrays()
{
    // The JSON report is an array with one object per server, in the order the results were given.
    const QJsonArray servers =
        QJsonDocument::fromJson(jsonReport({answered("a.example", FailedRaid5, {})})).array();
    QCOMPARE(servers[0]["state"].toString(), QString("CRITICAL"));
    const QJsonObject md0 = servers[0]["md"][0].toObject();
    QCOMPARE(md0["device"].toString(), QString("md0"));
    QCOMPARE(md0["level"].toString(), QString("raid5"));
    QCOMPARE(md0["disks_required"].toInt(), 3);
    QCOMPARE(md0["disks_active"].toInt(), 2);
    QCOMPARE(md0["map"].toString(), QString("UU_"));
    QCOMPARE(md0["health"].toString(), QString("critical"));
    QCOMPARE(md0["summary"].toString(), QString("md0 raid5: 2 of 3 members, sdd1 failed"));
    QCOMPARE(md0["members"][0]["name"].toString(), QString("sdd1"));
    QVERIFY(md0["members"][0]["failed"].toBool());
    // sync is null because FailedRaid5 has no resync line.
    QVERIFY(md0["sync"].isNull());
}

// The label is one fixed cause word derived from the free-text reason, so the set of reason labels
// stays small. Text that matches no cause, quotes included, gets "other".
void TestFormats::failureReasonLabelIsAFixedCause_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("label");
    QTest::newRow("deadline") << "timed out after 10 s"
                              << "timeout";
    QTest::newRow("refused") << "Connection refused"
                             << "refused";
    QTest::newRow("size") << "answered more than 1 MiB"
                          << "too-large";
    QTest::newRow("denied") << "Access denied: key file id_ed25519.ppk, no password stored"
                            << "auth";
    QTest::newRow("host key") << "host key not yet trusted"
                              << "host-key";
    QTest::newRow("route") << "Network error: No route to host"
                           << "unreachable";
    QTest::newRow("anything else") << "Remote side \"quoted\" closed"
                                   << "other";
}

void TestFormats::failureReasonLabelIsAFixedCause()
{
    QFETCH(QString, reason);
    QFETCH(QString, label);
    const QString report =
        QString::fromUtf8(prometheusReport({offline("a.example", reason)}, 0, true));
    const QString series =
        QStringLiteral("vemo_check_failure_info{domain=\"a.example\",reason=\"%1\"} 1").arg(label);
    // Splitting into lines makes the series match only as a whole line.
    QVERIFY2(report.split('\n').contains(series), qPrintable(report));
    // A failed server still has its vemo_up series, at 0.
    QVERIFY(report.contains(QLatin1String("vemo_up{domain=\"a.example\"} 0\n")));
}

// A server that was never checked gets no series labelled with its domain, not even vemo_up, while
// the run as a whole reports vemo_check_success 0.
void TestFormats::uncheckedServerHasNoUpSeries()
{
    const QString report = QString::fromUtf8(prometheusReport(
        {ServerResult{"a.example", notCheckedVerdict("plink not found"), 0}}, 0, false));
    QVERIFY(!report.contains(QLatin1String("{domain=\"a.example\"")));
    QVERIFY(report.contains(QLatin1String("\nvemo_check_success 0\n")));
}

void TestFormats::maintenanceKeepsTheStateAndIsSaid()
{
    // The reports say local times; this test reads them in Berlin's summer.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    ServerResult down = offline("a.example", "Connection refused");
    // 12:00 UTC is 14:00 in Berlin's summer time (UTC+2), which is the time the reports print.
    down.maintenanceUntil = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    const ServerResult up = answered("b.example", "Personalities : []\n", "Personalities : []\n");

    // Maintenance is added at the end of the line, and the state stays CRITICAL.
    QCOMPARE(nagiosReport({down}),
             QByteArray("VEMO CRITICAL - a.example: Connection refused - !!!Offline!!! (in "
                        "maintenance until 2026-05-01 14:00)\n"));
    // With two servers, the first line counts the servers by state, and each server follows on its
    // own line without the VEMO prefix.
    const QByteArray both = nagiosReport({down, up});
    QVERIFY2(both.startsWith("VEMO CRITICAL - 2 servers: 1 CRITICAL, 1 OK"), both.constData());
    QVERIFY2(both.contains("\nCRITICAL - a.example: Connection refused - !!!Offline!!! (in "
                           "maintenance until 2026-05-01 14:00)\n"),
             both.constData());
    // A server without maintenance gets no " (" suffix after its status part.
    QVERIFY(
        !both.contains("b.example: Online, uptime 1h,0m, RAID Clean, backup 2026-12-08 03:00 ("));

    const QByteArray exposition = prometheusReport({down, up}, 1e9, true);
    QVERIFY2(exposition.contains("vemo_maintenance{domain=\"a.example\"} 1\n"),
             exposition.constData());
    QVERIFY(exposition.contains("vemo_maintenance{domain=\"b.example\"} 0\n"));
    QVERIFY(exposition.contains("vemo_up{domain=\"a.example\"} 0\n")); // its state stays

    const QJsonArray json = QJsonDocument::fromJson(jsonReport({down, up})).array();
    QCOMPARE(json[0].toObject()["maintenance_until"].toString(),
             QStringLiteral("2026-05-01T14:00:00+02:00"));
    QCOMPARE(json[0].toObject()["state"].toString(), QStringLiteral("CRITICAL"));
    // A server without maintenance has a null maintenance_until rather than an absent or empty
    // value.
    QVERIFY(json[1].toObject()["maintenance_until"].isNull());
}

QTEST_GUILESS_MAIN(TestFormats)
#include "TestFormats.moc"
