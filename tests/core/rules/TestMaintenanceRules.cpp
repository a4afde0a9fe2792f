// Planned maintenance as pure functions, read in Europe/Berlin around its
// changes of daylight-saving time (2026-03-29 and 2026-10-25), with the
// clock given as an instant.
#include "rules/MaintenanceRules.h"

#include <QtTest>

namespace
{

// The zone in which every rule below reads a weekly window's local hours.
const QTimeZone Berlin("Europe/Berlin");

// Parses an ISO text without an offset and relabels the same wall-clock time as UTC. Without
// setTimeSpec, the text would be read as the test machine's local time.
QDateTime utc(const char* text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// "Sun 02:00-04:00" for a weekly window, "START/END" (UTC) for a one-off one.
MaintenanceWindow window(const QString& text)
{
    // Text that parseWeekly accepts is a weekly window; anything else is split at '/' into a
    // one-off start and end, both in UTC. Either way the window belongs to server 7.
    if (const auto weekly = parseWeekly(text)) {
        MaintenanceWindow w = *weekly;
        w.server = 7;
        return w;
    }
    MaintenanceWindow w;
    w.server = 7;
    w.starts = utc(text.section(QLatin1Char('/'), 0, 0).toLatin1().constData());
    w.ends = utc(text.section(QLatin1Char('/'), 1, 1).toLatin1().constData());
    return w;
}

} // namespace

class TestMaintenanceRules : public QObject
{
    Q_OBJECT
private slots:
    void inMaintenanceAt_data();
    void inMaintenanceAt();
    void nextPeriod_data();
    void nextPeriod();
    void otherServersWindowsDoNotCount();
    void longestWindowInForceWins();
    void when_data();
    void when();
    void weeklyTextRoundTrips_data();
    void weeklyTextRoundTrips();
    void availabilityLeavesMaintenanceOut();
    void maintenanceWithoutItsEndStopsWhenPlanned();
};

void TestMaintenanceRules::inMaintenanceAt_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("at");  // UTC
    QTest::addColumn<QString>("end"); // UTC; empty: not in maintenance
    // 2026-01-04 is a Sunday; Berlin is UTC+1 in winter, UTC+2 in summer.
    QTest::newRow("one-off, inside") << "2026-05-01T10:00:00/2026-05-01T12:00:00"
                                     << "2026-05-01T11:00:00"
                                     << "2026-05-01T12:00:00";
    // The start itself is inside the window.
    QTest::newRow("one-off, at its start") << "2026-05-01T10:00:00/2026-05-01T12:00:00"
                                           << "2026-05-01T10:00:00"
                                           << "2026-05-01T12:00:00";
    // The end itself is outside: the period is half-open.
    QTest::newRow("one-off, at its end") << "2026-05-01T10:00:00/2026-05-01T12:00:00"
                                         << "2026-05-01T12:00:00"
                                         << "";
    QTest::newRow("one-off, before") << "2026-05-01T10:00:00/2026-05-01T12:00:00"
                                     << "2026-05-01T09:59:00"
                                     << "";
    // 01:30 UTC on a winter Sunday is 02:30 in Berlin, and the window ends at 04:00 local, which
    // is 03:00 UTC.
    QTest::newRow("weekly, inside") << "Sun 02:00-04:00"
                                    << "2026-01-04T01:30:00"
                                    << "2026-01-04T03:00:00";
    // The same hour on Monday: the weekday bit does not match.
    QTest::newRow("weekly, other day") << "Sun 02:00-04:00"
                                       << "2026-01-05T01:30:00"
                                       << "";
    // 03:00 UTC is 04:00 local, the exclusive end.
    QTest::newRow("weekly, after its end") << "Sun 02:00-04:00"
                                           << "2026-01-04T03:00:00"
                                           << "";
    // 23:30 UTC Saturday is 00:30 Sunday in Berlin, still inside Saturday's window. It ends at
    // 01:00 local, which is 00:00 UTC.
    QTest::newRow("across midnight, before it") << "Sat 23:00-01:00"
                                                << "2026-01-03T23:30:00"
                                                << "2026-01-04T00:00:00";
    // 21:59 UTC is 22:59 local, one minute before the window opens.
    QTest::newRow("across midnight, after it") << "Sat 23:00-01:00"
                                               << "2026-01-03T21:59:00"
                                               << "";
    QTest::newRow("across midnight, on the next day") << "Sat 23:00-01:00"
                                                      << "2026-01-03T23:10:00"
                                                      << "2026-01-04T00:00:00";
    // Sunday 00:30 local does not fall in Sunday's window, which opens on Sunday evening; only the
    // starting weekday counts.
    QTest::newRow("across midnight, Sunday's start is not Saturday's") << "Sun 23:00-01:00"
                                                                       << "2026-01-03T23:30:00"
                                                                       << "";
    // 23:30 UTC Sunday is 00:30 Monday local, inside the window that began Sunday at 23:00.
    QTest::newRow("across midnight, into Monday") << "Sun 23:00-01:00"
                                                  << "2026-01-04T23:30:00"
                                                  << "2026-01-05T00:00:00";
    // Spring forward: 02:00 to 03:00 does not exist, the window runs one hour.
    QTest::newRow("spring forward, before the skip") << "Sun 02:00-04:00"
                                                     << "2026-03-29T00:59:00"
                                                     << "";
    // 01:00 UTC is 03:00 CEST, right after the skipped hour. The window ends at 04:00 CEST, which
    // is 02:00 UTC.
    QTest::newRow("spring forward, after the skip") << "Sun 02:00-04:00"
                                                    << "2026-03-29T01:00:00"
                                                    << "2026-03-29T02:00:00";
    // Fall back: 02:00 to 03:00 comes twice, the window runs three hours.
    QTest::newRow("fall back, first 02:30") << "Sun 02:00-04:00"
                                            << "2026-10-25T00:30:00"
                                            << "2026-10-25T03:00:00";
    // 01:30 UTC is the second 02:30, now in CET, and it is inside the same period.
    QTest::newRow("fall back, second 02:30") << "Sun 02:00-04:00"
                                             << "2026-10-25T01:30:00"
                                             << "2026-10-25T03:00:00";
    // 02:30 UTC is 03:30 CET, the last hour of the three.
    QTest::newRow("fall back, 03:30 CET") << "Sun 02:00-04:00"
                                          << "2026-10-25T02:30:00"
                                          << "2026-10-25T03:00:00";
    // 00:00 UTC in July is 02:00 CEST, the inclusive start. The end, 04:00 CEST, is 02:00 UTC.
    QTest::newRow("summer keeps local hours") << "Sun 02:00-04:00"
                                              << "2026-07-05T00:00:00"
                                              << "2026-07-05T02:00:00";
    // 02:00 UTC is 04:00 CEST, the exclusive end, even though in winter 02:00 UTC would be inside
    // the window.
    QTest::newRow("summer, an hour early in UTC") << "Sun 02:00-04:00"
                                                  << "2026-07-05T02:00:00"
                                                  << "";
}

