/*
 * Turns maintenance windows into concrete periods in force, and converts between them and the text
 * given on the command line. localInstant maps a zone's local reading to an instant across
 * daylight-saving changes. currentOrNext uses it to find a weekly window's period in force or
 * next, and maintenanceAt picks, among one server's windows, the period in force that ends last.
 * parseWhen, parseWeekly, weeklyText and maintenanceText only convert text, and nothing keeps
 * state between calls.
 */
#include "rules/MaintenanceRules.h"

#include <QRegularExpression>
#include <algorithm>

namespace
{

// Indexed by QDate::dayOfWeek minus one, so index 0 is Monday, as in weekdayBit; parseWeekly
// matches these names without regard to case, and weeklyText writes them back in this spelling.
const QStringList DayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr qint64 DayMs = 24 * 3600 * 1000;

} // namespace

QDateTime localInstant(QDate date, QTime time, const QTimeZone& zone, bool first)
{
    // The local reading as if it were UTC, less each offset the zone uses
    // around it; an offset fits when the zone uses it at the instant it gives.
    const qint64 naive = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    // The offsets a day either side stand for the offsets before and after a change near the
    // reading, which takes the zone's changes to lie more than a day apart.
    const int before = zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(naive - DayMs, Qt::UTC));
    const int after = zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(naive + DayMs, Qt::UTC));
    QList<qint64> fitting;
    // Example, a zone at UTC+2 that falls back to UTC+1 at 01:00 UTC: local 02:30 gives naive
    // 02:30Z; +2h gives 00:30Z, where the zone is at +2h, and +1h gives 01:30Z, where it is at
    // +1h. Both fit.
    for (const int offset : {before, after}) {
        const qint64 instant = naive - qint64(offset) * 1000;
        if (zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC)) == offset &&
            !fitting.contains(instant))
            fitting << instant;
    }
    // Sorting puts the earlier pass first. Spring-forward example, UTC+1 to UTC+2 at 01:00 UTC:
    // local 02:30 with +1h gives 01:30Z, already at +2h, and with +2h gives 00:30Z, still at +1h.
    // Nothing fits, so the before offset gives 01:30Z, which reads 03:30.
    std::sort(fitting.begin(), fitting.end());
    // In a skipped hour: the reading with the offset before the change, which
    // falls as far after the change as the reading lies after its start.
    const qint64 chosen = fitting.isEmpty() ? naive - qint64(before) * 1000
                          : first           ? fitting.first()
                                            : fitting.last();
    return QDateTime::fromMSecsSinceEpoch(chosen, zone);
}

std::optional<MaintenancePeriod> currentOrNext(const MaintenanceWindow& window, const QDateTime& at,
                                               const QTimeZone& zone)
{
    // A one-off window is its single period and is returned even while it lies wholly after at; an
    // invalid, empty or reversed one gives none.
    if (!window.weekly()) {
        if (!window.starts.isValid() || !window.ends.isValid() || window.ends <= window.starts ||
            window.ends <= at)
            return std::nullopt;
        return MaintenancePeriod{window.starts, window.ends, window.comment};
    }
    // The day is taken in zone, not in at's own zone, so the window's weekdays are the zone's
    // days.
    const QDate today = at.toTimeZone(zone).date();
    // Equal times count as overnight, so such a window would run a full day.
    const bool overnight = window.until <= window.from;
    // A period that started yesterday may still run; a week and a day ahead
    // holds the next start of any day.
    for (QDate day = today.addDays(-1); day <= today.addDays(8); day = day.addDays(1)) {
        if ((window.weekdays & weekdayBit(day.dayOfWeek())) == 0)
            continue;
        // The start takes the first pass of a repeated hour and the end the second. Because days
        // come in order, the first period not yet ended is the current or the next one.
        const QDateTime start = localInstant(day, window.from, zone, true);
        const QDateTime end =
            localInstant(overnight ? day.addDays(1) : day, window.until, zone, false);
        if (end > at && end > start)
            return MaintenancePeriod{start, end, window.comment};
    }
    return std::nullopt;
}

