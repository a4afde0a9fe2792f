// A row's own actions from the grid's context menu: check the server now,
// edit it, copy its host.

#include "common/Module.h"
#include "maintenance/AddServer.h"
#include "monitor/CheckCycle.h"
#include "monitor/GridCells.h"
#include "monitor/Main.h"
#include "monitor/ServerMemory.h"
#include "monitor/ServersGrid.h"
#include "platform/MessageBox.h"
#include "probe/ServerCheck.h"
#include "store/Passwords.h"
#include "store/ServerLookup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

bool Main::canCheckNow(int row) const
{
    if (idOfRow(row) <= 0)
        return false;
    if (cycle_ && cycle_->checking(row))
        return false;
    return std::none_of(singleChecks_.cbegin(), singleChecks_.cend(),
                        [row](const CheckCycle* check) { return check->property("row") == row; });
}

void Main::checkNow(int row)
{
    if (!canCheckNow(row))
        return;
    const ServerId server = idOfRow(row);
    // A cycle of one row: the check, its lookup and its verdict are the
    // cycle's own, and so are the cells, the history and the alerts.
    auto* check =
        new CheckCycle({grid_->textMatrix(row, ServerCol)}, fileName_, Admission::atMost(1), this);
    check->setProperty("row", row);
    singleChecks_ << check;
    connect(check, &CheckCycle::rowStarted, this, [this, row](int) { rowStarted(row); });
    connect(check, &CheckCycle::rowChecked, this,
            [this, row, server](int, const QString& domain, const CheckVerdict& verdict) {
                if (idOfRow(row) != server)
                    return;
                rowChecked(row, domain, verdict);
                // A cycle tells its news at its end; without one, it goes now.
                if (!module().busy && verdict.kind != CheckKind::NotChecked)
                    tellNews();
            });
    connect(check, &CheckCycle::finished, this, [this, check] {
        singleChecks_.removeOne(check);
        check->deleteLater();
    });
    check->begin();
}

void Main::dropSingleChecks()
{
    // Their clients are ended with them.
    const QList<CheckCycle*> checks = std::exchange(singleChecks_, {});
    qDeleteAll(checks);
}

void Main::editServer(int row)
{
    const QString domain = grid_->textMatrix(row, ServerCol);
    if (idOfRow(row) <= 0 || domain.isEmpty())
        return;
    // As the maintenance window's Edit Server, from the monitor's side as
    // Server Maintenance is: the checks stop, the history is written, and
    // the grid is read anew afterwards.
    SkipBut_Click();
    memory_->history().flush();
    memory_->history().settle();
    {
        AddServer dialog(nullptr, this);
        dialog.setWindowTitle(QStringLiteral("Edit Server"));
        dialog.addBut()->setText(QStringLiteral("&Accept Changes"));
        const StoreStatus status = dialog.beginEdit(domain);
        if (status.ok())
            dialog.exec();
        else
            MessageBox::ask(status.message, domain, MessageBox::Critical);
    }
    module().busy = false;
    Form_Activate();
}

void Main::copyHost(int row)
{
    const QString domain = grid_->textMatrix(row, ServerCol);
    if (idOfRow(row) <= 0 || domain.isEmpty())
        return;
    const ServerLookup::Result found = ServerLookup(fileName_).find(domain);
    if (!found.status.ok()) {
        MessageBox::ask(found.status.error == StoreError::NoCurrentRecord
                            ? QStringLiteral("This server is no longer in the server table.")
                            : found.status.message,
                        domain, MessageBox::Critical);
        return;
    }
    QGuiApplication::clipboard()->setText(ResolveSshHost(found.record));
}
