// The probe parser: from a server check's output text and the stored RAID
// reference to the four cells of the server's row.
#include "rules/ProbeVerdicts.h"

#include "support/SampleMdstat.h"

#include <QtTest>

namespace
{

// How serious a cell is: no level (its colours kept), good, alarm or not verified.
enum Paint { Keep, Good, Alarm, Unverified };

// The levels array is indexed by Paint, so the enum order Keep, Good, Alarm, Unverified must match
// None, Ok, Critical, Warning.
CellVerdict cell(const QString& text, Paint paint)
{
    const Level levels[] = {Level::None, Level::Ok, Level::Critical, Level::Warning};
    return {text, levels[paint]};
}

// A healthy one-array mdstat used both as the tail of the probe output and as the stored
// reference; identical pairs are expected to read "Clean".
const QString Mdstat =
    QStringLiteral("Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n"
                   "      1048512 blocks [2/2] [UU]\n\nunused devices: <none>\n");

} // namespace

// Qt Test case for parseProbeOutput, raidComparison and uptimeText.
class TestProbeVerdicts : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void raidByMeaning_data();
    void raidByMeaning();
    void uptime_data();
    void uptime();
};

// As the rows show, the output is: uptime seconds on the first line, a failure count on the
// second, then report lines, then the mdstat text; raidStatus is the stored reference, empty when
// none is stored.
void TestProbeVerdicts::parse_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("raidStatus");
    QTest::addColumn<QString>("uptime");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<int>("backupPaint");
    QTest::addColumn<QString>("raid");
    QTest::addColumn<int>("raidPaint");

    // The backup text is the report lines, each ending in a newline, followed by one space; a zero
    // count is Good.
    QTest::newRow("healthy, verified RAID")
        << "123456\n0\n2026-12-08 03:00\n" + Mdstat << Mdstat << "1d,10h,17m"
        << "2026-12-08 03:00\n " << int(Good) << "Clean" << int(Good);
    // A non-zero count without report lines shows "Time Unknown " at alarm level.
    QTest::newRow("failed backup count, no success file")
        << "90061\n3\n" + Mdstat << Mdstat << "1d,1h,1m"
        << "Time Unknown " << int(Alarm) << "Clean" << int(Good);
    // When the second line is no count, the backup cell is "N/A" with no level, whatever follows.
    QTest::newRow("no report files") << "3599\n" + Mdstat << Mdstat << "59m"
                                     << "N/A" << int(Keep) << "Clean" << int(Good);
    QTest::newRow("report starts with a letter")
        << "0\nfailed\n2026-12-08\n" + Mdstat << Mdstat << "0m"
        << "N/A" << int(Keep) << "Clean" << int(Good);
    // An empty reference gives "Not Verified" even though mdstat was read.
    QTest::newRow("several time lines are all shown")
        << "60\n1\nstarted 01:00\nended 03:00\n" + Mdstat << QString() << "1m"
        << "started 01:00\nended 03:00\n " << int(Alarm) << "Not Verified" << int(Unverified);
    // The count is taken from the line's leading number, so "12 errors" is 12 and raises the
    // alarm.
    QTest::newRow("count with trailing text is read by its number")
        << "60\n12 errors\nmonday\n" + Mdstat << Mdstat << "1m"
        << "monday\n " << int(Alarm) << "Clean" << int(Good);
    QTest::newRow("count 00 is zero") << "60\n00\nmonday\n" + Mdstat << Mdstat << "1m"
                                      << "monday\n " << int(Good) << "Clean" << int(Good);
    // Any non-zero value counts as a failure, whether a fraction or a number beyond double range.
    QTest::newRow("count 0.5 is not zero") << "60\n0.5\nmonday\n" + Mdstat << Mdstat << "1m"
                                           << "monday\n " << int(Alarm) << "Clean" << int(Good);
    QTest::newRow("count beyond double range is not zero")
        << "60\n" + QString(400, QLatin1Char('9')) + "\nmonday\n" + Mdstat << Mdstat << "1m"
        << "monday\n " << int(Alarm) << "Clean" << int(Good);
    // A leading sign makes the line no count, as a letter does.
    QTest::newRow("count with a sign is not a count")
        << "60\n-1\nmonday\n" + Mdstat << Mdstat << "1m"
        << "N/A" << int(Keep) << "Clean" << int(Good);

    // A capital P in a report moves the cut: the RAID text starts there.
    QTest::newRow("capital P in a report, reference stored")
        << "60\n0\nPassed 03:00\n" + Mdstat << Mdstat << "1m"
        << "Time Unknown " << int(Good) << "DIRTY!!!" << int(Alarm);
    QTest::newRow("capital P in a report, nothing stored")
        << "60\n0\nPassed 03:00\n" + Mdstat << QString() << "1m"
        << "Time Unknown " << int(Good) << "Not Verified" << int(Unverified);
    QTest::newRow("lower-case p does not cut")
        << "60\n0\npassed 03:00\n" + Mdstat << Mdstat << "1m"
        << "passed 03:00\n " << int(Good) << "Clean" << int(Good);

    // When no mdstat text is read but a reference is stored, the cell is dirty.
    QTest::newRow("no mdstat, reference stored")
        << "60\n0\nmonday\n"
        << Mdstat << "1m"
        << "monday\n " << int(Good) << "DIRTY!!!" << int(Alarm);
    // The reference of a server without software RAID: none read is clean, arrays are not.
    QTest::newRow("no mdstat, no RAID accepted")
        << "60\n0\nmonday\n"
        << NoRaidReference << "1m"
        << "monday\n " << int(Good) << "Clean" << int(Good);
    // The same no-RAID reference turns dirty once the output holds an array.
    QTest::newRow("arrays appear where no RAID was accepted")
        << "60\n0\nmonday\n" + Mdstat << NoRaidReference << "1m"
        << "monday\n " << int(Good) << "DIRTY!!!" << int(Alarm);
    QTest::newRow("no mdstat, nothing stored")
        << "60\n0\nmonday\n"
        << QString() << "1m"
        << "monday\n " << int(Good) << "Not Verified" << int(Unverified);
    // Any change to the array text, here [UU] becoming [U_], is dirty.
    QTest::newRow("mdstat changed")
        << "60\n0\nmonday\n" + Mdstat << QString(Mdstat).replace("[UU]", "[U_]") << "1m"
        << "monday\n " << int(Good) << "DIRTY!!!" << int(Alarm);
    // A reference without its final newline already differs from the read text.
    QTest::newRow("reference lacks the last LF")
        << "60\n0\nmonday\n" + Mdstat << Mdstat.chopped(1) << "1m"
        << "monday\n " << int(Good) << "DIRTY!!!" << int(Alarm);
    QTest::newRow("comparison is case-sensitive")
        << "60\n0\nmonday\n" + Mdstat << Mdstat.toUpper() << "1m"
        << "monday\n " << int(Good) << "DIRTY!!!" << int(Alarm);

    // Uptime digits alone: U, R, B, C and W are all that text.
    QTest::newRow("uptime digits alone")
        << "123456" << QString() << "1d,10h,17m"
        << "123456 " << int(Alarm) << "Not Verified" << int(Unverified);
    // "0" alone is a zero count and is Good, while the empty RAID text against a stored reference
    // is dirty.
    QTest::newRow("uptime zero alone") << "0" << Mdstat << "0m"
                                       << "0 " << int(Good) << "DIRTY!!!" << int(Alarm);
    // An empty first line reads as 0 seconds; the remaining lines are parsed as usual.
    QTest::newRow("empty uptime line") << "\n0\nmonday\n" + Mdstat << Mdstat << "0m"
                                       << "monday\n " << int(Good) << "Clean" << int(Good);
    // A non-numeric first line gives "0m", and since the second line then starts the mdstat text,
    // there is no count.
    QTest::newRow("uptime not a number") << "up\n" + Mdstat << Mdstat << "0m"
                                         << "N/A" << int(Keep) << "Clean" << int(Good);
    // Empty output leaves every cell at its fallback, and the stored reference makes RAID dirty.
    QTest::newRow("empty text") << "" << Mdstat << "0m"
                                << "N/A" << int(Keep) << "DIRTY!!!" << int(Alarm);
}

