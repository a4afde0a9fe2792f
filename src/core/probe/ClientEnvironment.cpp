#include "probe/ClientEnvironment.h"

#include "platform/PrivateFolder.h"

#include <QFile>
#include <QStandardPaths>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace ClientEnvironment
{

namespace
{

const QString QuietPrefix = QStringLiteral("vemo-quiet-");

// ps and ls in folder, each a link to true; false when they cannot be made.
bool linkQuietCommands(const QString& folder)
{
    // The system's own, whatever PATH holds when the first client starts.
    const QString truth = QStandardPaths::findExecutable(
        QStringLiteral("true"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (truth.isEmpty())
        return false;
    for (const char* name : {"ps", "ls"}) {
        if (!QFile::link(truth, folder + QLatin1Char('/') + QLatin1String(name)))
            return false;
    }
    return true;
}

// Made fresh for this run, so nothing another user or an earlier run put
// there is ever on a client's PATH; removed at exit.
std::unique_ptr<PrivateFolder> makeQuietFolder()
{
    PrivateFolder::removeStale(QuietPrefix);
    auto folder = std::make_unique<PrivateFolder>(QuietPrefix);
    if (folder->ok() && !linkQuietCommands(folder->path()))
        folder->remove();
    return folder;
}

} // namespace

QString quietFolder()
{
    static const std::unique_ptr<PrivateFolder> quiet = makeQuietFolder();
    return quiet->path();
}

namespace
{

// The environment of the clients made from the system one as it is now.
QProcessEnvironment fromSystemEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString folder = quietFolder();
    if (folder.isEmpty())
        return environment;
    const QString path = environment.value(QStringLiteral("PATH"));
    environment.insert(QStringLiteral("PATH"),
                       path.isEmpty() ? folder : folder + QLatin1Char(':') + path);
    return environment;
}

} // namespace

QProcessEnvironment waitedClients()
{
    // Made again only when an entry of the system environment changed:
    // setenv(3) puts a new string in place of a changed one, so the entries'
    // addresses tell. A cycle asks once per client, thousands of times, and
    // making it costs more than the rest of a client's start.
    static std::mutex mutex;
    static std::vector<const char*> entries;
    static QProcessEnvironment environment;
    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<const char*> now;
    for (char** entry = environ; entry && *entry; ++entry)
        now.push_back(*entry);
    if (now != entries || environment.isEmpty()) {
        environment = fromSystemEnvironment();
        entries = std::move(now);
    }
    return environment;
}

} // namespace ClientEnvironment