void TestMaintenanceRules::inMaintenanceAt()
{
    QFETCH(QString, window);
    QFETCH(QString, at);
    QFETCH(QString, end);
    // ::window reaches the helper, since the fetched QString named window hides it in this scope.
    const std::optional<MaintenancePeriod> period =
        maintenanceAt({::window(window)}, 7, utc(at.toLatin1().constData()), Berlin);
    QCOMPARE(period.has_value(), !end.isEmpty());
    if (period)
        QCOMPARE(period->end, utc(end.toLatin1().constData()));
}

void TestMaintenanceRules::nextPeriod_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("start"); // empty: none any more
    QTest::addColumn<QString>("end");
    QTest::newRow("one-off ahead") << "2026-05-01T10:00:00/2026-05-01T12:00:00"
                                   << "2026-04-01T00:00:00"
                                   << "2026-05-01T10:00:00"
                                   << "2026-05-01T12:00:00";
    // The end is exclusive, so at 12:00 the one-off is over and nothing is left.
    QTest::newRow("one-off over") << "2026-05-01T10:00:00/2026-05-01T12:00:00"
                                  << "2026-05-01T12:00:00"
                                  << ""
                                  << "";
    // Wednesday 22:00 CET is 21:00 UTC, and the window runs past midnight to 00:00 UTC.
    QTest::newRow("weekly, later this week") << "Wed 22:00-01:00"
                                             << "2026-01-05T12:00:00"
                                             << "2026-01-07T21:00:00"
                                             << "2026-01-08T00:00:00";
    // 10:00 UTC is 11:00 CET, this week's end, so the next period is the following Monday at 09:00
    // UTC.
    QTest::newRow("weekly, just passed: next week") << "Mon 10:00-11:00"
                                                    << "2026-01-05T10:00:00"
                                                    << "2026-01-12T09:00:00"
                                                    << "2026-01-12T10:00:00";
    // The period opens at 03:00 CEST, since 02:00 to 03:00 does not exist, and lasts one hour.
    QTest::newRow("weekly, into the spring change") << "Sun 02:00-04:00"
                                                    << "2026-03-28T12:00:00"
                                                    << "2026-03-29T01:00:00"
                                                    << "2026-03-29T02:00:00";
    // 02:00 CEST to 04:00 CET spans three hours of UTC.
    QTest::newRow("weekly, into the autumn change") << "Sun 02:00-04:00"
                                                    << "2026-10-24T12:00:00"
                                                    << "2026-10-25T00:00:00"
                                                    << "2026-10-25T03:00:00";
}

