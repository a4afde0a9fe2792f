/*
 * Turns check verdicts into history events and reads those events back for availability, a
 * coloured strip and duration text. eventsOfCheck and eventOfRaidRecheck compare each aspect's new
 * state with ServerPast and emit an event only on a change, updating the past as they go.
 * availability and historyStrip take events in time order with the spans the monitor was watching;
 * availability first removes maintenance windows rebuilt from Maintenance events and then walks
 * the Status changes through what is left.
 */
#include "rules/HistoryRules.h"

#include <QDateTime>
#include <algorithm>

namespace
{

// aspectName indexes this array by the enum's value and aspectFromName returns an index as the
// enum, so its order must follow HistoryAspect.
const QString AspectNames[] = {QStringLiteral("status"), QStringLiteral("raid"),
                               QStringLiteral("backup"), QStringLiteral("acknowledgement"),
                               QStringLiteral("maintenance")};

// None yields an empty state, which callers take as nothing to record.
QString raidState(Level level)
{
    switch (level) {
    case Level::Ok:
        return HistoryState::Clean;
    case Level::Critical:
        return HistoryState::Dirty;
    case Level::Warning:
        return HistoryState::NotVerified;
    case Level::None:
        break;
    }
    return {};
}

// How bad a state is for the strip: 0 good, 1 a warning, 2 a problem.
int badness(const QString& state)
{
    if (state == HistoryState::Offline || state == HistoryState::Dirty ||
        state == HistoryState::Failed)
        return 2;
    if (state == HistoryState::NotVerified)
        return 1;
    return 0;
}

// The parts of [from, to] that the monitor watched.
QList<ObservedSpan> clipped(const QList<ObservedSpan>& observed, qint64 from, qint64 to)
{
    QList<ObservedSpan> parts;
    for (const ObservedSpan& span : observed) {
        // A span [0, 500] clipped to [200, 800] gives [200, 500]; a span that does not overlap
        // gives a <= b and is dropped.
        const qint64 a = std::max(span.from, from), b = std::min(span.to, to);
        if (a < b)
            parts.append({a, b});
    }
    return parts;
}

// The times of planned maintenance within [from, to], from the events of
// that aspect in time order.
QList<ObservedSpan> maintenanceSpans(const QList<HistoryEvent>& events, qint64 from, qint64 to)
{
    QList<ObservedSpan> spans;
    std::optional<qint64> since;
    // A window whose detail gives no end runs to the end of the range.
    qint64 planned = to;
    const auto close = [&](qint64 at) {
        // An end given after the planned end is cut back to the planned end.
        spans.append({*since, std::min(at, planned)});
        since.reset();
    };
    for (const HistoryEvent& event : events) {
        if (event.aspect != HistoryAspect::Maintenance)
            continue;
        // A window whose planned end passed before this event closes at that end: a start at 100
        // until 200, with the next event at 300, gives [100, 200].
        if (since && planned <= event.at)
            close(planned);
        if (event.state == HistoryState::Maintenance) {
            // A window lengthened while in force says its new end.
            if (!since)
                since = event.at;
            planned = maintenanceUntil(event.detail).value_or(to);
        } else if (event.state == HistoryState::Ended && since) {
            close(event.at);
        }
    }
    if (since)
        close(to);
    return clipped(spans, from, to);
}

// The observed spans less the maintenance spans.
QList<ObservedSpan> without(const QList<ObservedSpan>& observed, const QList<ObservedSpan>& cut)
{
    QList<ObservedSpan> left = observed;
    for (const ObservedSpan& c : cut) {
        QList<ObservedSpan> next;
        for (const ObservedSpan& span : left) {
            // A cut that does not overlap the span leaves it whole.
            if (c.to <= span.from || c.from >= span.to) {
                next.append(span);
                continue;
            }
            // The span keeps its part before the cut and its part after it: [0, 100] less [30, 60]
            // gives [0, 30] and [60, 100].
            if (span.from < c.from)
                next.append({span.from, c.from});
            if (c.to < span.to)
                next.append({c.to, span.to});
        }
        left = next;
    }
    return left;
}

qint64 lengthOf(const QList<ObservedSpan>& spans)
{
    qint64 ms = 0;
    for (const ObservedSpan& span : spans)
        ms += span.to - span.from;
    return ms;
}

} // namespace

