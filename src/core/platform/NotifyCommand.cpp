/*
 * Runs the administrator's notification command once per event, as a child process that gets the
 * event only through VEMO_ environment entries, and reads and writes that command's path in
 * vemo.conf. run() queues the event, and startNext() launches from the queue while fewer than
 * MaxRunning processes run. Every end of a process (an exit, a kill by its timer, a failed start)
 * goes through finished(), which drops it from running_, records the outcome in problem_ and
 * starts the next waiting event. problemChanged is emitted only when the text changes.
 */
#include "platform/NotifyCommand.h"

#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTimer>

namespace
{

const QString SettingsFile = QStringLiteral("vemo.conf");
const QString CommandEntry = QStringLiteral("notify/command");
// What is kept of a failed run's error output.
constexpr qint64 ErrorBytes = 4096;

// Only the first ErrorBytes are decoded; then the text up to the first newline is taken and
// trimmed, so "bad token\nretry" gives "bad token".
QString firstLine(const QByteArray& output)
{
    return QString::fromUtf8(output.left(ErrorBytes)).section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

QStringList notifyEnvironment(const NotifyEvent& event)
{
    // A zero or negative time leaves VEMO_SINCE set but empty rather than naming the epoch.
    const QString since = event.since > 0
                              ? QDateTime::fromMSecsSinceEpoch(event.since).toString(Qt::ISODate)
                              : QString();
    return {QStringLiteral("VEMO_DOMAIN=") + event.domain,
            QStringLiteral("VEMO_HOST=") + event.host,
            QStringLiteral("VEMO_EVENT=") + event.event,
            QStringLiteral("VEMO_LEVEL=") + event.level,
            QStringLiteral("VEMO_TEXT=") + event.text,
            QStringLiteral("VEMO_SINCE=") + since,
            QStringLiteral("VEMO_DURATION=") + QString::number(event.durationSeconds)};
}

NotifyCommand::NotifyCommand(QObject* parent, std::chrono::milliseconds limit)
    : QObject(parent), limit_(limit)
{
}

NotifyCommand::~NotifyCommand()
{
    // A command still running is ended with the program.
    for (QProcess* process : std::as_const(running_)) {
        // Disconnecting first keeps the finished and errorOccurred handlers, which capture this,
        // from calling finished() while the object is being destroyed; each kill is then waited on
        // for up to one second.
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
    }
}

void NotifyCommand::run(const NotifyEvent& event)
{
    // Without a program the event is dropped, not kept for a later program.
    if (program_.isEmpty())
        return;
    waiting_.push_back(event);
    startNext();
}

void NotifyCommand::startNext()
{
    while (running_.size() < MaxRunning && !waiting_.empty()) {
        const NotifyEvent event = std::move(waiting_.front());
        waiting_.pop_front();
        auto* process = new QProcess(this);
        QStringList environment = QProcess::systemEnvironment();
        // Inherited VEMO_ entries are removed so that no value from this program's own environment
        // reaches the command beside or instead of the event's.
        environment.removeIf([](const QString& entry) { return entry.startsWith("VEMO_"); });
        process->setEnvironment(environment + notifyEnvironment(event));
        // Standard input and output go to the null device; only standard error is piped, and it is
        // read at the end for the failure text.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        auto* limit = new QTimer(process);
        limit->setSingleShot(true);
        // The timer is a child of the process and is deleted with it. Marking "timedOut" before
        // the kill lets the finished handler report the time limit instead of a signal.
        connect(limit, &QTimer::timeout, process, [this, process] {
            process->setProperty("timedOut", true);
            process->kill();
        });
        connect(process, &QProcess::finished, this,
                [this, process](int code, QProcess::ExitStatus status) {
                    QString failure;
                    const QString said = firstLine(process->readAllStandardError());
                    // The time limit is tested first because a killed process also ends with
                    // CrashExit; with the default 30000 ms limit this gives "ended after 30 s".
                    if (process->property("timedOut").toBool())
                        failure = QStringLiteral("ended after %1 s").arg(limit_.count() / 1000);
                    else if (status == QProcess::CrashExit)
                        failure = QStringLiteral("ended by a signal");
                    else if (code != 0)
                        failure = QStringLiteral("exit status %1").arg(code);
                    // Error output is added only to a failure, so a successful run that wrote to
                    // standard error still clears the problem.
                    if (!failure.isEmpty() && !said.isEmpty())
                        failure += QStringLiteral(": ") + said;
                    finished(process, failure);
                });
        connect(process, &QProcess::errorOccurred, this,
                [this, process](QProcess::ProcessError error) {
                    // Only a start failure ends the run here; a process that did start ends
                    // through the finished handler.
                    if (error == QProcess::FailedToStart)
                        finished(process,
                                 QStringLiteral("cannot be started: ") + process->errorString());
                });
        // Added before start() so that finished() still finds the process if its start failure is
        // reported during start().
        running_.append(process);
        process->start(program_, {});
        limit->start(limit_);
    }
}

void NotifyCommand::finished(QProcess* process, const QString& failure)
{
    // removeOne makes only the first report of a process count; a second report for it is ignored.
    if (!running_.removeOne(process))
        return;
    process->disconnect(this);
    process->deleteLater();
    // Each finished run replaces the problem: a success clears it, and a failure becomes e.g.
    // "/usr/local/bin/alert: exit status 2: bad token".
    setProblem(failure.isEmpty() ? QString() : program_ + QStringLiteral(": ") + failure);
    // The freed slot lets the next waiting event start.
    startNext();
}

void NotifyCommand::setProblem(const QString& problem)
{
    if (problem == problem_)
        return;
    problem_ = problem;
    emit problemChanged(problem_);
}

QString storedNotifyCommand()
{
    // The relative file name is resolved against the working folder; with no entry the result is
    // empty.
    return QSettings(SettingsFile, QSettings::IniFormat).value(CommandEntry).toString();
}

QString saveNotifyCommand(const QString& program)
{
    QSettings settings(SettingsFile, QSettings::IniFormat);
    // An empty program removes the entry instead of storing an empty value.
    if (program.isEmpty())
        settings.remove(CommandEntry);
    else
        settings.setValue(CommandEntry, program);
    // sync() writes the file now, so status() tells whether the change was kept.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return {};
    return QStringLiteral("It could not be kept in %1.")
        .arg(QFileInfo(SettingsFile).absoluteFilePath());
}

QString notifyCommandProblem(const QString& program)
{
    if (program.isEmpty())
        return {};
    const QFileInfo info(program);
    // The tests run in this order, so "alert.sh" is refused for being relative before its
    // existence is looked at.
    if (!info.isAbsolute())
        return QStringLiteral("Name the program by its full path.");
    if (!info.exists())
        return QStringLiteral("There is no file \"%1\".").arg(program);
    // An existing folder or a file without execute permission for this user ends here.
    if (!info.isFile() || !info.isExecutable())
        return QStringLiteral("\"%1\" is not a program this user may run.").arg(program);
    return {};
}
