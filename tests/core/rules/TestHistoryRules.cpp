// The rules of a server's history, as pure functions.
#include "rules/HistoryRules.h"

#include <QtTest>

namespace
{

// Minutes and hours in milliseconds, the unit of every event time and watched span here: 60,000 ms
// a minute, 3,600,000 ms an hour.
constexpr qint64 Min = 60'000, Hour = 60 * Min;

// A verdict for a server that answered, with the given RAID and backup levels. The backup text
// "03:00 " has a trailing space, yet the expected event detail is "03:00", so the space is not
// carried into the event.
CheckVerdict online(Level raid, Level backup)
{
    CheckVerdict v;
    v.online = true;
    v.cells.raid = {"x", raid};
    v.cells.backup = {"03:00 ", backup};
    return v;
}

// A status event for server 7 at the given time, with an empty detail.
HistoryEvent status(qint64 at, const QString& state)
{
    return {7, at, HistoryAspect::Status, state, {}};
}

} // namespace

class TestHistoryRules : public QObject
{
    Q_OBJECT
private slots:
    void onlyChangesAreEvents();
    void availabilityCountsOnlyWatchedTime_data();
    void availabilityCountsOnlyWatchedTime();
    void stripShowsTheWorstOfEachPart();
    void durations_data();
    void durations();
    void raidRecheckLeavesItsTrace_data();
    void raidRecheckLeavesItsTrace();
    void sinceSaysTheDayWhenNotToday_data();
    void sinceSaysTheDayWhenNotToday();
};

// The same ServerPast goes through every call: eventsOfCheck compares each verdict with it and
// updates it, so the order of the calls matters.
void TestHistoryRules::onlyChangesAreEvents()
{
    ServerPast past;
    // A first check records what it learnt; the same again records nothing.
    QCOMPARE(eventsOfCheck(7, 1, online(Level::Ok, Level::Ok), past),
             (QList<HistoryEvent>{{7, 1, HistoryAspect::Status, "online", ""},
                                  {7, 1, HistoryAspect::Raid, "clean", ""},
                                  {7, 1, HistoryAspect::Backup, "good", "03:00"}}));
    // Nothing is recorded because past already holds online, clean and good from the check at time
    // 1.
    QCOMPARE(eventsOfCheck(7, 2, online(Level::Ok, Level::Ok), past), QList<HistoryEvent>{});
    // Offline: the status with its reason; RAID and backup are not learnt.
    QCOMPARE(eventsOfCheck(7, 3, offlineVerdict("Connection refused"), past),
             (QList<HistoryEvent>{{7, 3, HistoryAspect::Status, "offline", "Connection refused"}}));
    // The status moved at time 3, while the RAID still dates from time 1: an offline verdict
    // leaves RAID untouched.
    QCOMPARE(past.status.since, 3);
    QCOMPARE(past.raid.since, 1);
    // Back, with a dirty RAID; a backup without a report says nothing.
    QCOMPARE(eventsOfCheck(7, 4, online(Level::Critical, Level::None), past),
             (QList<HistoryEvent>{{7, 4, HistoryAspect::Status, "online", ""},
                                  {7, 4, HistoryAspect::Raid, "dirty", ""}}));
}

void TestHistoryRules::availabilityCountsOnlyWatchedTime_data()
{
    QTest::addColumn<QList<ObservedSpan>>("watched");
    QTest::addColumn<double>("percent"); // < 0: none
    QTest::addColumn<qint64>("counted");
    // Online from 0, offline from 6 h to 8 h; the window is 0 to 10 h.
    QTest::newRow("watched throughout") << QList<ObservedSpan>{{0, 10 * Hour}} << 80.0 << 10 * Hour;
    // Watched 0–2 h and 5–10 h gives 7 h. Of these, 6–8 h is offline (2 h), so 5 h of 7 are
    // online: 71.43 %.
    QTest::newRow("a gap while the monitor was closed")
        << QList<ObservedSpan>{{0, 2 * Hour}, {5 * Hour, 10 * Hour}} << 100.0 * 5 / 7 << 7 * Hour;
    // The single watched hour lies wholly inside the offline span, so 0 % of 1 h.
    QTest::newRow("watched only while offline")
        << QList<ObservedSpan>{{6 * Hour, 7 * Hour}} << 0.0 << Hour;
    // With nothing watched, there is no percent at all rather than 0 %, and 0 ms is counted.
    QTest::newRow("never watched") << QList<ObservedSpan>{} << -1.0 << qint64(0);
}

void TestHistoryRules::availabilityCountsOnlyWatchedTime()
{
    QFETCH(QList<ObservedSpan>, watched);
    QFETCH(double, percent);
    QFETCH(qint64, counted);
    const QList<HistoryEvent> events{status(0, "online"), status(6 * Hour, "offline"),
                                     status(8 * Hour, "online")};
    // The last two arguments bound the window, here 0 to 10 h.
    const Availability a = availability(events, watched, 0, 10 * Hour);
    QCOMPARE(a.observedMs, counted);
    QCOMPARE(a.percent.has_value(), percent >= 0);
    // Compared with a tolerance, since 100 × 5 / 7 is not exact in a double.
    if (a.percent)
        QVERIFY2(qAbs(*a.percent - percent) < 1e-9, qPrintable(QString::number(*a.percent)));
}

