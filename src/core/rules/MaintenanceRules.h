#pragma once

#include "rules/HistoryRules.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <optional>

// Planned maintenance: a time in which a server's problems are expected, so
// that they are neither news nor counted against its availability. A window
// is one-off (from one instant to another) or weekly (on some days of the
// week, from one local time of day to another, ending on the next day when
// the end is not later than the start). Weekly windows are read in a time
// zone's local time, so that "Sunday 02:00 to 04:00" stays at 02:00 across a
// change of daylight-saving time. Pure functions, no file.

struct MaintenanceWindow {
    qint64 id = 0; // the row in the file; 0 before it is stored
    ServerId server = 0;
    // One-off: the instants it starts and ends.
    QDateTime starts, ends;
    // Weekly: the days it starts on, bit 0 Monday to bit 6 Sunday, and its
    // local times of day; 0: one-off.
    int weekdays = 0;
    QTime from, until;
    QString comment;
    bool weekly() const { return weekdays != 0; }
    bool operator==(const MaintenanceWindow&) const = default;
};

// One time a window is in force: [start, end).
struct MaintenancePeriod {
    QDateTime start, end;
    QString comment;
    bool operator==(const MaintenancePeriod&) const = default;
};

// The day-of-week bit of QDate::dayOfWeek (1 Monday .. 7 Sunday).
constexpr int weekdayBit(int dayOfWeek)
{
    return 1 << (dayOfWeek - 1);
}

// The instant a local date and time names in zone. A time that a change to
// daylight-saving time skips counts from the end of the skip (as a clock set
// forward shows it); a time that a change back gives twice is its first
// occurrence when first is true, else its second.
QDateTime localInstant(QDate date, QTime time, const QTimeZone& zone, bool first = true);

// The window's time in force that contains at, or the next one after it;
// none when it has ended for good. A weekly window that a change back from
// daylight-saving time lengthens covers both passes of the repeated hour.
std::optional<MaintenancePeriod> currentOrNext(const MaintenanceWindow& window, const QDateTime& at,
                                               const QTimeZone& zone);

// Whether the server is in maintenance at at, and until when: of the
// server's windows in force at at, the one that lasts longest.
std::optional<MaintenancePeriod> maintenanceAt(const QList<MaintenanceWindow>& windows,
                                               ServerId server, const QDateTime& at,
                                               const QTimeZone& zone);

// A time given on the command line: an ISO 8601 local date-time
// ("2026-03-29T04:00", seconds optional, a space for the T, an offset or Z
// allowed) or a duration from now ("90m", "2h", "1d"). None when it is
// neither.
std::optional<QDateTime> parseWhen(const QString& text, const QDateTime& now,
                                   const QTimeZone& zone);

// "Sun 02:00-04:00", "Mon,Wed 22:00-01:00": the days and hours of a weekly
// window; none when it is not that.
std::optional<MaintenanceWindow> parseWeekly(const QString& text);
// The same text of a weekly window.
QString weeklyText(const MaintenanceWindow& window);

// "in maintenance until 2026-03-29 04:00" (the end as local time in zone).
QString maintenanceText(const MaintenancePeriod& period, const QTimeZone& zone);
