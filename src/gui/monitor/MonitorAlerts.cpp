/*
 * Holds the window's ways of telling news outside the grid: desktop notifications through a
 * DBusNotifier, the user's notification command, and a tray icon. cycleEnded and send hand each
 * Notification to the notifier and each NotifyEvent to the command. The tray's icon and tooltip
 * come only from showSummary, which keeps the last summary in summary_. A command failure, a
 * history problem or an edited command can then redraw the tooltip around that same summary. A bad
 * stored command and each command failure are also written to stderr.
 */
#include "monitor/MonitorAlerts.h"

#include "monitor/DesktopNotifier.h"
#include "monitor/NotifyCommandDialog.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdio>

MonitorAlerts::MonitorAlerts(QWidget& window)
    : QObject(&window), window_(window), notifier_(std::make_unique<DBusNotifier>()),
      command_(new NotifyCommand(this)), tray_(new QSystemTrayIcon(this))
{
    tray_->setObjectName(QStringLiteral("TrayIcon"));
    // The stored command is checked once here; a problem only goes to stderr, and the command is
    // set anyway.
    command_->setProgram(storedNotifyCommand());
    if (const QString problem = notifyCommandProblem(command_->program()); !problem.isEmpty())
        std::fprintf(stderr, "vemo: the notification command in vemo.conf: %s\n",
                     qPrintable(problem));
    // An empty problem clears commandProblem_, so the tooltip drops its failure line; either way
    // the last summary is shown again.
    connect(command_, &NotifyCommand::problemChanged, this, [this](const QString& problem) {
        if (!problem.isEmpty())
            std::fprintf(stderr, "vemo: the notification command failed: %s\n",
                         qPrintable(problem));
        commandProblem_ = problem;
        showSummary(summary_);
    });
    auto* menu = new QMenu(&window_);
    menu->setObjectName(QStringLiteral("TrayMenu"));
    menu->addAction(QStringLiteral("Notification &command..."), this, &MonitorAlerts::editCommand);
    tray_->setContextMenu(menu);
    // A summary is shown at once, so the icon and tooltip exist before the first cycle ends.
    showSummary(uncheckedSummary());
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                // Only a click or a double click raises the window; a right click opens the
                // context menu set above.
                if (why != QSystemTrayIcon::Trigger && why != QSystemTrayIcon::DoubleClick)
                    return;
                // Only the minimized bit is cleared, so a maximized window comes back maximized.
                window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
                window_.show();
                window_.raise();
                window_.activateWindow();
            });
    // The tray is built and kept up to date even without a system tray; it is merely not shown.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray_->show();
}

MonitorAlerts::~MonitorAlerts() = default;

void MonitorAlerts::cycleEnded(const QList<Notification>& notifications,
                               const QList<NotifyEvent>& events, const TraySummary& summary)
{
    send(notifications, events);
    showSummary(summary);
}

void MonitorAlerts::send(const QList<Notification>& notifications, const QList<NotifyEvent>& events)
{
    for (const Notification& notification : notifications)
        notifier_->notify(notification);
    for (const NotifyEvent& event : events)
        command_->run(event);
}

void MonitorAlerts::editCommand()
{
    NotifyCommandDialog dialog(command_->program(), &window_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    command_->setProgram(dialog.program());
    commandProblem_.clear();
    showSummary(summary_);
}

void MonitorAlerts::refreshSummary(const TraySummary& summary)
{
    // While summary_ is still Unknown, an acknowledgement's summary would replace the unchecked
    // state before any cycle reported.
    if (summary_.colour == TraySummary::Colour::Unknown)
        return; // no cycle has ended yet
    showSummary(summary);
}

void MonitorAlerts::setHistoryProblem(const QString& problem)
{
    // Returning early on the same problem avoids redrawing the tooltip for a problem that repeats.
    if (problem == historyProblem_)
        return;
    historyProblem_ = problem;
    showSummary(summary_);
}

void MonitorAlerts::showSummary(const TraySummary& summary)
{
    // The icon is rebuilt only when the colour changes, or when none is set yet, as on the first
    // call.
    if (summary.colour != summary_.colour || tray_->icon().isNull())
        tray_->setIcon(trayIcon(summary.colour));
    QString toolTip = summary.toolTip;
    if (!historyProblem_.isEmpty())
        toolTip += QStringLiteral("\nHistory not saved: ") + historyProblem_;
    if (!commandProblem_.isEmpty())
        toolTip += QStringLiteral("\nNotification command failed: ") + commandProblem_;
    tray_->setToolTip(toolTip);
    // summary_ is stored last, so the colour test above compares against the previous summary.
    summary_ = summary;
}