std::optional<MaintenancePeriod> maintenanceAt(const QList<MaintenanceWindow>& windows,
                                               ServerId server, const QDateTime& at,
                                               const QTimeZone& zone)
{
    std::optional<MaintenancePeriod> longest;
    for (const MaintenanceWindow& window : windows) {
        if (window.server != server)
            continue;
        const std::optional<MaintenancePeriod> period = currentOrNext(window, at, zone);
        // currentOrNext only returns periods not yet ended, so start <= at keeps those in force.
        // Of two windows in force ending 04:00 and 06:00, the 06:00 one wins; on equal ends, the
        // earlier one in the list stays.
        if (period && period->start <= at && (!longest || period->end > longest->end))
            longest = period;
    }
    return longest;
}

std::optional<QDateTime> parseWhen(const QString& text, const QDateTime& now, const QTimeZone& zone)
{
    const QString given = text.trimmed();
    // Six digits at most keep the arithmetic in range, since 999999 days is under 1.5e9 minutes.
    // "90m" adds 5400 seconds; "1d" adds 86400 seconds, which is not the same local time of day
    // across a daylight-saving change.
    static const QRegularExpression duration(QStringLiteral("^(\\d{1,6})([mhd])$"));
    if (const QRegularExpressionMatch match = duration.match(given); match.hasMatch()) {
        const qint64 count = match.captured(1).toLongLong();
        const QChar unit = match.captured(2).front();
        const qint64 minutes = unit == QLatin1Char('m')   ? count
                               : unit == QLatin1Char('h') ? count * 60
                                                          : count * 24 * 60;
        return now.addSecs(minutes * 60);
    }
    static const QRegularExpression local(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}(?::\\d{2})?)(Z|[+-]\\d{2}:?\\d{2})?$"));
    const QRegularExpressionMatch match = local.match(given);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
    const QTime time = QTime::fromString(match.captured(2), Qt::ISODate);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Without an offset the reading is local time in zone, taking the first pass of a repeated
    // hour. With one, the text is rebuilt with a T for QDateTime's ISO reader, and the result
    // keeps the given offset.
    if (match.captured(3).isEmpty())
        return localInstant(date, time, zone, true);
    const QDateTime withOffset = QDateTime::fromString(
        match.captured(1) + QLatin1Char('T') + match.captured(2) + match.captured(3), Qt::ISODate);
    if (!withOffset.isValid())
        return std::nullopt;
    return withOffset;
}

std::optional<MaintenanceWindow> parseWeekly(const QString& text)
{
    static const QRegularExpression weekly(QStringLiteral(
        "^([A-Za-z]{3}(?:,[A-Za-z]{3})*)\\s+(\\d{1,2}:\\d{2})\\s*-\\s*(\\d{1,2}:\\d{2})$"));
    const QRegularExpressionMatch match = weekly.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    MaintenanceWindow window;
    // One unknown day name rejects the whole text; a repeated day only sets the same bit again.
    for (const QString& day : match.captured(1).split(QLatin1Char(','))) {
        int index = 0;
        while (index < 7 && DayNames[index].compare(day, Qt::CaseInsensitive) != 0)
            ++index;
        if (index == 7)
            return std::nullopt;
        window.weekdays |= weekdayBit(index + 1);
    }
    // Padding turns "2:00" into "02:00" for the HH:mm format; an hour such as 24 or minutes above
    // 59 give an invalid time, and so none.
    window.from = QTime::fromString(match.captured(2).rightJustified(5, QLatin1Char('0')),
                                    QStringLiteral("HH:mm"));
    window.until = QTime::fromString(match.captured(3).rightJustified(5, QLatin1Char('0')),
                                     QStringLiteral("HH:mm"));
    // Equal times are rejected, so a parsed window never spans zero or a full day.
    if (!window.from.isValid() || !window.until.isValid() || window.from == window.until)
        return std::nullopt;
    return window;
}

QString weeklyText(const MaintenanceWindow& window)
{
    QStringList days;
    // Days come out in Monday-to-Sunday order, whatever order they were given in: "Wed,Mon
    // 2:00-4:00" is written back as "Mon,Wed 02:00-04:00".
    for (int day = 1; day <= 7; ++day)
        if (window.weekdays & weekdayBit(day))
            days << DayNames[day - 1];
    return QStringLiteral("%1 %2-%3")
        .arg(days.join(QLatin1Char(',')), window.from.toString(QStringLiteral("HH:mm")),
             window.until.toString(QStringLiteral("HH:mm")));
}

QString maintenanceText(const MaintenancePeriod& period, const QTimeZone& zone)
{
    // The end is shown in zone's local time, whatever zone the period carries.
    return QStringLiteral("in maintenance until %1")
        .arg(period.end.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}
