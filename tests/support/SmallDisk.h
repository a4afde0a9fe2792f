#pragma once

// A small file system of a test's own, to be filled up: a tmpfs mounted in a
// mount namespace that only this thread and the processes it starts share
// (mounting needs root). No other process ever sees it, and it goes away
// with the test process whatever becomes of it; the destructor unmounts it
// before that.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

class SmallDisk
{
public:
    explicit SmallDisk(int kilobytes)
    {
        if (::geteuid() != 0) {
            error_ = QStringLiteral("mounting a file system needs root");
            return;
        }
        if (!mountPoint_.isValid()) {
            error_ = QStringLiteral("no folder to mount on: ") + mountPoint_.errorString();
            return;
        }
        // Once per process: mounts of the test stay out of the machine's namespace.
        static const QString isolated = [] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return QString::fromLocal8Bit(std::strerror(errno));
            return QString();
        }();
        if (!isolated.isEmpty()) {
            error_ = QStringLiteral("no mount namespace of its own: ") + isolated;
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        if (::mount("tmpfs", path().constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    options.constData()) != 0) {
            error_ = QStringLiteral("tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(path().constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return mounted_; }
    const QString& error() const { return error_; }
    QString filePath(const QString& name) const { return mountPoint_.filePath(name); }

    // Takes all the free space but about room bytes (whole blocks) with a
    // file of its own; false when the file could not be written.
    bool fill(qint64 room = 0)
    {
        makeRoom();
        struct statvfs disk {
        };
        if (::statvfs(path().constData(), &disk) != 0)
            return false;
        qint64 left = qint64(disk.f_bavail) * qint64(disk.f_frsize) - room;
        const int fd = ::open(QFile::encodeName(filler()).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        bool written = true;
        while (left > 0 && written) {
            const qint64 size = qMin<qint64>(left, block.size());
            written = ::write(fd, block.constData(), size_t(size)) == size;
            left -= size;
        }
        // Nothing at all left means to the last byte.
        while (room == 0 && ::write(fd, block.constData(), 1) == 1) {
        }
        ::close(fd);
        return written || (room == 0 && errno == ENOSPC);
    }
    // Gives back what fill() took.
    void makeRoom() { QFile::remove(filler()); }

private:
    QByteArray path() const { return QFile::encodeName(mountPoint_.path()); }
    QString filler() const { return mountPoint_.filePath(QStringLiteral("filler")); }

    QTemporaryDir mountPoint_;
    QString error_;
    bool mounted_ = false;
};
