#include "monitor/MonitorAlerts.h"

#include "monitor/DesktopNotifier.h"

#include <QSystemTrayIcon>
#include <QWidget>

MonitorAlerts::MonitorAlerts(QWidget& window)
    : QObject(&window), window_(window), notifier_(std::make_unique<DBusNotifier>()),
      tray_(new QSystemTrayIcon(this))
{
    tray_->setObjectName(QStringLiteral("TrayIcon"));
    showSummary(uncheckedSummary());
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why != QSystemTrayIcon::Trigger && why != QSystemTrayIcon::DoubleClick)
                    return;
                window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
                window_.show();
                window_.raise();
                window_.activateWindow();
            });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray_->show();
}

MonitorAlerts::~MonitorAlerts() = default;

void MonitorAlerts::cycleEnded(const QList<Notification>& notifications, const TraySummary& summary)
{
    for (const Notification& notification : notifications)
        notifier_->notify(notification);
    showSummary(summary);
}

void MonitorAlerts::refreshSummary(const TraySummary& summary)
{
    if (summary_.colour == TraySummary::Colour::Unknown)
        return; // no cycle has ended yet
    showSummary(summary);
}

void MonitorAlerts::setHistoryProblem(const QString& problem)
{
    if (problem == historyProblem_)
        return;
    historyProblem_ = problem;
    showSummary(summary_);
}

void MonitorAlerts::showSummary(const TraySummary& summary)
{
    if (summary.colour != summary_.colour || tray_->icon().isNull())
        tray_->setIcon(trayIcon(summary.colour));
    tray_->setToolTip(historyProblem_.isEmpty()
                          ? summary.toolTip
                          : summary.toolTip + QStringLiteral("\nHistory not saved: ") +
                                historyProblem_);
    summary_ = summary;
}
