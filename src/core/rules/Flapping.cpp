/*
 * Computes a weighted share of state changes over a sliding window and turns it into flapping
 * start and end events with a gap between the two thresholds.
 */
#include "rules/Flapping.h"

namespace Flapping
{

double stateChange(const QList<Level>& states)
{
    // With 25 states, first is 4, so only states 4 to 24 (21 states, 20 transitions) are looked
    // at.
    const qsizetype first = std::max<qsizetype>(0, states.size() - (Transitions + 1));
    double weighted = 0;
    for (qsizetype i = first + 1; i < states.size(); ++i) {
        if (states[i] == states[i - 1])
            continue;
        // The transition's place among the last Transitions, 0 the oldest.
        const qsizetype place = Transitions - (states.size() - i);
        weighted += 0.8 + 0.4 * double(place) / double(Transitions - 1);
    }
    // Twenty changes weigh 20 on average, giving 100%; the divisor stays Transitions however few
    // states there are.
    return 100.0 * weighted / Transitions;
}

Change record(State& state, Level level)
{
    state.recent.append(level);
    if (state.recent.size() > Transitions + 1)
        state.recent.removeFirst();
    state.percent = stateChange(state.recent);
    // Between EndPercent and StartPercent the flag keeps its value, so a server at 27% stays as it
    // was.
    if (!state.flapping && state.percent > StartPercent) {
        state.flapping = true;
        return Change::Started;
    }
    if (state.flapping && state.percent < EndPercent) {
        state.flapping = false;
        return Change::Ended;
    }
    return Change::None;
}

} // namespace Flapping
