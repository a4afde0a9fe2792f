#include "platform/ProcessCpu.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// A small file of /proc, whole; empty when it cannot be read.
QByteArray readProcFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[1024];
    const ssize_t size = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return size > 0 ? QByteArray(buffer, size) : QByteArray();
}

// Whether a child of the process runs or waits for a core or a disk. The
// clients do part of their work in children: plink gathers its start-up
// entropy through sh while it sleeps waiting for it.
bool childBusy(qint64 pid)
{
    char path[96];
    std::snprintf(path, sizeof path, "/proc/%lld/task/%lld/children", static_cast<long long>(pid),
                  static_cast<long long>(pid));
    for (const QByteArray& child : readProcFile(path).split(' ')) {
        if (child.trimmed().isEmpty())
            continue;
        std::snprintf(path, sizeof path, "/proc/%s/stat", child.trimmed().constData());
        const QByteArray line = readProcFile(path);
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && close + 2 < line.size() &&
            (line[close + 2] == 'R' || line[close + 2] == 'D'))
            return true;
    }
    return false;
}

} // namespace

std::optional<ProcessCpu> readProcessCpu(qint64 pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so
    // the fields are counted from the last ')'.
    const QByteArray line = readProcFile(path);
    if (line.isEmpty())
        return std::nullopt;
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Counted from the state (field 3): utime is field 14, stime field 15.
    if (fields.size() < 13)
        return std::nullopt;
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long long ticks = fields[11].toLongLong() + fields[12].toLongLong();
    ProcessCpu result;
    result.cpu =
        std::chrono::milliseconds(ticks * 1000 / (ticksPerSecond > 0 ? ticksPerSecond : 100));
    result.runnable = fields[0] == "R" || fields[0] == "D" || childBusy(pid);
    // starttime (field 22) counts clock ticks since boot, suspends included.
    if (fields.size() > 19) {
        timespec boot{};
        if (::clock_gettime(CLOCK_BOOTTIME, &boot) == 0) {
            const long long startedMs =
                fields[19].toLongLong() * 1000 / (ticksPerSecond > 0 ? ticksPerSecond : 100);
            const long long nowMs = boot.tv_sec * 1000LL + boot.tv_nsec / 1000000;
            result.age = std::chrono::milliseconds(std::max(0LL, nowMs - startedMs));
        }
    }
    return result;
}
