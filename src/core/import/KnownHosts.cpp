#include "import/KnownHosts.h"

#include "import/ImportSources.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace KnownHosts
{

QString fileProblem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("%1 is not a file").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return {};
}

QStringList fingerprints(const QString& path, const QString& host, const QString& port)
{
    // ssh writes a host on another port than 22 as "[host]:port".
    const QString name =
        port == QLatin1String("22") ? host : QStringLiteral("[%1]:%2").arg(host, port);
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ssh-keygen"), {"-l", "-F", name, "-f", path});
    const auto deadline = int(std::chrono::milliseconds(ImportSources::ToolDeadline).count());
    if (!process.waitForStarted() || !process.waitForFinished(deadline)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // Exit status 1: no entry for the name.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    // Each key line follows a comment "# Host NAME found: line N", which ends
    // in REVOKED or CA for a marked line: those keys are never the host's own,
    // and a revoked one is not taken even where another line lists it.
    QStringList found, refused;
    bool marked = false;
    for (const QByteArray& raw : process.readAllStandardOutput().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('#')) {
            marked = line.endsWith(" REVOKED") || line.endsWith(" CA");
            continue;
        }
        for (const QByteArray& word : line.split(' ')) {
            if (!word.startsWith("SHA256:"))
                continue;
            QStringList& list = marked ? refused : found;
            if (!list.contains(QString::fromLatin1(word)))
                list << QString::fromLatin1(word);
        }
    }
    for (const QString& key : refused)
        found.removeAll(key);
    return found;
}

} // namespace KnownHosts
