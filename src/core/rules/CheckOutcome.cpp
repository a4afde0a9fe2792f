/*
 * Builds the Offline and NotChecked verdicts and ranks any verdict by one severity level, the
 * worst of its arrays and its four cells when it answered.
 */
#include "rules/CheckOutcome.h"

#include <algorithm>

CheckVerdict offlineVerdict(const QString& reason)
{
    CheckVerdict verdict;
    verdict.kind = CheckKind::Offline;
    verdict.reason = reason;
    verdict.cells.status = {CellText::Offline, Level::Critical};
    return verdict;
}

CheckVerdict notCheckedVerdict(const QString& reason)
{
    // NotChecked differs from Offline only in its kind, so the row still shows the critical status
    // cell while severity gives None.
    CheckVerdict verdict = offlineVerdict(reason);
    verdict.kind = CheckKind::NotChecked;
    return verdict;
}

Level severity(const CheckVerdict& verdict)
{
    switch (verdict.kind) {
    case CheckKind::NotChecked:
        return Level::None;
    case CheckKind::Offline:
        return Level::Critical;
    case CheckKind::Answered:
        break;
    }
    const ProbeVerdicts& c = verdict.cells;
    // The arrays' own level is the starting point, so a degraded array stays critical whatever the
    // RAID cell says.
    Level worst = mdLevel(verdict.md);
    for (const CellVerdict* cell : {&c.status, &c.uptime, &c.raid, &c.backup})
        worst = std::max(worst, cell->level);
    return worst;
}
