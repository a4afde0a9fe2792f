#pragma once

#include "rules/ProbeVerdicts.h"

#include <QList>

// Flapping, by the rule of the field's monitoring engines: over a server's
// last 21 checks (20 transitions), each change of state counts with a weight
// that grows from 0.8 for the oldest transition to 1.2 for the newest; the
// weighted share of changes is the server's state change. It starts flapping
// above StartPercent and stops below EndPercent, so a server at the edge does
// not flap in and out.
namespace Flapping
{

inline constexpr int Transitions = 20;
inline constexpr double StartPercent = 30.0;
inline constexpr double EndPercent = 25.0;

// The weighted share of state changes, in percent, over the last checks'
// states (oldest first; only the last Transitions + 1 count). Fewer than two
// states: no change.
double stateChange(const QList<Level>& states);

struct State {
    QList<Level> recent; // oldest first, at most Transitions + 1
    bool flapping = false;
    double percent = 0;
};

enum class Change { None, Started, Ended };

// Records a check's state (the server's severity) and says whether flapping
// started or ended with it.
Change record(State& state, Level level);

} // namespace Flapping