void TestMaintenanceRules::nextPeriod()
{
    QFETCH(QString, window);
    QFETCH(QString, at);
    QFETCH(QString, start);
    QFETCH(QString, end);
    const std::optional<MaintenancePeriod> period =
        currentOrNext(::window(window), utc(at.toLatin1().constData()), Berlin);
    QCOMPARE(period.has_value(), !start.isEmpty());
    if (period) {
        QCOMPARE(period->start, utc(start.toLatin1().constData()));
        QCOMPARE(period->end, utc(end.toLatin1().constData()));
    }
}

void TestMaintenanceRules::otherServersWindowsDoNotCount()
{
    // One window at the same hours, moved to server 8. maintenanceAt counts it only when asked
    // about server 8.
    MaintenanceWindow other = window("2026-05-01T10:00:00/2026-05-01T12:00:00");
    other.server = 8;
    QVERIFY(!maintenanceAt({other}, 7, utc("2026-05-01T11:00:00"), Berlin));
    QVERIFY(maintenanceAt({other}, 8, utc("2026-05-01T11:00:00"), Berlin));
}

void TestMaintenanceRules::longestWindowInForceWins()
{
    // At 11:00 the third window has not begun. Of the two in force, 09:00–15:00 ends later, and
    // its end is the one reported.
    const auto period = maintenanceAt({window("2026-05-01T10:00:00/2026-05-01T12:00:00"),
                                       window("2026-05-01T09:00:00/2026-05-01T15:00:00"),
                                       window("2026-05-01T12:00:00/2026-05-01T18:00:00")},
                                      7, utc("2026-05-01T11:00:00"), Berlin);
    QVERIFY(period);
    QCOMPARE(period->end, utc("2026-05-01T15:00:00"));
}

void TestMaintenanceRules::when_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("expected"); // UTC; empty: refused
    QTest::newRow("minutes") << "90m"
                             << "2026-05-01T10:00:00"
                             << "2026-05-01T11:30:00";
    QTest::newRow("hours") << "2h"
                           << "2026-05-01T10:00:00"
                           << "2026-05-01T12:00:00";
    QTest::newRow("days") << "1d"
                          << "2026-05-01T10:00:00"
                          << "2026-05-02T10:00:00";
    // Without an offset, the text is Berlin time; 1 May is in CEST, so 04:00 is 02:00 UTC.
    QTest::newRow("local summer time") << "2026-05-01T04:00"
                                       << ""
                                       << "2026-05-01T02:00:00";
    // A space may stand for the T, and seconds are kept; January is CET, one hour ahead of UTC.
    QTest::newRow("local winter time, seconds") << "2026-01-01 04:00:30"
                                                << ""
                                                << "2026-01-01T03:00:30";
    // 02:30 does not exist that night. It is read as 01:30 UTC, which is 03:30 CEST.
    QTest::newRow("local, in the spring skip") << "2026-03-29T02:30"
                                               << ""
                                               << "2026-03-29T01:30:00";
    // An explicit offset overrides Berlin.
    QTest::newRow("with an offset") << "2026-05-01T04:00+00:00"
                                    << ""
                                    << "2026-05-01T04:00:00";
    QTest::newRow("UTC") << "2026-05-01T04:00Z"
                         << ""
                         << "2026-05-01T04:00:00";
    QTest::newRow("no unit") << "90"
                             << "2026-05-01T10:00:00"
                             << "";
    QTest::newRow("unknown unit") << "2w"
                                  << "2026-05-01T10:00:00"
                                  << "";
    // A date without a time is refused rather than taken as midnight.
    QTest::newRow("date alone") << "2026-05-01"
                                << ""
                                << "";
    QTest::newRow("no such day") << "2026-02-30T04:00"
                                 << ""
                                 << "";
    QTest::newRow("no such hour") << "2026-05-01T25:00"
                                  << ""
                                  << "";
}

void TestMaintenanceRules::when()
{
    QFETCH(QString, text);
    QFETCH(QString, now);
    QFETCH(QString, expected);
    // Rows with an absolute time leave now empty, so a fixed instant in 2000 stands in; their
    // expected results do not depend on it.
    const std::optional<QDateTime> parsed = parseWhen(
        text, now.isEmpty() ? utc("2000-01-01T00:00:00") : utc(now.toLatin1().constData()), Berlin);
    QCOMPARE(parsed.has_value(), !expected.isEmpty());
    if (parsed)
        QCOMPARE(*parsed, utc(expected.toLatin1().constData()));
}

