// The window's side of a check cycle: what a row shows while its check runs
// and once it has its verdict.

#include "monitor/GridCells.h"
#include "monitor/Main.h"
#include "monitor/ServerMemory.h"
#include "monitor/ServersGrid.h"
#include "probe/ServerCheck.h"

void Main::rowStarted(int row)
{
    // The status shows pending with no level, the reason left by the last cycle is cleared, and
    // the server cell turns yellow while the check runs.
    showCell(row, StatusCol, {PendingText, Level::None});
    grid_->setCellToolTip(row, StatusCol, QString());
    grid_->setRow(row);
    grid_->setCol(ServerCol);
    grid_->setCellBackColor(Colours::Yellow);
}

void Main::rowChecked(int row, const QString& domain, const CheckVerdict& verdict)
{
    const ProbeVerdicts& cells = verdict.cells;
    showCell(row, StatusCol, cells.status);
    // Only an online verdict fills the uptime, backup and raid cells and records the arrays'
    // level. An offline row keeps its earlier cells and gets the reason as its status tooltip.
    if (verdict.online) {
        showCell(row, UptimeCol, cells.uptime);
        showCell(row, BackupCol, cells.backup);
        showCell(row, RaidCol, cells.raid);
        memory_->arraysRead(idOfRow(row), mdLevel(verdict.md));
    } else {
        grid_->setCellToolTip(row, StatusCol, verdict.reason);
    }
    grid_->setRow(row);
    grid_->setCol(ServerCol);
    grid_->setCellBackColor(Colours::White);
    checkFinished(row, domain, verdict);
}

void Main::rowsSkipped(const QList<int>& armed, int firstQueued)
{
    for (int row : armed) {
        grid_->setRow(row);
        grid_->setCol(ServerCol);
        grid_->setCellBackColor(Colours::White);
    }
    // Armed rows are reset one by one, then every row from firstQueued on at once. Running rows
    // lie between the two and stay yellow until their verdicts arrive.
    grid_->setColumnBackColor(ServerCol, Colours::White, firstQueued);
}