QString aspectName(HistoryAspect aspect)
{
    return AspectNames[int(aspect)];
}

std::optional<HistoryAspect> aspectFromName(const QString& name)
{
    for (int i = 0; i < int(std::size(AspectNames)); ++i) {
        if (AspectNames[i] == name)
            return HistoryAspect(i);
    }
    return std::nullopt;
}

QString maintenanceDetail(qint64 until, const QString& comment)
{
    // The end is written in UTC ISO form; maintenanceUntil reads it back as the second
    // space-separated word, so the comment after it never affects the end.
    const QString end = QStringLiteral("until ") +
                        QDateTime::fromMSecsSinceEpoch(until, Qt::UTC).toString(Qt::ISODate);
    return comment.isEmpty() ? end : end + QLatin1Char(' ') + comment;
}

std::optional<qint64> maintenanceUntil(const QString& detail)
{
    if (!detail.startsWith(QLatin1String("until ")))
        return std::nullopt;
    const QDateTime end =
        QDateTime::fromString(detail.section(QLatin1Char(' '), 1, 1), Qt::ISODate);
    if (!end.isValid())
        return std::nullopt;
    return end.toMSecsSinceEpoch();
}

KnownState& ServerPast::of(HistoryAspect aspect)
{
    // Every aspect other than Raid and Backup maps to the status state.
    return aspect == HistoryAspect::Raid ? raid : aspect == HistoryAspect::Backup ? backup : status;
}

QList<HistoryEvent> eventsOfCheck(ServerId server, qint64 at, const CheckVerdict& verdict,
                                  ServerPast& past)
{
    QList<HistoryEvent> events;
    const auto note = [&](HistoryAspect aspect, const QString& state, const QString& detail) {
        KnownState& known = past.of(aspect);
        // An empty state, or one equal to the last known state, records nothing, so repeated
        // checks give no duplicate events.
        if (state.isEmpty() || state == known.state)
            return;
        known = {state, at};
        events.append({server, at, aspect, state, detail});
    };
    note(HistoryAspect::Status, verdict.online ? HistoryState::Online : HistoryState::Offline,
         verdict.online ? QString() : verdict.reason);
    // An offline check says nothing about RAID or backup, so those aspects keep their last known
    // states.
    if (!verdict.online)
        return events;
    note(HistoryAspect::Raid, raidState(verdict.cells.raid.level), {});
    const Level backup = verdict.cells.backup.level;
    // A backup cell of None records nothing; Warning counts as Good, only Critical as Failed.
    if (backup != Level::None)
        note(HistoryAspect::Backup,
             backup == Level::Critical ? HistoryState::Failed : HistoryState::Good,
             verdict.cells.backup.text.trimmed());
    return events;
}

std::optional<HistoryEvent> eventOfRaidRecheck(ServerId server, qint64 at, Level cell,
                                               const QString& accepted, ServerPast& past)
{
    const QString state = raidState(cell);
    if (state.isEmpty())
        return std::nullopt;
    KnownState& known = past.raid;
    const bool changed = state != known.state;
    // An unchanged state still gives an event when a reference was accepted, but leaves the past
    // as it was.
    if (!changed && accepted.isEmpty())
        return std::nullopt;
    if (changed)
        known = {state, at};
    return HistoryEvent{server, at, HistoryAspect::Raid, state, accepted};
}

