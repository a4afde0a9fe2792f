/*
 * Hands passwords to clients through private files: write() puts each password,
 * newline-terminated, into its own new mode-0600 file inside a folder that ensureFolder() makes on
 * first use, or makes again if it vanished. remove() deletes one file. A file it cannot delete is
 * reported on standard error and remembered in unremoved_. removeAll(), which the destructor also
 * runs, tries those files again and then removes the folder.
 */
#include "probe/PasswordFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The one prefix both creates this run's folder and lets removeStaleFolders() find the folders of
// earlier runs.
const QString FolderPrefix = QStringLiteral("vemo-pw-");

// A removal that failed: said on standard error, as no window may be left to say it.
void reportUnremoved(const char* what, const QString& path, const QString& why)
{
    std::fprintf(stderr, "cannot remove the password %s \"%s\": %s\n", what,
                 QFile::encodeName(path).constData(), why.toLocal8Bit().constData());
}

const QString FolderNotEmptied = QStringLiteral("not everything in it could be removed");

} // namespace

void PasswordFiles::removeStaleFolders()
{
    for (const QString& folder : PrivateFolder::removeStale(FolderPrefix))
        reportUnremoved("folder", folder, FolderNotEmptied);
}

std::optional<QString> passwordFileProblem(const QString& password)
{
    for (QChar c : password) {
        // A CR, LF or NUL would end the line the client reads early, so it would read a different
        // password than the one given.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0)
            return QStringLiteral("the password holds a line break or NUL, which plink cannot "
                                  "be given");
    }
    return std::nullopt;
}

PasswordFiles::~PasswordFiles()
{
    removeAll();
}

bool PasswordFiles::ensureFolder(QString* problem)
{
    // A folder that was deleted from outside gets a new PrivateFolder. The old object is replaced
    // at the move below.
    if (folder_ && QFileInfo(folder_->path()).isDir())
        return true;
    removeStaleFolders();
    auto folder = std::make_unique<PrivateFolder>(FolderPrefix);
    if (!folder->ok()) {
        *problem = QStringLiteral("cannot create the password folder: ") + folder->problem();
        return false;
    }
    folder_ = std::move(folder);
    return true;
}

PasswordFiles::Written PasswordFiles::write(const QString& password)
{
    Written result;
    if (!ensureFolder(&result.problem))
        return result;
    // serial_ is never reset, so names run pw-1, pw-2 and so on and are not reused for this
    // object's lifetime, even after the folder is made again.
    const QString path = folder_->path() + QStringLiteral("/pw-%1").arg(++serial_);
    const QByteArray name = QFile::encodeName(path);
    // With O_EXCL the open fails if anything already has this name, a symbolic link included, so
    // no existing file is written through.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.problem = QStringLiteral("cannot write the password file: ") + errnoText();
        return result;
    }
    // The trailing newline ends the first line, which is the part the client reads.
    const QByteArray content = password.toUtf8() + '\n';
    qsizetype written = 0;
    QString writeError;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, content.size() - written);
        // An interrupted write wrote nothing and is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Read now: close() below may change errno, and a write of 0 bytes sets none.
            writeError = n < 0 ? errnoText() : QStringLiteral("nothing could be written");
            break;
        }
        written += n;
    }
    ::close(fd);
    // A partly written file is unlinked, so no truncated password stays on disk.
    if (written != content.size()) {
        result.problem = QStringLiteral("cannot write the password file: ") + writeError;
        ::unlink(name.constData());
        return result;
    }
    result.path = path;
    return result;
}

void PasswordFiles::remove(const QString& path)
{
    // An empty path (no password was written) does nothing. ENOENT counts as removed, so removing
    // a file twice is harmless.
    if (path.isEmpty() || ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return;
    reportUnremoved("file", path, errnoText());
    unremoved_ << path;
}

void PasswordFiles::removeAll()
{
    for (const QString& path : std::as_const(unremoved_)) {
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            reportUnremoved("file", path, errnoText());
    }
    unremoved_.clear();
    if (!folder_)
        return;
    // The path is taken before remove() and reset(), because the failure report still needs it.
    const QString path = folder_->path();
    if (!folder_->remove())
        reportUnremoved("folder", path, FolderNotEmptied);
    folder_.reset();
}
