#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>

class QProcess;

// What a notification tells a command, in its environment: VEMO_DOMAIN,
// VEMO_HOST, VEMO_EVENT ("offline", "online", "raid-dirty", "summary"...),
// VEMO_LEVEL ("ok", "warning", "critical"), VEMO_TEXT, VEMO_SINCE (ISO 8601,
// when the new state was first seen) and VEMO_DURATION (seconds the state
// before it lasted, 0 when not known).
struct NotifyEvent {
    QString domain;
    QString host;
    QString event;
    QString level;
    QString text;
    qint64 since = 0; // ms since the epoch
    qint64 durationSeconds = 0;
    bool operator==(const NotifyEvent&) const = default;
};

// The environment entries of an event ("VEMO_DOMAIN=a.example", ...).
QStringList notifyEnvironment(const NotifyEvent& event);

// The administrator's own notification command (vemo.conf, [notify]
// command=PATH): a program run with no arguments and never through a shell,
// once per notification, with the event in its environment. At most
// MaxRunning run at once, the others wait their turn; each is ended after
// its time. A run that fails (an exit status, a signal, its time up, not
// startable) is said by problemChanged with the first line of its error
// output, until a run succeeds.
class NotifyCommand : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxRunning = 4;
    static constexpr std::chrono::milliseconds DefaultLimit{30000};

    explicit NotifyCommand(QObject* parent = nullptr,
                           std::chrono::milliseconds limit = DefaultLimit);
    ~NotifyCommand() override;

    // The program to run; empty: none, and events are dropped.
    void setProgram(const QString& program) { program_ = program; }
    const QString& program() const { return program_; }

    void run(const NotifyEvent& event);
    int running() const { return int(running_.size()); }
    int waiting() const { return int(waiting_.size()); }
    // Why the last finished run failed; empty after a success.
    const QString& problem() const { return problem_; }

signals:
    void problemChanged(const QString& problem);

private:
    void startNext();
    void finished(QProcess* process, const QString& failure);
    void setProblem(const QString& problem);

    QString program_;
    std::chrono::milliseconds limit_;
    std::deque<NotifyEvent> waiting_;
    QList<QProcess*> running_;
    QString problem_;
};

// The notification command kept in vemo.conf in the working folder; empty
// when none. save returns why it could not be kept, empty when it was.
QString storedNotifyCommand();
QString saveNotifyCommand(const QString& program);
// Why the program cannot be a notification command (not absolute, missing,
// not an executable file); empty when it can. An empty program is none.
QString notifyCommandProblem(const QString& program);
