#pragma once

#include "monitor/ServerAlerts.h"
#include "monitor/ServerHistory.h"
#include "monitor/TrayIcons.h"
#include "rules/Flapping.h"
#include "rules/MaintenanceRules.h"

#include <QList>
#include <QString>
#include <optional>

// A server as the grid shows it: its row in the file and its domain.
struct ShownServer {
    ServerId id = 0;
    QString domain;
    QString host = {}; // where it is reached, for the notification command
    QStringList tags = {};
    ServerId parent = 0; // the server it is reached through; 0: none
    bool operator==(const ShownServer&) const = default;
};

// Everything the window remembers of its servers, by their rows in the file,
// in one place without widgets: the history and the acknowledgements, what
// the cells show, and each server's last check for the alerts. The window
// tells it what happened and shows what it answers.
class ServerMemory
{
public:
    explicit ServerMemory(
        const QString& fileName,
        ServerHistory::Clock clock = [] { return QDateTime::currentMSecsSinceEpoch(); },
        qint64 cycleMs = ServerHistory::DefaultCycleMs);

    ServerHistory& history() { return history_; }

    // The grid shows these servers now, in row order, its cells empty. What
    // is remembered is read from the file again, so that a rename, a removal
    // or a server added under an old name finds memory as the file has it.
    void showServers(const QList<ShownServer>& servers);
    const QList<ShownServer>& servers() const { return servers_; }
    // The server's domain; empty for one not shown.
    QString domainOf(ServerId server) const { return domains_.value(server); }
    // Its place in the order shown (1 for the first); 0 for one not shown.
    int rowOf(ServerId server) const { return rows_.value(server); }

    // A verdict was written into a server's cell; what its arrays say of themselves.
    void cellWritten(ServerId server, int col, const CellVerdict& verdict);
    void arraysRead(ServerId server, Level level) { shown_.writeArrays(server, level); }

    // A check of a server ended. One that learnt nothing (CheckKind::NotChecked)
    // is neither history nor news. The first check after a start is news where
    // it differs from the state stored before it. An acknowledgement ends
    // when its server shows no problem any more.
    struct CheckEnd {
        KnownState before; // the status before the check
        bool acknowledgementEnded = false;
    };
    CheckEnd checkFinished(ServerId server, const CheckVerdict& verdict);

    void cycleStarted() { history_.cycleStarted(); }

    // What is to be told since it was last taken: the changes of the checks
    // that ended, told at once or gathered into a burst's summary. Nothing of
    // an acknowledged server; nothing of a flapping one but its start and
    // end; nothing of a server gone offline behind an offline parent, whose
    // own notification counts the servers behind it.
    struct News {
        QList<Notification> notifications;
        QList<NotifyEvent> commandEvents; // the same, for the notification command
    };
    bool hasNews() const { return !pending_.isEmpty(); }
    News takeNews();

    // The cycle is over: the news not taken yet, the tray's summary, and the
    // acknowledgements whose time is up.
    struct CycleEnd {
        QList<Notification> notifications;
        QList<NotifyEvent> commandEvents;
        TraySummary summary;
        QList<ServerId> acknowledgementsEnded;
    };
    CycleEnd cycleEnded();

    // The offline parent a server is behind, when it has one: its domain.
    QString offlineParent(ServerId server) const;
    // Whether the server's state changes too often, and by how much (percent).
    bool flapping(ServerId server) const { return flaps_.value(server).flapping; }
    double flapPercent(ServerId server) const { return flaps_.value(server).percent; }

    // The summary of the grid as it shows now.
    TraySummary summary() const;
    bool hasProblem(ServerId server) const { return shown_.hasProblem(server); }
    // The worst level the server's row shows (see ShownCells::level).
    Level level(ServerId server) const { return shown_.level(server); }
    // What the find bar matches a server by: its domain and its tags.
    QStringList searchTexts(ServerId server) const
    {
        return QStringList{domains_.value(server)} + tags_.value(server);
    }

    std::optional<Acknowledgement> acknowledgement(ServerId server) const
    {
        return history_.acknowledgement(server);
    }
    void acknowledge(ServerId server, const QString& comment, std::optional<qint64> until)
    {
        history_.acknowledge(server, comment, until);
    }
    void endAcknowledgement(ServerId server, const QString& why)
    {
        history_.endAcknowledgement(server, why);
    }

    // The servers in planned maintenance now and until when, as read from the
    // file at a cycle's start; a server that enters or leaves maintenance
    // leaves an event in its history. Such a server sends nothing and is
    // counted apart in the tray. Answers the servers whose maintenance began,
    // ended or changed.
    QSet<ServerId> setMaintenance(const QHash<ServerId, MaintenancePeriod>& periods);
    // The servers in maintenance now.
    QList<ServerId> inMaintenanceNow() const { return maintenance_.keys(); }
    std::optional<MaintenancePeriod> maintenance(ServerId server) const
    {
        const auto found = maintenance_.constFind(server);
        return found == maintenance_.cend() ? std::nullopt : std::optional(*found);
    }

private:
    QSet<ServerId> inMaintenance() const;

    ServerHistory history_;
    QList<ShownServer> servers_;
    QList<ServerId> ids_;
    QHash<ServerId, QString> domains_;
    QHash<ServerId, int> rows_;
    QHash<ServerId, QString> hosts_;
    QHash<ServerId, QStringList> tags_;
    QHash<ServerId, ServerId> parents_;
    // Children whose going offline was not told, behind an offline parent:
    // their coming back is not told either.
    QSet<ServerId> untold_;
    QHash<ServerId, Flapping::State> flaps_;
    QSet<ServerId> flappingNow_; // those of flaps_ that flap, for the tray
    StateTracker tracker_;
    ShownCells shown_;
    QList<StateChange> pending_;
    QHash<ServerId, MaintenancePeriod> maintenance_;
};
