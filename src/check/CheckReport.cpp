/*
 * Turns each server's verdict into a monitoring plugin state and the names the report formats
 * share. stateOf is where a verdict becomes a state, and worstState builds on it for the run as a
 * whole.
 */
#include "CheckReport.h"

#include <algorithm>

QString stateName(State state)
{
    switch (state) {
    case State::Ok:
        return QStringLiteral("OK");
    case State::Warning:
        return QStringLiteral("WARNING");
    case State::Critical:
        return QStringLiteral("CRITICAL");
    case State::Unknown:
        break;
    }
    // Returning after the switch, not from a default branch, makes any value outside the four
    // cases UNKNOWN as well.
    return QStringLiteral("UNKNOWN");
}

QString levelName(Level level)
{
    static const char* const names[] = {"none", "ok", "warning", "critical"};
    return QLatin1String(names[int(level)]);
}

State stateOf(const ServerResult& result)
{
    if (!result.checked())
        return State::Unknown;
    switch (severity(result.verdict)) {
    case Level::Critical:
        return State::Critical;
    case Level::Warning:
        return State::Warning;
    default:
        return State::Ok;
    }
}

State worstState(const QList<ServerResult>& results)
{
    if (results.isEmpty())
        return State::Unknown;
    // std::max orders states by their exit numbers, so UNKNOWN (3) outranks WARNING (1): Ok,
    // Unknown, Warning gives UNKNOWN, while Unknown then Critical returns CRITICAL at once.
    State worst = State::Ok;
    for (const ServerResult& result : results) {
        const State state = stateOf(result);
        if (state == State::Critical)
            return state;
        worst = std::max(worst, state);
    }
    return worst;
}

QString maintenanceNote(const ServerResult& result)
{
    if (!result.maintenanceUntil.isValid())
        return {};
    return QStringLiteral("(in maintenance until %1)")
        .arg(result.maintenanceUntil.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}