void TestHistoryRules::stripShowsTheWorstOfEachPart()
{
    const QList<HistoryEvent> events{
        status(0, "online"),
        {7, Hour, HistoryAspect::Raid, "not_verified", {}},
        status(150 * Min, "offline"),
        status(160 * Min, "online"),
    };
    // Four hours in four parts; the monitor did not watch the last one.
    using C = StripColour;
    // Each part is one hour. 0–1 h is online (Green). 1–2 h has RAID not_verified (Yellow). 2–3 h
    // holds a 10-minute offline spell from 150 to 160 min, and that worst moment colours the whole
    // part Red. 3–4 h lies outside the watched span 0–3 h, so it is Unknown.
    QCOMPARE(historyStrip(events, {{0, 3 * Hour}}, 0, 4 * Hour, 4),
             (QList<C>{C::Green, C::Yellow, C::Red, C::Unknown}));
}

void TestHistoryRules::durations_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds") << qint64(59'000) << "less than a minute";
    QTest::newRow("minutes") << 45 * Min << "45 min";
    QTest::newRow("hours") << 3 * Hour + 12 * Min << "3 h 12 min";
    QTest::newRow("whole hours") << 2 * Hour << "2 h";
    // 53 h 59 min is shown as 2 d 5 h: once days appear, the minutes are dropped, not rounded,
    // since rounding would give 6 h.
    QTest::newRow("days") << 53 * Hour + 59 * Min << "2 d 5 h";
}

void TestHistoryRules::durations()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(durationText(ms), text);
}

void TestHistoryRules::raidRecheckLeavesItsTrace_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cell");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("event"); // "state detail"; empty: none
    // Each row gives the RAID state before the recheck (since time 1), the cell level the recheck
    // saw, the acceptance text, and the expected event as "state detail".
    QTest::newRow("accepted after dirty") << "dirty" << int(Level::Ok) << "accepted by root: x"
                                          << "clean accepted by root: x";
    // Even with the state already clean, an acceptance leaves an event carrying its new detail;
    // because the state does not change, since stays at 1 (see the check below).
    QTest::newRow("accepted while clean") << "clean" << int(Level::Ok) << "accepted by root: y"
                                          << "clean accepted by root: y";
    QTest::newRow("declined, still dirty") << "dirty" << int(Level::Critical) << ""
                                           << "";
    // A decline from not_verified records dirty with an empty detail; joined with a space, that
    // reads "dirty ".
    QTest::newRow("first text declined") << "not_verified" << int(Level::Critical) << ""
                                         << "dirty ";
}

void TestHistoryRules::raidRecheckLeavesItsTrace()
{
    QFETCH(QString, before);
    QFETCH(int, cell);
    QFETCH(QString, accepted);
    QFETCH(QString, event);
    ServerPast past;
    past.raid = {before, 1};
    const auto made = eventOfRaidRecheck(7, 5, Level(cell), accepted, past);
    // State and detail are joined by one space; with no event, the text is empty and matches the
    // rows whose event column is empty.
    QCOMPARE(made ? made->state + ' ' + made->detail : QString(), event);
    // since moves to the recheck's time 5 only when an event actually changes the state.
    QCOMPARE(past.raid.since, made && made->state != before ? 5 : 1);
}

void TestHistoryRules::sinceSaysTheDayWhenNotToday_data()
{
    QTest::addColumn<QDateTime>("since");
    QTest::addColumn<QString>("text");
    // "Now" is 2026-12-13 09:30 local time.
    QTest::newRow("today") << QDateTime(QDate(2026, 12, 13), QTime(6, 18))
                           << "since 06:18, 3 h 12 min";
    // Crossing midnight already shows the date: from 23:50 the day before to 09:30 is 9 h 40 min.
    QTest::newRow("yesterday, minutes ago")
        << QDateTime(QDate(2026, 12, 12), QTime(23, 50)) << "since 2026-12-12 23:50, 9 h 40 min";
    // Exactly 12 days before, so the hours, being zero, are left out.
    QTest::newRow("days ago") << QDateTime(QDate(2026, 12, 1), QTime(9, 0))
                              << "since 2026-12-01 09:00, 12 d";
}

void TestHistoryRules::sinceSaysTheDayWhenNotToday()
{
    QFETCH(QDateTime, since);
    QFETCH(QString, text);
    // Both times are built in local time and passed as milliseconds since the epoch, so the
    // expected texts hold in any time zone where these wall-clock times exist.
    const QDateTime now(QDate(2026, 12, 13), QTime(9, 30));
    QCOMPARE(sinceText(since.toMSecsSinceEpoch(), now.toMSecsSinceEpoch()), text);
}

QTEST_GUILESS_MAIN(TestHistoryRules)
#include "TestHistoryRules.moc"
