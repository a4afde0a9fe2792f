#pragma once

#include <QString>

// The cause of a failed check in a few fixed words, for a monitoring label
// that must not take any value a reason can hold: "refused", "timeout",
// "auth", "host-key", "too-large", "unreachable" or "other".
QString failureCause(const QString& reason);
