#include "probe/TerminalChoice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{

// Console clients need a terminal window to be seen; putty has its own.
bool isConsoleClient(const QString& program)
{
    return QFileInfo(program).fileName().compare(QLatin1String("putty"), Qt::CaseInsensitive) != 0;
}

// vemo-verify: beside the program, in its libexec folder, or on PATH.
QString terminalHolder()
{
    const QString name = QStringLiteral("vemo-verify");
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath();
        for (const QString& folder : {dir, dir + QStringLiteral("/../libexec/vemo")}) {
            const QFileInfo candidate(folder + QLatin1Char('/') + name);
            if (candidate.isFile() && candidate.isExecutable())
                return candidate.canonicalFilePath();
        }
    }
    return QStandardPaths::findExecutable(name);
}

} // namespace

VisibleCommand visibleCommand(const CommandLine& line, const QString& executable)
{
    VisibleCommand command{executable, {}, {}};
    if (line.windowStyle != WindowStyle::Normal || !isConsoleClient(line.program))
        return command;
    command.program = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
    if (command.program.isEmpty())
        command.program = QStandardPaths::findExecutable(QStringLiteral("xterm"));
    if (command.program.isEmpty()) {
        command.problem = QStringLiteral("no terminal window program found (x-terminal-emulator "
                                         "or xterm)");
        return command;
    }
    // -T titles the window; -e takes the rest as the command and its
    // arguments, each one word (both are what Debian asks of every
    // x-terminal-emulator).
    command.prefix = {QStringLiteral("-T"), line.title.isEmpty() ? line.program : line.title,
                      QStringLiteral("-e")};
    // xterm leaves PuTTY's variables out of what it runs: without PUTTYDIR
    // the client would trust, and store, host keys elsewhere than the checks.
    const QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
    const QString puttyDir = qEnvironmentVariable("PUTTYDIR");
    if (!puttyDir.isEmpty() && !env.isEmpty())
        command.prefix << env << QStringLiteral("PUTTYDIR=") + puttyDir;
    // Without a shell, our own small program keeps the window open when
    // the client fails; without it the window closes with the client.
    if (const QString holder = terminalHolder(); !holder.isEmpty())
        command.prefix << holder << line.holderOptions;
    command.prefix << executable;
    return command;
}
