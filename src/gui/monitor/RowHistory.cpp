// What the monitor window shows of its servers' past: "since when" in the
// cells' hints, a server's history view, acknowledged problems and planned
// maintenance.

#include "common/HistoryView.h"
#include "monitor/AcknowledgeDialog.h"
#include "monitor/GridCells.h"
#include "monitor/Main.h"
#include "monitor/MaintenanceDialog.h"
#include "monitor/MonitorAlerts.h"
#include "monitor/ServerMemory.h"
#include "monitor/ServersGrid.h"
#include "platform/MessageBox.h"
#include "rules/ClientReason.h"
#include "rules/HistoryRules.h"
#include "rules/MaintenanceRules.h"
#include "rules/Mdstat.h"

#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <QStyle>
#include <QTableWidget>
#include <QTimeZone>
#include <QTimer>

namespace
{

// The same three sequences serve the shortcuts and the shortcuts shown in the row menu, so both
// stay in step.
const QString HistoryKey = QStringLiteral("Ctrl+H");
const QString AcknowledgeKey = QStringLiteral("Ctrl+K");
const QString MaintenanceKey = QStringLiteral("Ctrl+M");

// "since 14:02, 3 h 12 min" of a state the server is in; empty when not known.
QString sinceOf(const KnownState& known, const QString& state, qint64 now)
{
    // Empty unless the server is known to be in the state asked about and its start time is
    // positive; e.g. known Offline since t, asked Offline, gives sinceText(t, now), while asked
    // Dirty gives empty and the caller leaves out the "since" part.
    if (known.state != state || known.since <= 0)
        return {};
    return sinceText(known.since, now);
}

} // namespace

// Wires the grid's table to a right-click row menu and to three shortcuts. Rows here are counted
// from 1: the table's 0-based index gets 1 added before rowMenu, and showAcknowledgement takes 1
// off again to find the cell.
void Main::buildHistoryActions()
{
    QTableWidget* table = grid_->widget();
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& at) {
        // A click below the last row gives an invalid index, and then no menu is shown.
        const QModelIndex index = table->indexAt(at);
        if (!index.isValid())
            return;
        rowMenu(index.row() + 1)->popup(table->viewport()->mapToGlobal(at));
    });
    // The helper runs at once, so capturing by reference is enough; the slot inside captures this
    // and the member pointer by value because it outlives this call. Each shortcut is parented to
    // the table and dies with it.
    const auto key = [&](const QString& sequence, void (Main::*action)(int)) {
        auto* shortcut = new QShortcut(QKeySequence(sequence), table);
        // WidgetShortcut makes the key work only while the table itself has focus.
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            // The action runs only when grid_->row() is positive; 0 or less gets no action.
            if (grid_->row() > 0)
                (this->*action)(grid_->row());
        });
    };
    key(HistoryKey, &Main::showHistory);
    key(AcknowledgeKey, &Main::toggleAcknowledgement);
    key(MaintenanceKey, &Main::planMaintenance);
}

// The clicked row carries the whole selection only when it is part of it; e.g. selection {2, 5}:
// clicking 5 gives {2, 5}, clicking 3 gives {3}.
QList<int> Main::rowsFor(int row) const
{
    const QList<int> selected = grid_->selectedRows();
    return selected.contains(row) ? selected : QList<int>{row};
}