Availability availability(const QList<HistoryEvent>& events, const QList<ObservedSpan>& observed,
                          qint64 from, qint64 to)
{
    Availability result;
    qint64 up = 0;
    const QList<ObservedSpan> watched = clipped(observed, from, to);
    const QList<ObservedSpan> counted = without(watched, maintenanceSpans(events, from, to));
    // Only watched time that fell in maintenance is counted as maintenance.
    result.maintenanceMs = lengthOf(watched) - lengthOf(counted);
    for (const ObservedSpan& span : counted) {
        // Walk the status changes through the span: each state holds until the next.
        QString state;
        qint64 at = span.from;
        for (const HistoryEvent& event : events) {
            if (event.aspect != HistoryAspect::Status)
                continue;
            // Events at or before the span's start only set the state it opens with; before any
            // Status event the state is empty and that time counts as neither observed nor up.
            if (event.at <= span.from) {
                state = event.state;
                continue;
            }
            if (event.at >= span.to)
                break;
            // Time counts only once a state is known; each state holds until the next Status
            // event.
            if (!state.isEmpty()) {
                result.observedMs += event.at - at;
                up += state == HistoryState::Online ? event.at - at : 0;
            }
            state = event.state;
            at = event.at;
        }
        if (!state.isEmpty()) {
            result.observedMs += span.to - at;
            up += state == HistoryState::Online ? span.to - at : 0;
        }
    }
    // With nothing observed, percent keeps its default instead of dividing by zero.
    if (result.observedMs > 0)
        result.percent = 100.0 * double(up) / double(result.observedMs);
    return result;
}

QList<StripColour> historyStrip(const QList<HistoryEvent>& events,
                                const QList<ObservedSpan>& observed, qint64 from, qint64 to,
                                int parts)
{
    QList<StripColour> strip;
    // max guards the division; with zero or fewer parts the loop never runs and the strip is
    // empty.
    const double width = double(to - from) / std::max(parts, 1);
    for (int i = 0; i < parts; ++i) {
        // From 0 to 1000 in 3 parts the width is 333.33, giving slots [0, 333], [333, 666] and
        // [666, 1000].
        const qint64 a = from + qint64(i * width), b = from + qint64((i + 1) * width);
        int worst = -1; // nothing known of the slot
        for (const ObservedSpan& span : clipped(observed, a, b)) {
            // A watch that ends within the part includes its last instant:
            // the check that ended it found what it found while watched.
            const qint64 end = span.to < b ? span.to + 1 : span.to;
            // Each aspect's state as the watched part begins, then every change within it.
            QString atStart[3];
            for (const HistoryEvent& event : events) {
                // Acknowledgements never colour the strip; events after the watched part are left
                // out.
                if (event.aspect == HistoryAspect::Acknowledgement || event.at >= end)
                    continue;
                if (event.at <= span.from)
                    atStart[int(event.aspect)] = event.state;
                else
                    worst = std::max(worst, badness(event.state));
            }
            for (const QString& state : atStart) {
                if (!state.isEmpty())
                    worst = std::max(worst, badness(state));
            }
        }
        // A slot with no watched time stays Unknown; otherwise its worst state picks red, yellow
        // or green.
        strip.append(worst < 0    ? StripColour::Unknown
                     : worst == 2 ? StripColour::Red
                     : worst == 1 ? StripColour::Yellow
                                  : StripColour::Green);
    }
    return strip;
}

QString durationText(qint64 ms)
{
    // Integer division drops partial minutes: 59 s is less than a minute, and 90,061,000 ms is
    // 1501 minutes, shown as 1 d 1 h.
    const qint64 minutes = ms / 60000;
    if (minutes < 1)
        return QStringLiteral("less than a minute");
    const qint64 days = minutes / (24 * 60), hours = minutes / 60 % 24, mins = minutes % 60;
    // Once there are days, minutes are not shown.
    if (days > 0)
        return hours > 0 ? QStringLiteral("%1 d %2 h").arg(days).arg(hours)
                         : QStringLiteral("%1 d").arg(days);
    if (hours > 0)
        return mins > 0 ? QStringLiteral("%1 h %2 min").arg(hours).arg(mins)
                        : QStringLiteral("%1 h").arg(hours);
    return QStringLiteral("%1 min").arg(mins);
}

QString sinceText(qint64 since, qint64 now)
{
    // Both times are read in local time, so "today" means the same local calendar day as now.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(since);
    const bool today = when.date() == QDateTime::fromMSecsSinceEpoch(now).date();
    const QString at = today ? when.toString(QStringLiteral("HH:mm"))
                             : when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return QStringLiteral("since %1, %2").arg(at, durationText(now - since));
}