// Every row expects the status cell to be "Online" and Good, and the uptime cell never to carry a
// level.
void TestProbeVerdicts::parse()
{
    QFETCH(QString, output);
    QFETCH(QString, raidStatus);
    QFETCH(QString, uptime);
    QFETCH(QString, backup);
    QFETCH(int, backupPaint);
    QFETCH(QString, raid);
    QFETCH(int, raidPaint);

    const ProbeVerdicts v = parseProbeOutput(output, raidStatus);
    QCOMPARE(v.status, cell(QStringLiteral("Online"), Good));
    QCOMPARE(v.uptime, cell(uptime, Keep));
    QCOMPARE(v.backup, cell(backup, Paint(backupPaint)));
    QCOMPARE(v.raid, cell(raid, Paint(raidPaint)));
}

// The RAID cell compares by meaning: what changes on a healthy array (the
// bitmap's page counts, a scrub and the arrays waiting behind it) is left
// out of both texts, all else counts.
void TestProbeVerdicts::raidByMeaning_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<bool>("clean");

    const QString healthy = QString::fromLatin1(MirrorsMdstat);
    const QString scrub = QString::fromLatin1(MirrorsScrubMdstat);
    // qFatal stops the run when the text to replace is missing, so an edited shared sample cannot
    // quietly turn a row into an identical pair.
    const auto edit = [](QString text, const QString& from, const QString& to) {
        if (!text.contains(from))
            qFatal("the sample lacks \"%s\"", qPrintable(from));
        return text.replace(from, to);
    };
    const QString checkLine = "      [==>..................]  check = 12.3% "
                              "(236250432/1919301632) finish=83.2min speed=174720K/sec\n";
    const QString md1Status = "      1919301632 blocks super 1.2 [2/2] [UU]\n";
    const QString md0Status = "      523264 blocks super 1.2 [2/2] [UU]\n";
    const QString bitmap = "0/15 pages [0KB], 65536KB chunk";

    // Only the page counts and KB of the bitmap are ignored; its chunk size, its file and the
    // line's presence all count.
    QTest::newRow("bitmap pages moved")
        << edit(healthy, bitmap, "1/15 pages [4KB], 65536KB chunk") << healthy << true;
    QTest::newRow("bitmap chunk changed")
        << edit(healthy, bitmap, "0/15 pages [0KB], 131072KB chunk") << healthy << false;
    QTest::newRow("bitmap file changed")
        << edit(healthy, bitmap, "1/15 pages [4KB], 65536KB chunk, file: /srv/md1b")
        << edit(healthy, bitmap, bitmap + ", file: /srv/md1a") << false;
    QTest::newRow("bitmap gone") << edit(healthy, "      bitmap: " + bitmap + "\n", "") << healthy
                                 << false;
    // A scrub on either side is ignored, as are arrays delayed or pending behind it.
    QTest::newRow("check running")
        << edit(healthy, md1Status, md1Status + checkLine) << healthy << true;
    QTest::newRow("arrays delayed behind a check") << scrub << healthy << true;
    QTest::newRow("reference taken during a scrub") << healthy << scrub << true;
    QTest::newRow("pending behind a check")
        << edit(scrub, "resync=DELAYED", "resync=PENDING") << healthy << true;
    // A scrub does not hide other changes made at the same time, such as a member going missing.
    QTest::newRow("a member gone during a scrub")
        << edit(scrub, "md0 : active raid1 sdb1[1] sda1[0]", "md0 : active raid1 sda1[0]")
        << healthy << false;
    // A resync is not a scrub, so it counts, and a delayed resync counts when no check is running.
    QTest::newRow("resync running")
        << edit(scrub, "check = 12.3%", "resync = 12.3%") << healthy << false;
    QTest::newRow("resync delayed, no check running")
        << edit(healthy, md0Status, md0Status + "      \tresync=DELAYED\n") << healthy << false;
    QTest::newRow("recovery")
        << edit(edit(healthy, "sdb2[1] sda2[0]", "sdc2[2] sda2[0]"), md1Status,
                "      1919301632 blocks super 1.2 [2/1] [U_]\n      [>....................]  "
                "recovery =  0.4% (8462592/1919301632) finish=160.5min speed=198400K/sec\n")
        << healthy << false;
    QTest::newRow("failed member")
        << edit(edit(healthy, "sdb2[1] sda2[0]", "sdb2[1](F) sda2[0]"), md1Status,
                "      1919301632 blocks super 1.2 [2/1] [U_]\n")
        << healthy << false;
    // A failed spare differs from a plain spare only by its flag, and that still counts.
    QTest::newRow("failed spare") << edit(healthy, "sdb2[1] sda2[0]", "sdc2[2](F) sdb2[1] sda2[0]")
                                  << edit(healthy, "sdb2[1] sda2[0]", "sdc2[2](S) sdb2[1] sda2[0]")
                                  << false;
    QTest::newRow("inactive array")
        << edit(edit(healthy, "md0 : active raid1 sdb1[1] sda1[0]", "md0 : inactive sda1[0](S)"),
                md0Status, "      523264 blocks super 1.2\n")
        << healthy << false;
    const QString container = "Personalities : [raid1]\n"
                              "md126 : active raid1 sda[1] sdb[0]\n"
                              "      976759808 blocks super external:/md127/0 [2/2] [UU]\n"
                              "      bitmap: 0/8 pages [0KB], 65536KB chunk\n\n"
                              "md127 : inactive sdb[1](S) sda[0](S)\n"
                              "      5128 blocks super external:imsm\n\n"
                              "unused devices: <none>\n";
    // The bitmap pages of a container's subarray are ignored as well, while losing a container
    // member counts.
    QTest::newRow("container, its subarray's bitmap moved")
        << edit(container, "0/8 pages [0KB]", "2/8 pages [8KB]") << container << true;
    QTest::newRow("container lost a member")
        << edit(container, "sdb[1](S) sda[0](S)", "sda[0](S)") << container << false;
    QTest::newRow("member replaced")
        << edit(healthy, "sdb2[1] sda2[0]", "sdc2[1] sda2[0]") << healthy << false;
    QTest::newRow("member write-mostly")
        << edit(healthy, "sdb2[1] sda2[0]", "sdb2[1](W) sda2[0]") << healthy << false;
    QTest::newRow("map changed") << edit(healthy, md1Status,
                                         "      1919301632 blocks super 1.2 [2/2] [_U]\n")
                                 << healthy << false;
    // Lines the parser does not know are still compared, even when a scrub is being ignored.
    QTest::newRow("unknown line changed")
        << edit(scrub, md0Status, md0Status + "      future: 2\n")
        << edit(healthy, md0Status, md0Status + "      future: 1\n") << false;
}

