/*
 * Hands a password to a waited client through a pipe rather than a file. writePasswordPipe() fills
 * a close-on-exec pipe, closes its write end and returns the read end. inheritedFilePath() names
 * that descriptor for the child, for example fd 7 gives "/dev/fd/7".
 */
#include "probe/PasswordPipe.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

PasswordPipe writePasswordPipe(const QString& password)
{
    PasswordPipe result;
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.problem = QStringLiteral("cannot make the password pipe: ") + errnoText();
        return result;
    }
    // The pipe's buffer takes any password at once; a write that would have to
    // wait for a reader fails instead of hanging the program.
    if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
        result.problem = QStringLiteral("cannot make the password pipe: ") + errnoText();
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    const QByteArray content = password.toUtf8() + '\n';
    qsizetype written = 0;
    while (written < content.size()) {
        // With O_NONBLOCK, a buffer that is full makes the write fail rather than wait, and the
        // loop stops.
        const ssize_t n = ::write(fds[1], content.constData() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fds[1]);
    // Anything short of the whole password plus its newline counts as too long, and the read end
    // is closed too.
    if (written != content.size()) {
        ::close(fds[0]);
        result.problem = QStringLiteral("the password is too long to hand over");
        return result;
    }
    result.readFd = fds[0];
    return result;
}

QString inheritedFilePath(int fd)
{
    return QStringLiteral("/dev/fd/%1").arg(fd);
}
