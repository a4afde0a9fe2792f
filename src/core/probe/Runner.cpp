#include "probe/Runner.h"

#include "probe/AnswerCap.h"
#include "probe/ClientEnvironment.h"
#include "probe/ClientList.h"
#include "probe/ClientPrograms.h"
#include "probe/ClientShutdown.h"
#include "probe/ClientStarter.h"
#include "probe/OutputFile.h"
#include "probe/PasswordFiles.h"
#include "probe/PasswordPipe.h"
#include "probe/TerminalChoice.h"
#include "probe/WaitedChild.h"
#include "rules/ClientReason.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace
{

// Only the tail of a client's standard error is kept for the reason.
constexpr qsizetype MaxStandardError = 8192;

QString deadlineText(std::chrono::milliseconds deadline)
{
    const auto ms = deadline.count();
    if (ms % 1000 == 0)
        return QStringLiteral("timed out after %1 s").arg(ms / 1000);
    return QStringLiteral("timed out after %1 ms").arg(ms);
}

// What a client has to log in with: the agent it inherits, a key file, a password.
LoginWays loginWays(const CommandLine& line)
{
    return {!qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK"), line.keyFile, !line.password.isEmpty()};
}

} // namespace

struct Runner::Private {
    std::chrono::milliseconds deadline = DefaultDeadline;
    std::chrono::milliseconds detachedGrace = DetachedPasswordGrace;
    PasswordFiles passwords;
    QString keyFile; // given to every client that names none
    ClientList clients;
    int clientNiceness = 0;
    bool quitHooked = false;
    // Last: its thread ends before the rest goes.
    ClientStarter starter;
};

void Runner::keepOutput(WaitedClient* client, const QByteArray& bytes)
{
    if (client->output.add(bytes))
        endClient(client);
}

const QString Runner::StoppedReason = QStringLiteral("stopped before it finished");

Runner& Runner::instance()
{
    static Runner runner;
    return runner;
}

Runner::Runner(QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    hookApplicationQuit();
}

Runner::~Runner()
{
    shutdown();
}

void Runner::shutdown()
{
    // Clients still running belong to a program that is ending: stop them
    // all, then clear away their unread output and every password file.
    // Clients still starting come back to this thread first.
    if (d->clients.anyStarting())
        d->starter.finishStarts();
    const std::vector<std::unique_ptr<WaitedClient>> clients = d->clients.takeAll();
    std::vector<QProcess*> processes;
    for (const auto& client : clients) {
        client->starting = false;
        client->process->blockSignals(false);
        client->ended = true;
        disconnect(client->contextGone);
        client->process->disconnect(this);
        processes.push_back(client->process);
    }
    ClientShutdown::endClientsNow(processes);
    for (const auto& client : clients) {
        removeUnreadOutput(client->outputFile);
        delete client->process;
    }
    d->passwords.removeAll();
}

void Runner::hookApplicationQuit()
{
    if (d->quitHooked)
        return;
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &Runner::shutdown);
        d->quitHooked = true;
    }
}

void Runner::post(QObject* context, std::function<void(const RunResult&)> done,
                  const RunResult& result, const QString& abandonedOutput)
{
    // Delivered from the event loop, and only while the caller still exists;
    // an output file nobody will read is removed instead.
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    QMetaObject::invokeMethod(
        this,
        [this, guard, hasContext, done = std::move(done), result, abandonedOutput] {
            if (hasContext && !guard) {
                removeUnreadOutput(abandonedOutput);
                return;
            }
            if (done)
                done(result);
        },
        Qt::QueuedConnection);
}

void Runner::removeUnreadOutput(const QString& outputFile)
{
    // A later client may write the same file now.
    if (outputFile.isEmpty() || outputFileNameProblem(outputFile) || d->clients.writes(outputFile))
        return;
    QFile::remove(outputFile);
}

