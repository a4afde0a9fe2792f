// The monitor window's find bar: which rows show while it is open.

#include "monitor/FindBar.h"
#include "monitor/Main.h"
#include "monitor/MonitorLayout.h"
#include "monitor/ServerMemory.h"
#include "monitor/ServersGrid.h"

#include <QLabel>
#include <QShortcut>
#include <QTableWidget>
#include <algorithm>

void Main::buildFindBar()
{
    auto* find = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
    connect(find, &QShortcut::activated, this, &Main::openFind);
    // A slash finds as well, from the grid only: in a text box it is a slash.
    auto* slash = new QShortcut(QKeySequence(QStringLiteral("/")), grid_->widget());
    slash->setContext(Qt::WidgetShortcut);
    connect(slash, &QShortcut::activated, this, &Main::openFind);
    connect(findBar_, &FindBar::changed, this, &Main::applyFind);
    connect(findBar_, &FindBar::closeRequested, this, &Main::closeFind);
    // On to the first row found, in the column the grid was in.
    connect(findBar_, &FindBar::toRows, this, [this] {
        for (int row = 1; row < grid_->rows(); ++row) {
            if (grid_->rowHidden(row))
                continue;
            grid_->widget()->setCurrentCell(row - 1, std::max(grid_->col(), 0));
            break;
        }
        grid_->widget()->setFocus(Qt::OtherFocusReason);
    });

    // Over the grid, below its titles, while the file has no servers.
    emptyHint_ = new QLabel(
        QStringLiteral("No servers yet: add them in Server Maintenance, or import a list with "
                       "vemo --import FILE."),
        this);
    emptyHint_->setObjectName(QStringLiteral("EmptyHint"));
    emptyHint_->setWordWrap(true);
    emptyHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    emptyHint_->hide();
}

bool Main::findOpen() const
{
    return !findBar_->isHidden();
}

void Main::openFind()
{
    if (!findOpen()) {
        findBar_->show();
        grid_->setTop(MonitorLayout::GridTopWithFindBar);
        Form_Resize();
        applyFind();
    }
    findBar_->focusBox();
}

void Main::closeFind()
{
    if (!findOpen())
        return;
    findBar_->hide();
    grid_->setTop(MonitorLayout::GridTop);
    Form_Resize();
    applyFind();
    grid_->widget()->setFocus(Qt::OtherFocusReason);
}

bool Main::rowFound(int row) const
{
    const ServerId server = idOfRow(row);
    if (findBar_->problemsOnly() && memory_->level(server) < Level::Warning)
        return false;
    return findMatches(memory_->searchTexts(server), findBar_->typed());
}

void Main::applyFind()
{
    const bool open = findOpen();
    const int rows = grid_->rows();
    findShown_ = 0;
    // The table repaints once, after the last row: a repaint requested per
    // hidden row made a keystroke over 10,000 rows ten times slower.
    grid_->widget()->setUpdatesEnabled(false);
    // Only the rows that change are touched.
    for (int row = 1; row < rows; ++row) {
        const bool shown = !open || rowFound(row);
        if (grid_->rowHidden(row) == shown)
            grid_->setRowHidden(row, !shown);
        findShown_ += shown ? 1 : 0;
    }
    grid_->widget()->setUpdatesEnabled(true);
    if (open)
        findBar_->setCount(findShown_, rows - 1);
}

void Main::applyFindToRow(int row)
{
    if (!findOpen())
        return;
    const bool shown = rowFound(row);
    if (grid_->rowHidden(row) != shown)
        return;
    grid_->setRowHidden(row, !shown);
    findShown_ += shown ? 1 : -1;
    findBar_->setCount(findShown_, grid_->rows() - 1);
}
