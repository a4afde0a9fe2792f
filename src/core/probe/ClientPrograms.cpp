#include "probe/ClientPrograms.h"

#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <mutex>
#include <unistd.h>

QString findClientProgram(const QString& program)
{
    struct Found {
        QByteArray path; // the PATH it was found on
        QString executable;
    };
    static std::mutex mutex;
    static QHash<QString, Found> found;
    const QByteArray path = qgetenv("PATH");
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto known = found.constFind(program);
        if (known != found.cend() && known->path == path &&
            ::access(QFile::encodeName(known->executable).constData(), X_OK) == 0)
            return known->executable;
    }
    const QString executable = QStandardPaths::findExecutable(program);
    const std::lock_guard<std::mutex> lock(mutex);
    if (executable.isEmpty())
        found.remove(program);
    else
        found.insert(program, {path, executable});
    return executable;
}