void TestMaintenanceRules::weeklyTextRoundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // empty: refused
    QTest::addColumn<int>("days");
    QTest::newRow("one day") << "Sun 02:00-04:00"
                             << "Sun 02:00-04:00" << weekdayBit(7);
    QTest::newRow("several, any case, short hour")
        << "wed,MON 9:00 - 01:00"
        << "Mon,Wed 09:00-01:00" << (weekdayBit(1) | weekdayBit(3));
    QTest::newRow("no such day") << "Sux 02:00-04:00"
                                 << "" << 0;
    // A window whose start equals its end has no length and is refused.
    QTest::newRow("no length") << "Sun 02:00-02:00"
                               << "" << 0;
    QTest::newRow("no hours") << "Sun"
                              << "" << 0;
}

void TestMaintenanceRules::weeklyTextRoundTrips()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(int, days);
    const std::optional<MaintenanceWindow> weekly = parseWeekly(text);
    QCOMPARE(weekly.has_value(), !shown.isEmpty());
    if (weekly) {
        QCOMPARE(weekly->weekdays, days);
        QCOMPARE(weeklyText(*weekly), shown);
    }
}

void TestMaintenanceRules::availabilityLeavesMaintenanceOut()
{
    constexpr qint64 Hour = 3600'000;
    // Watched for 10 h; offline from 2 h to 4 h, all of it in maintenance
    // from 1 h to 5 h; offline again from 8 h to 9 h.
    const QList<HistoryEvent> events{
        {7, 0, HistoryAspect::Status, HistoryState::Online, {}},
        {7, 1 * Hour, HistoryAspect::Maintenance, HistoryState::Maintenance, "kernel"},
        {7, 2 * Hour, HistoryAspect::Status, HistoryState::Offline, "refused"},
        {7, 4 * Hour, HistoryAspect::Status, HistoryState::Online, {}},
        {7, 5 * Hour, HistoryAspect::Maintenance, HistoryState::Ended, {}},
        {7, 8 * Hour, HistoryAspect::Status, HistoryState::Offline, "refused"},
        {7, 9 * Hour, HistoryAspect::Status, HistoryState::Online, {}},
    };
    // Maintenance from 1 h to 5 h takes 4 h out of the 10 watched hours, leaving 6 h. The offline
    // span 2–4 h lies wholly inside it and does not count; 8–9 h does, so 5 of 6 hours are online:
    // 83.33 %.
    const Availability a = availability(events, {{0, 10 * Hour}}, 0, 10 * Hour);
    QCOMPARE(a.maintenanceMs, 4 * Hour);
    QCOMPARE(a.observedMs, 6 * Hour);
    QVERIFY(a.percent);
    // Compared to a tenth of a percent: qRound(833.33) and qRound(5.0/6.0 × 1000) are both 833.
    QCOMPARE(qRound(*a.percent * 10), qRound(5.0 / 6.0 * 1000));
}

void TestMaintenanceRules::maintenanceWithoutItsEndStopsWhenPlanned()
{
    constexpr qint64 Hour = 3600'000;
    // Offline from 1 h on; maintenance planned from 1 h to 3 h, and the
    // monitor that would have written its end was not running then.
    const QList<HistoryEvent> events{
        {7, 0, HistoryAspect::Status, HistoryState::Online, {}},
        {7, 1 * Hour, HistoryAspect::Maintenance, HistoryState::Maintenance,
         maintenanceDetail(3 * Hour, "disk swap")},
        {7, 1 * Hour, HistoryAspect::Status, HistoryState::Offline, "refused"},
    };
    // The detail carries the planned end, and maintenanceUntil reads it back from what
    // maintenanceDetail wrote.
    QCOMPARE(maintenanceUntil(events[1].detail), std::optional<qint64>(3 * Hour));
    // With no Ended event, maintenance stops at its planned 3 h: 2 h of maintenance. That leaves
    // 0–1 h online and 3–4 h offline among the 2 h counted, so 50 %.
    const Availability a = availability(events, {{0, 4 * Hour}}, 0, 4 * Hour);
    QCOMPARE(a.maintenanceMs, 2 * Hour);
    QCOMPARE(a.observedMs, 2 * Hour);
    QCOMPARE(qRound(*a.percent), 50);
}

QTEST_APPLESS_MAIN(TestMaintenanceRules)
#include "TestMaintenanceRules.moc"