void Runner::RunCommand(const CommandLine& givenLine, QObject* context,
                        std::function<void(const RunResult&)> done, OutputTo output,
                        std::chrono::milliseconds deadline)
{
    // Output kept in memory touches no file: not the line's, nor one of that name.
    CommandLine line = withKeyFile(givenLine);
    if (output == OutputTo::Memory)
        line.outputFile.clear();
    const auto refuse = [&](const QString& reason, bool clientUnavailable = false) {
        // No client writes the output file now; one left over from an
        // earlier run must not pass for this run's answer.
        removeUnreadOutput(line.outputFile);
        RunResult result;
        result.reason = reason;
        result.clientUnavailable = clientUnavailable;
        post(context, std::move(done), result, QString());
    };
    if (!line.problem.isEmpty())
        return refuse(line.problem);
    if (!line.outputFile.isEmpty()) {
        if (auto problem = outputFileNameProblem(line.outputFile))
            return refuse(*problem);
    }
    if (auto problem = passwordFileProblem(line.password))
        return refuse(*problem);
    const QString executable = findClientProgram(line.program);
    if (executable.isEmpty())
        return refuse(QStringLiteral("%1 not found").arg(line.program), true);
    hookApplicationQuit();
    // The runner makes the output file itself, so that a folder it cannot be
    // made in is named as the cause rather than reported as a failed start.
    const CreatedOutput created =
        line.outputFile.isEmpty() ? CreatedOutput{} : createOutputFile(line.outputFile);
    if (!created.problem.isEmpty())
        return refuse(created.problem);
    // No password, no pipe: the client logs in with the agent or the key file.
    const PasswordPipe password =
        line.password.isEmpty() ? PasswordPipe{} : writePasswordPipe(line.password);
    if (!password.problem.isEmpty()) {
        ::close(created.fd);
        return refuse(password.problem);
    }

    WaitedClient* client = d->clients.add();
    client->context = context;
    client->hasContext = context != nullptr;
    client->done = std::move(done);
    client->programName = line.program;
    client->outputFile = line.outputFile;
    client->ways = loginWays(line);
    client->captureOutput = output == OutputTo::Memory;
    client->deadline = deadline > std::chrono::milliseconds::zero() ? deadline : d->deadline;
    // No parent: it goes to the starter thread and back.
    client->process = new QProcess;

    QProcess* process = client->process;
    process->setProgram(executable);
    process->setArguments(
        line.arguments(password.readFd < 0 ? QString() : inheritedFilePath(password.readFd)));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessEnvironment(ClientEnvironment::waitedClients());
    if (!client->captureOutput)
        process->setStandardOutputFile(QProcess::nullDevice()); // created.fd replaces it
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setChildProcessModifier([parent = ::getpid(), outputFd = created.fd,
                                      passwordFd = password.readFd, niceness = d->clientNiceness] {
        setUpWaitedChild(parent, outputFd, passwordFd, niceness);
    });

    if (client->captureOutput) {
        connect(process, &QProcess::readyReadStandardOutput, this,
                [this, client] { keepOutput(client, client->process->readAllStandardOutput()); });
    }
    connect(process, &QProcess::readyReadStandardError, this, [client] {
        client->standardError += client->process->readAllStandardError();
        if (client->standardError.size() > MaxStandardError)
            client->standardError = client->standardError.right(MaxStandardError);
    });
    connect(process, &QProcess::finished, this,
            [this, client](int exitCode, QProcess::ExitStatus status) {
                finish(client, exitCode, status == QProcess::CrashExit);
            });
    connect(process, &QProcess::errorOccurred, this, [this, client](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failToStart(client);
    });
    if (context) {
        // Nobody will read the output of a caller that went away: stop its client.
        client->contextGone = connect(context, &QObject::destroyed, this, [this, client] {
            if (!client->ended)
                endClient(client);
        });
    }

    // Started on the starter thread, its signals held until it is back.
    client->starting = true;
    process->blockSignals(true);
    QList<int> ours; // the child has its own copies once started
    for (const int fd : {created.fd, password.readFd}) {
        if (fd >= 0)
            ours << fd;
    }
    d->starter.start(process, ours, this, [this, serial = client->serial] { started(serial); });
}

void Runner::started(quint64 serial)
{
    WaitedClient* client = d->clients.find(serial);
    if (!client)
        return; // shutdown took it
    client->starting = false;
    QProcess* process = client->process;
    process->blockSignals(false);
    client->deadlineTimer = new QTimer(process);
    client->deadlineTimer->setSingleShot(true);
    connect(client->deadlineTimer, &QTimer::timeout, this, [this, client] {
        client->timedOut = true;
        endClient(client);
    });
    client->deadlineTimer->start(client->deadline);
    if (process->state() == QProcess::NotRunning) {
        // It failed, or already ended, while its signals were held.
        if (process->error() == QProcess::FailedToStart)
            failToStart(client);
        else
            finish(client, process->exitCode(), process->exitStatus() == QProcess::CrashExit);
        return;
    }
    if (client->endWhenStarted)
        endClient(client);
}

void Runner::endClient(WaitedClient* client)
{
    if (client->starting)
        client->endWhenStarted = true;
    else
        ClientShutdown::endClient(client->process);
}

void Runner::failToStart(WaitedClient* client)
{
    if (client->ended)
        return;
    RunResult result;
    result.clientUnavailable = true;
    result.reason = QStringLiteral("%1 could not be started: %2")
                        .arg(client->programName, client->process->errorString());
    complete(client, result);
}