QMenu* Main::rowMenu(int row)
{
    // Each popup builds a new menu, so WA_DeleteOnClose keeps closed menus from piling up on the
    // window.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("RowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const ServerId server = idOfRow(row);
    QAction* history =
        menu->addAction(QStringLiteral("&History..."), this, [this, row] { showHistory(row); });
    history->setShortcut(QKeySequence(HistoryKey));
    // The label is chosen by the clicked row alone, as toggleAcknowledgement also branches on that
    // row.
    const bool acknowledged = memory_->acknowledgement(server).has_value();
    const QList<int> rows = rowsFor(row);
    const bool several = rows.size() > 1;
    bool problem = false, planned = false;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(memory_->history().now(), Qt::UTC);
    // problem and planned are ORed over every affected row, so an action is enabled when any one
    // of them qualifies.
    for (const int each : rows) {
        const ServerId id = idOfRow(each);
        problem |= memory_->hasProblem(id) || memory_->acknowledgement(id).has_value();
        // A window counts when it belongs to this server and is current or still to come at the
        // history's clock, in the system time zone.
        for (const MaintenanceWindow& window : servers_.maintenanceWindows())
            planned |= window.server == id &&
                       currentOrNext(window, now, QTimeZone::systemTimeZone()).has_value();
    }
    // For three rows the labels end in " (3 rows)"; for one row there is no suffix.
    const QString suffix = several ? QStringLiteral(" (%1 rows)").arg(rows.size()) : QString();
    QAction* acknowledge = menu->addAction((acknowledged ? QStringLiteral("&End acknowledgement")
                                                         : QStringLiteral("&Acknowledge...")) +
                                               suffix,
                                           this, [this, row] { toggleAcknowledgement(row); });
    acknowledge->setObjectName(QStringLiteral("AcknowledgeAction"));
    acknowledge->setShortcut(QKeySequence(AcknowledgeKey));
    acknowledge->setEnabled(problem);
    // Planned work starts before the problem: offered for a healthy row too.
    QAction* maintenance = menu->addAction(QStringLiteral("&Maintenance...") + suffix, this,
                                           [this, row] { planMaintenance(row); });
    maintenance->setObjectName(QStringLiteral("MaintenanceAction"));
    maintenance->setShortcut(QKeySequence(MaintenanceKey));
    QAction* endMaintenance = menu->addAction(QStringLiteral("End mai&ntenance") + suffix, this,
                                              [this, row] { this->endMaintenance(row); });
    endMaintenance->setObjectName(QStringLiteral("EndMaintenanceAction"));
    endMaintenance->setEnabled(planned);
    menu->addSeparator();
    QAction* check =
        menu->addAction(QStringLiteral("Check &now"), this, [this, row] { checkNow(row); });
    check->setObjectName(QStringLiteral("CheckNowAction"));
    // Unlike the actions above, Check now is judged on the clicked row alone.
    check->setEnabled(canCheckNow(row));
    menu->addAction(QStringLiteral("&Edit..."), this, [this, row] { editServer(row); })
        ->setObjectName(QStringLiteral("EditAction"));
    menu->addAction(QStringLiteral("&Copy host"), this, [this, row] { copyHost(row); })
        ->setObjectName(QStringLiteral("CopyHostAction"));
    return menu;
}

void Main::showHistory(int row)
{
    // What this run learnt is in the file before it is read.
    memory_->history().flush();
    // Flush then settle, in that order, before HistoryView reads the file named by fileName_; the
    // view is given the history's clock, not the wall clock.
    memory_->history().settle();
    auto* view = new HistoryView(fileName_, idOfRow(row), grid_->textMatrix(row, ServerCol),
                                 memory_->history().now(), this);
    // The view is not modal and deletes itself when closed, so several can be open at once.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->show();
}

