#include "probe/ClientShutdown.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>

namespace ClientShutdown
{

void endClient(QProcess* process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    QTimer::singleShot(KillGrace, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

void endClientsNow(const std::vector<QProcess*>& processes)
{
    for (QProcess* process : processes) {
        if (process->state() != QProcess::NotRunning)
            process->terminate();
    }
    const auto waitForAll = [&processes] {
        const QDeadlineTimer grace(KillGrace);
        for (QProcess* process : processes)
            process->waitForFinished(int(std::max<qint64>(grace.remainingTime(), 0)));
    };
    waitForAll();
    for (QProcess* process : processes) {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    }
    waitForAll();
}

} // namespace ClientShutdown
