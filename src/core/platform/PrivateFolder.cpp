/*
 * Judges whether a folder can hold this user's private files without others being able to change
 * or replace it, and makes and removes such folders. statProblem looks at the folder itself with
 * lstat and ancestorsProblem walks every folder above it; privateParentProblem demands the
 * effective user as owner with no group or other write, while sharedParentProblem also accepts a
 * sticky folder owned by root. privateFolderParent tries XDG_RUNTIME_DIR, then the temporary
 * folder, then /tmp; PrivateFolder makes its folder there with mkdtemp, and removeStale deletes
 * folders whose maker's process id no longer exists.
 */
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The strerror text is decoded in the local 8-bit encoding; callers pass errno right after the
// call that failed.
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// lstat: a link is seen as a link, never followed.
std::optional<QString> statProblem(const QString& path, struct stat* info)
{
    // An empty or relative path is refused before any lstat.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QStringLiteral("\"%1\" is not an absolute path").arg(path);
    if (::lstat(QFile::encodeName(path).constData(), info) != 0)
        return QStringLiteral("\"%1\": %2").arg(path, errnoText(errno));
    if (S_ISLNK(info->st_mode))
        return QStringLiteral("\"%1\" is a symbolic link").arg(path);
    if (!S_ISDIR(info->st_mode))
        return QStringLiteral("\"%1\" is not a folder").arg(path);
    return std::nullopt;
}

QString ownerText(const QString& path, const struct stat& info)
{
    return QStringLiteral("\"%1\" belongs to user %2, not to this user (%3)")
        .arg(path)
        .arg(info.st_uid)
        .arg(::geteuid());
}

// The folders above path: each owned by root or by this user, and writable by
// no one else unless sticky, so that nobody else can put another folder in
// the place of path.
std::optional<QString> ancestorsProblem(const QString& path)
{
    // cleanPath drops a trailing slash and ".." parts. Each step takes the parent, and the loop
    // ends when the parent equals itself at "/": "/run/user/1000" checks "/run/user", "/run" and
    // "/".
    QString below = QDir::cleanPath(path);
    for (QString above = QFileInfo(below).path(); above != below; above = QFileInfo(above).path()) {
        struct stat info {
        };
        if (::lstat(QFile::encodeName(above).constData(), &info) != 0)
            return QStringLiteral("\"%1\": %2").arg(above, errnoText(errno));
        if (info.st_uid != 0 && info.st_uid != ::geteuid())
            return ownerText(above, info);
        // Write by group or others is allowed only with the sticky bit: mode 1777 passes, 0777
        // fails.
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX))
            return QStringLiteral("\"%1\" is writable by other users and not sticky").arg(above);
        below = above;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> privateParentProblem(const QString& path)
{
    struct stat info {
    };
    if (auto problem = statProblem(path, &info))
        return problem;
    // The owner is compared with the effective user id, not the real one.
    if (info.st_uid != ::geteuid())
        return ownerText(path, info);
    // The mode is shown as four octal digits, e.g. "0775".
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("\"%1\" is writable by other users (mode %2)")
            .arg(path)
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return ancestorsProblem(path);
}

std::optional<QString> sharedParentProblem(const QString& path)
{
    // A folder that passes the private test passes here too; only otherwise is the looser test
    // made, and its problem is the one returned.
    if (!privateParentProblem(path))
        return std::nullopt;
    struct stat info {
    };
    if (auto problem = statProblem(path, &info))
        return problem;
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return ownerText(path, info);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX))
        return QStringLiteral("\"%1\" is writable by other users and not sticky (mode %2)")
            .arg(path)
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return ancestorsProblem(path);
}

QString privateFolderParent(QString* problem)
{
    // The runtime folder is taken only when it passes the strict private test.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && !privateParentProblem(runtime))
        return runtime;
    // QDir::tempPath() follows TMPDIR; /tmp is the system's own.
    QStringList problems;
    // With TMPDIR unset both entries name /tmp, which is then checked twice.
    for (const QString& temporary : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        const auto why = sharedParentProblem(temporary);
        if (!why)
            return temporary;
        problems << *why;
    }
    // problem may be null. Only the temporary folders' reasons are joined; why the runtime folder
    // was refused is not reported.
    if (problem)
        *problem = QStringLiteral("no private place for the program's folders: ") +
                   problems.join(QStringLiteral("; "));
    return {};
}

PrivateFolder::PrivateFolder(const QString& prefix)
{
    // problem_ is filled only when no parent passes; it stays empty on success.
    const QString parent = privateFolderParent(&problem_);
    if (parent.isEmpty())
        return;
    // A prefix "vemo-" and process id 4242 give e.g. "/run/user/1000/vemo-4242-XXXXXX", whose last
    // six characters mkdtemp replaces in place.
    QByteArray pattern = QFile::encodeName(parent + QLatin1Char('/') + prefix +
                                           QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    // mkdir under a name nobody had: the folder is new, ours, mode 0700.
    if (!::mkdtemp(pattern.data())) {
        problem_ = QStringLiteral("cannot create a private folder in \"%1\": %2")
                       .arg(parent, errnoText(errno));
        return;
    }
    // path_ is set only after mkdtemp succeeds, so ok() is false after any failure.
    path_ = QFile::decodeName(pattern);
}

PrivateFolder::~PrivateFolder()
{
    remove();
}

bool PrivateFolder::remove()
{
    // An object without a folder has nothing to remove, which counts as success.
    if (path_.isEmpty())
        return true;
    const bool removed = QDir(path_).removeRecursively();
    // The path is cleared even when removal failed, so a second call returns true.
    path_.clear();
    return removed;
}

QStringList PrivateFolder::removeStale(const QString& prefix)
{
    QStringList unremoved;
    QStringList parents;
    // Parents are gathered by the same tests as privateFolderParent, but every one that passes is
    // kept, and duplicates are skipped.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && !privateParentProblem(runtime))
        parents << runtime;
    for (const QString& temporary : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        if (!sharedParentProblem(temporary) && !parents.contains(temporary))
            parents << temporary;
    }
    for (const QString& parent : parents) {
        const QFileInfoList entries = QDir(parent).entryInfoList(
            {prefix + QStringLiteral("*-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo& entry : entries) {
            // Links and folders of other users are skipped again, whatever the listing filter let
            // through.
            if (entry.isSymLink() || entry.ownerId() != ::geteuid())
                continue;
            bool number = false;
            // The text between the prefix and the first '-' is the process id: "vemo-4242-Ab3xYz"
            // gives 4242; anything else is skipped.
            const qint64 pid = entry.fileName()
                                   .mid(prefix.size())
                                   .section(QLatin1Char('-'), 0, 0)
                                   .toLongLong(&number);
            if (!number || pid <= 0 || pid == ::getpid())
                continue;
            // Signal 0 only tests whether the process exists; only ESRCH counts as gone, so a
            // process of another user (EPERM) keeps its folder. A folder that could not be removed
            // is returned.
            if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH &&
                !QDir(entry.filePath()).removeRecursively())
                unremoved << entry.filePath();
        }
    }
    return unremoved;
}