// Branches on the clicked row: if it is acknowledged, every acknowledged row among the affected
// ones is ended; else every row with an unacknowledged problem is acknowledged. E.g. rows {2, 4,
// 7}, 4 clicked and unacknowledged, 2 already acknowledged, 4 and 7 with problems: the dialog says
// "2 servers" and acknowledges 4 and 7.
void Main::toggleAcknowledgement(int row)
{
    const QList<int> rows = rowsFor(row);
    if (memory_->acknowledgement(idOfRow(row))) {
        for (const int each : rows)
            if (memory_->acknowledgement(idOfRow(each)))
                endAcknowledgement(each, QStringLiteral("ended by the administrator"));
        return;
    }
    QList<int> problems; // only a problem can be acknowledged
    for (const int each : rows)
        if (memory_->hasProblem(idOfRow(each)) && !memory_->acknowledgement(idOfRow(each)))
            problems << each;
    // Nothing left to acknowledge: no dialog is shown.
    if (problems.isEmpty())
        return;
    AcknowledgeDialog dialog(problems.size() == 1
                                 ? grid_->textMatrix(problems.first(), ServerCol)
                                 : QStringLiteral("%1 servers").arg(problems.size()),
                             memory_->history().now(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Every row gets the same comment and end time from the one dialog.
    for (const int each : problems)
        acknowledge(each, dialog.comment(), dialog.until());
}

void Main::planMaintenance(int row)
{
    // Only rows with a positive server id can get maintenance.
    QList<int> rows;
    for (const int each : rowsFor(row))
        if (idOfRow(each) > 0)
            rows << each;
    if (rows.isEmpty())
        return;
    MaintenanceDialog dialog(rows.size() == 1 ? grid_->textMatrix(rows.first(), ServerCol)
                                              : QStringLiteral("%1 servers").arg(rows.size()),
                             memory_->history().now(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // One window per server: each copy takes the dialog's window and then gets its own server id.
    QList<MaintenanceWindow> windows;
    for (const int each : rows) {
        windows << *dialog.window();
        windows.last().server = idOfRow(each);
    }
    // The history's own writes are done before this one.
    memory_->history().flush();
    memory_->history().settle();
    // On a failed save the warning is shown and nothing is reloaded, so the screen keeps its
    // previous maintenance state.
    if (const StoreStatus saved = servers_.addMaintenance(windows); !saved.ok()) {
        MessageBox::ask(saved.message, windowTitle(), MessageBox::Warning);
        return;
    }
    // Reading the windows first puts them in memory_, so the summary refreshed next already counts
    // them.
    readMaintenance();
    alerts_->refreshSummary(memory_->summary());
}

void Main::endMaintenance(int row)
{
    // As in planMaintenance, rows without a positive server id are left out.
    QList<qint64> ids;
    for (const int each : rowsFor(row))
        if (idOfRow(each) > 0)
            ids << idOfRow(each);
    memory_->history().flush();
    memory_->history().settle();
    // Maintenance ends at the history's clock, the same clock the windows are judged by.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(memory_->history().now(), Qt::UTC);
    if (const StoreStatus saved = servers_.endMaintenance(ids, now); !saved.ok()) {
        MessageBox::ask(saved.message, windowTitle(), MessageBox::Warning);
        return;
    }
    readMaintenance();
    alerts_->refreshSummary(memory_->summary());
}

// Groups the stored windows by server and finds each one's period at the history's clock; a server
// missing from periods is out of maintenance. setMaintenance returns the servers whose state
// changed, and only their Server cells are redrawn.
void Main::readMaintenance()
{
    QHash<ServerId, QList<MaintenanceWindow>> byServer;
    for (const MaintenanceWindow& window : servers_.maintenanceWindows())
        byServer[window.server] << window;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(memory_->history().now(), Qt::UTC);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The work follows the windows, not the rows: at each cycle's start only
    // the rows whose maintenance began, ended or changed are shown anew.
    QHash<ServerId, MaintenancePeriod> periods;
    for (auto windows = byServer.cbegin(); windows != byServer.cend(); ++windows) {
        // rowOf gives 0 for a server with no row in the grid; its windows are skipped.
        if (memory_->rowOf(windows.key()) == 0)
            continue;
        if (const auto period = maintenanceAt(*windows, windows.key(), now, zone))
            periods.insert(windows.key(), *period);
    }
    for (ServerId server : memory_->setMaintenance(periods))
        showAcknowledgement(memory_->rowOf(server));
}

void Main::acknowledge(int row, const QString& comment, std::optional<qint64> until)
{
    // Rows without a positive server id cannot be acknowledged.
    if (idOfRow(row) <= 0)
        return;
    // Memory first, then the cell and the summary, which both read what memory now holds.
    memory_->acknowledge(idOfRow(row), comment, until);
    showAcknowledgement(row);
    alerts_->refreshSummary(memory_->summary());
}

void Main::endAcknowledgement(int row, const QString& why)
{
    // why is handed to memory_ with the ended acknowledgement.
    memory_->endAcknowledgement(idOfRow(row), why);
    showAcknowledgement(row);
    alerts_->refreshSummary(memory_->summary());
}

// Four cases: neither, so any icon and hint are cleared; maintenance only, with a pause icon and
// the maintenance line; acknowledgement only, with a tick icon and its hint; both, with the pause
// icon and the maintenance line above the acknowledgement hint.
void Main::showAcknowledgement(int row)
{
    // Row 0 or less has no cell.
    if (row <= 0)
        return;
    const auto a = memory_->acknowledgement(idOfRow(row));
    const auto maintenance = memory_->maintenance(idOfRow(row));
    // An icon and a hint in the Server cell; its text and colours stay.
    QTableWidgetItem* cell = grid_->widget()->item(row - 1, ServerCol);
    if (!cell)
        return;
    QString maintenanceLine;
    // E.g. "In maintenance until <end in local time>: <comment>", without the colon part when
    // there is no comment.
    if (maintenance)
        maintenanceLine =
            QStringLiteral("In maintenance until %1")
                .arg(maintenance->end.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))) +
            (maintenance->comment.isEmpty() ? QString()
                                            : QStringLiteral(": ") + maintenance->comment);
    if (!a && maintenance) {
        cell->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
        cell->setToolTip(maintenanceLine);
        return;
    }
    if (!a) {
        // Most rows never had either: an empty value set anyway would still
        // tell the view, and a screen reader, of a change.
        if (cell->data(Qt::DecorationRole).isValid())
            cell->setIcon(QIcon());
        if (cell->data(Qt::ToolTipRole).isValid())
            cell->setToolTip(QString());
        return;
    }
    cell->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    QString hint =
        QStringLiteral("Acknowledged %1").arg(sinceText(a->since, memory_->history().now()));
    // until is milliseconds since the epoch, shown in local time.
    if (a->until)
        hint += QStringLiteral(", until %1")
                    .arg(QDateTime::fromMSecsSinceEpoch(*a->until).toString(
                        QStringLiteral("yyyy-MM-dd HH:mm")));
    if (!a->comment.isEmpty())
        hint += QStringLiteral(": ") + a->comment;
    if (maintenance) {
        cell->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
        hint = maintenanceLine + QLatin1Char('\n') + hint;
    }
    cell->setToolTip(hint);
}

void Main::checkFinished(int row, const QString& domain, const CheckVerdict& verdict)
{
    Q_UNUSED(domain);
    const ServerId server = idOfRow(row);
    // Memory learns of every finished check, even one that was not made; only the hints and news
    // below are skipped for it.
    const ServerMemory::CheckEnd end = memory_->checkFinished(server, verdict);
    if (verdict.kind == CheckKind::NotChecked)
        return;
    const ServerHistory& history = memory_->history();
    const qint64 now = history.now();
    // The red cells' hints say since when.
    if (!verdict.online) {
        // An offline hint reads like "<Offline> since …: <reason>" with the advice or the offline
        // parent on a second line.
        const QString since =
            sinceOf(history.known(server, HistoryAspect::Status), HistoryState::Offline, now);
        // Behind an offline parent, that is why; else what to do about it,
        // when there is something to do.
        const QString parent = memory_->offlineParent(server);
        const QString advice = parent.isEmpty()
                                   ? reasonAdvice(verdict.reason)
                                   : QStringLiteral("behind %1, which is offline").arg(parent);
        grid_->setCellToolTip(row, StatusCol,
                              CellText::Offline +
                                  (since.isEmpty() ? QString() : QLatin1Char(' ') + since) +
                                  QStringLiteral(": ") + verdict.reason +
                                  (advice.isEmpty() ? QString() : QLatin1Char('\n') + advice));
    } else {
        // A running scrub first: it is why a healthy array is busy.
        QString raid = (mdScrubs(verdict.md) + mdSummary(verdict.md)).join(QLatin1Char('\n'));
        const QString dirty =
            sinceOf(history.known(server, HistoryAspect::Raid), HistoryState::Dirty, now);
        if (!dirty.isEmpty())
            raid = CellText::Dirty + QLatin1Char(' ') + dirty + QLatin1Char('\n') + raid;
        grid_->setCellToolTip(row, RaidCol, raid);
        const QString failed =
            sinceOf(history.known(server, HistoryAspect::Backup), HistoryState::Failed, now);
        grid_->setCellToolTip(row, BackupCol,
                              failed.isEmpty() ? QString() : QStringLiteral("Failed ") + failed);
    }
    if (memory_->flapping(server)) {
        // The Status hint just set above, if any, is read back so the flapping line is added to
        // it, e.g. "Flapping: its state changed in 40 % of its last checks".
        const QString hint = grid_->cellToolTip(row, StatusCol);
        grid_->setCellToolTip(
            row, StatusCol,
            (hint.isEmpty() ? QString() : hint + QLatin1Char('\n')) +
                QStringLiteral("Flapping: its state changed in %1 % of its last checks")
                    .arg(qRound(memory_->flapPercent(server))));
    }
    // An acknowledgement ends when its server shows no problem any more.
    if (end.acknowledgementEnded) {
        showAcknowledgement(row);
        alerts_->refreshSummary(memory_->summary());
    }
    // News goes out a few seconds after a check found it, so that a burst
    // becomes one summary, not when the cycle ends.
    if (memory_->hasNews() && !newsDelay_->isActive())
        newsDelay_->start();
}
