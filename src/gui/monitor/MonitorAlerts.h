#pragma once

#include "monitor/ServerAlerts.h"
#include "monitor/TrayIcons.h"

#include <QObject>
#include <memory>

class Notifier;
class QSystemTrayIcon;
class QWidget;

// Tells the administrator about the checks when the window is not looked at:
// desktop notifications of what changed, and a tray icon of the last cycle.
class MonitorAlerts : public QObject
{
    Q_OBJECT
public:
    // window is raised by a click on the tray icon.
    explicit MonitorAlerts(QWidget& window);
    ~MonitorAlerts() override;

    // A cycle is over: its notifications go out, to the desktop and to the
    // notification command, and the tray sums up the grid.
    void cycleEnded(const QList<Notification>& notifications, const QList<NotifyEvent>& events,
                    const TraySummary& summary);
    // News between cycles: to the desktop and to the notification command.
    void send(const QList<Notification>& notifications, const QList<NotifyEvent>& events);
    NotifyCommand& command() { return *command_; }
    // Asks for the notification command and keeps it in vemo.conf.
    void editCommand();
    // The tray sums up the grid as it shows now (after an acknowledgement),
    // once a cycle has ended.
    void refreshSummary(const TraySummary& summary);
    // Why the history could not be saved, shown in the tray's tooltip until
    // it can; empty: it was.
    void setHistoryProblem(const QString& problem);

    // Shown only where the desktop has a tray; it exists and is kept up to date anyway.
    QSystemTrayIcon& tray() { return *tray_; }
    const TraySummary& summary() const { return summary_; }

private:
    void showSummary(const TraySummary& summary);

    QWidget& window_;
    std::unique_ptr<Notifier> notifier_;
    NotifyCommand* command_;
    QSystemTrayIcon* tray_;
    TraySummary summary_;
    QString historyProblem_;
    QString commandProblem_;
};
