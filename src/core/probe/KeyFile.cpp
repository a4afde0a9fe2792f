#include "probe/KeyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The head of a key file says what it is; a .ppk's first lines are
// "PuTTY-User-Key-File-3: ssh-ed25519" and "Encryption: none".
constexpr qint64 HeadBytes = 4096;

bool isOpenSshKey(const QByteArray& head)
{
    return head.startsWith("-----BEGIN OPENSSH PRIVATE KEY-----") ||
           head.startsWith("-----BEGIN RSA PRIVATE KEY-----") ||
           head.startsWith("-----BEGIN DSA PRIVATE KEY-----") ||
           head.startsWith("-----BEGIN EC PRIVATE KEY-----") ||
           head.startsWith("-----BEGIN PRIVATE KEY-----") ||
           head.startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----");
}

} // namespace

std::optional<QString> keyFileProblem(const QString& path)
{
    const QString shown = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(path).isDir())
        return QStringLiteral("The key file \"%1\" is a folder.").arg(shown);
    if (path.contains(QChar(0)))
        return QStringLiteral("The key file \"%1\" is not a usable file name.").arg(shown);
    // Not blocking: a pipe or a device in its place must not hold the program.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return QStringLiteral("The key file \"%1\" does not exist.").arg(shown);
        return QStringLiteral("The key file \"%1\" cannot be read: %2.")
            .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return QStringLiteral("The key file \"%1\" is not a file.").arg(shown);
    }
    QByteArray head(HeadBytes, Qt::Uninitialized);
    const ssize_t got = ::read(fd, head.data(), size_t(head.size()));
    ::close(fd);
    head.truncate(got < 0 ? 0 : got);
    if (isOpenSshKey(head))
        return QStringLiteral("The key file \"%1\" is an OpenSSH key; plink reads PuTTY's keys. "
                              "Convert it once with: puttygen \"%1\" -O private -o \"%1.ppk\"")
            .arg(shown);
    if (!head.startsWith("PuTTY-User-Key-File-"))
        return QStringLiteral("The key file \"%1\" is not a private key of PuTTY (.ppk).")
            .arg(shown);
    const qsizetype encryption = head.indexOf("\nEncryption: ");
    const qsizetype end = head.indexOf('\n', encryption + 1);
    if (encryption < 0 || end < 0)
        return QStringLiteral("The key file \"%1\" is not a private key of PuTTY (.ppk).")
            .arg(shown);
    const QByteArray cipher = head.mid(encryption + 13, end - encryption - 13).trimmed();
    if (cipher != "none")
        return QStringLiteral("The key file \"%1\" is protected by a passphrase, which no hidden "
                              "client can be asked for. Load it into an SSH agent (ssh-add) "
                              "instead, or save a copy without a passphrase.")
            .arg(shown);
    return std::nullopt;
}