void Runner::finish(WaitedClient* client, int exitCode, bool crashed)
{
    if (client->ended)
        return;
    client->standardError += client->process->readAllStandardError();
    RunResult result;
    if (client->captureOutput) {
        keepOutput(client, client->process->readAllStandardOutput());
        result.output = client->output.bytes();
    }
    result.started = true;
    result.exitCode = crashed ? -1 : exitCode;
    result.standardError = client->standardError;
    result.timedOut = client->timedOut;
    result.terminated = client->terminated;
    result.tooLarge = client->output.passed() || passedAnswerFileCap(exitCode, crashed);
    if (result.tooLarge)
        result.reason = AnswerTooLargeReason;
    else if (client->timedOut)
        result.reason = deadlineText(client->deadline);
    else if (client->terminated)
        result.reason = StoppedReason;
    else
        result.reason = clientFailureReason(client->programName, client->standardError, exitCode,
                                            crashed, client->ways);
    complete(client, result);
}

void Runner::complete(WaitedClient* client, const RunResult& result)
{
    client->ended = true;
    if (client->deadlineTimer)
        client->deadlineTimer->stop();
    // Out of the list before its output file is cleared away below (a client
    // in the list still writes it); freed when this returns.
    const std::unique_ptr<WaitedClient> owned = d->clients.take(client);
    disconnect(client->contextGone);
    client->process->disconnect(this);
    client->process->deleteLater();
    if (client->hasContext && !client->context)
        removeUnreadOutput(client->outputFile);
    else
        post(client->hasContext ? client->context.data() : nullptr, std::move(client->done), result,
             client->outputFile);
}

bool Runner::startDetached(const CommandLine& givenLine, QString* reason)
{
    const CommandLine line = withKeyFile(givenLine);
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!line.problem.isEmpty())
        return fail(line.problem);
    if (auto problem = passwordFileProblem(line.password))
        return fail(*problem);
    const QString executable = findClientProgram(line.program);
    if (executable.isEmpty())
        return fail(QStringLiteral("%1 not found").arg(line.program));

    const VisibleCommand visible = visibleCommand(line, executable);
    if (!visible.problem.isEmpty())
        return fail(visible.problem);
    const QString& program = visible.program;
    const QStringList& prefix = visible.prefix;

    hookApplicationQuit();
    const PasswordFiles::Written password =
        line.password.isEmpty() ? PasswordFiles::Written{} : d->passwords.write(line.password);
    if (!password.problem.isEmpty())
        return fail(password.problem);

    QProcess process;
    process.setProgram(program);
    process.setArguments(prefix + line.arguments(password.path));
    if (prefix.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(line.outputFile.isEmpty() ? QProcess::nullDevice()
                                                            : line.outputFile);
    if (!process.startDetached()) {
        if (!password.path.isEmpty())
            d->passwords.remove(password.path);
        return fail(QStringLiteral("%1 could not be started: %2")
                        .arg(QFileInfo(program).fileName(), process.errorString()));
    }
    // The client reads the file while it starts; it goes after a grace period,
    // or with the program if that ends first.
    const QString file = password.path;
    if (!file.isEmpty())
        QTimer::singleShot(d->detachedGrace, this, [this, file] { d->passwords.remove(file); });
    return true;
}

void Runner::TerminateProcesses(const QString& text)
{
    for (WaitedClient* client : d->clients.named(text)) {
        client->terminated = true;
        endClient(client);
    }
}

void Runner::setClientNiceness(int steps)
{
    d->clientNiceness = std::clamp(steps, 0, 19);
}

int Runner::clientNiceness() const
{
    return d->clientNiceness;
}

void Runner::setDeadline(std::chrono::milliseconds deadline)
{
    d->deadline = deadline;
}

std::chrono::milliseconds Runner::deadline() const
{
    return d->deadline;
}

void Runner::setKeyFile(const QString& keyFile)
{
    d->keyFile = keyFile;
}

QString Runner::keyFile() const
{
    return d->keyFile;
}

CommandLine Runner::withKeyFile(const CommandLine& line) const
{
    CommandLine keyed = line;
    if (keyed.keyFile.isEmpty())
        keyed.keyFile = d->keyFile;
    return keyed;
}

void Runner::setDetachedPasswordGrace(std::chrono::milliseconds grace)
{
    d->detachedGrace = grace;
}

int Runner::runningCount() const
{
    return d->clients.size();
}

QList<qint64> Runner::runningPids(const QObject* within) const
{
    return d->clients.runningPids(within);
}

QString Runner::passwordFolder() const
{
    return d->passwords.folder();
}