// raidComparison gives only two results: "Clean" at Good or "DIRTY!!!" at Alarm.
void TestProbeVerdicts::raidByMeaning()
{
    QFETCH(QString, read);
    QFETCH(QString, accepted);
    QFETCH(bool, clean);
    QCOMPARE(raidComparison(read, accepted), clean ? cell("Clean", Good) : cell("DIRTY!!!", Alarm));
}

// uptimeText shows seconds as days, hours and minutes, dropping the seconds; days appear only from
// one day up and hours only from one hour up. 123456 s = 1 d (86400) + 37056 s = 10 h (36000) +
// 1056 s = 17 min 36 s, giving "1d,10h,17m".
void TestProbeVerdicts::uptime_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");

    QTest::newRow("1 d 10 h 17 min 36 s") << "123456"
                                          << "1d,10h,17m";
    QTest::newRow("1 d 1 h 1 min 1 s") << "90061"
                                       << "1d,1h,1m";
    QTest::newRow("59 min 59 s") << "3599"
                                 << "59m";
    QTest::newRow("zero") << "0"
                          << "0m";
    QTest::newRow("empty") << ""
                           << "0m";
    QTest::newRow("59 s") << "59"
                          << "0m";
    QTest::newRow("two days") << "172800"
                              << "2d,0h,0m";
    QTest::newRow("one day") << "86400"
                             << "1d,0h,0m";
    QTest::newRow("one hour") << "3600"
                              << "1h,0m";
    // Only the leading number is read, so text after the digits is ignored, while a leading blank
    // leaves no number and gives "0m".
    QTest::newRow("digits then text") << "3599 seconds"
                                      << "59m";
    QTest::newRow("leading blank is no number") << " 3599"
                                                << "0m";
    // The fraction takes part in the division, but 3599.99 s is still under an hour and shows 59m.
    QTest::newRow("fraction kept in the arithmetic") << "3599.99"
                                                     << "59m";
    // The divisions in double precision round below whole minutes for some
    // values; the cell shows what that arithmetic gives.
    QTest::newRow("27 min reads 26m") << "1620"
                                      << "26m";
    QTest::newRow("1 h 1 min reads 1h,0m") << "3660"
                                           << "1h,0m";
    QTest::newRow("5 h 3 min reads 5h,2m") << "18180"
                                           << "5h,2m";
    // 1e20 s gives 1157407407407407 whole days; the hours and minutes follow the double
    // arithmetic, not exact division.
    QTest::newRow("huge uptime") << "100000000000000000000"
                                 << "1157407407407407d,12h,0m";
    // A number beyond double range is read as no number and shows "0m", just as the count parser
    // treats it as not zero.
    QTest::newRow("beyond double range is no number") << QString(400, QLatin1Char('9')) << "0m";
}

// The "\n0\n" added to the line gives parseProbeOutput a zero count after the uptime line.
void TestProbeVerdicts::uptime()
{
    QFETCH(QString, line);
    QFETCH(QString, text);
    QCOMPARE(uptimeText(line), text);
    // The parser's Uptime cell is the same text for the same first line.
    QCOMPARE(parseProbeOutput(line + "\n0\n", QString()).uptime.text, text);
}

QTEST_GUILESS_MAIN(TestProbeVerdicts)
#include "TestProbeVerdicts.moc"
