#include "rules/Parents.h"

namespace Parents
{

bool wouldLoop(const QHash<qint64, qint64>& parents, qint64 child, qint64 parent)
{
    // Up from the parent; a chain longer than the map has looped already.
    qint64 at = parent;
    for (qsizetype steps = 0; at != 0 && steps <= parents.size(); ++steps) {
        if (at == child)
            return true;
        at = parents.value(at);
    }
    return at != 0;
}

} // namespace Parents
