#pragma once

#include "platform/PrivateFolder.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// Private files that hand a password to a detached client through -pwfile:
// one PrivateFolder per program run, made fresh on first use, each file of
// mode 0600 holding the password as its first line. A file or folder that cannot be
// removed is reported on standard error and tried again by removeAll().
class PasswordFiles
{
public:
    // Removes the folders that earlier runs of this program left behind when
    // they were killed (their process is gone); the program calls it at
    // start-up, and creating a folder does too.
    static void removeStaleFolders();

    PasswordFiles() = default;
    ~PasswordFiles();
    PasswordFiles(const PasswordFiles&) = delete;
    PasswordFiles& operator=(const PasswordFiles&) = delete;

    // Writes a new file and returns its path, or the reason it failed.
    struct Written {
        QString path;
        QString problem; // empty on success
    };
    Written write(const QString& password);

    void remove(const QString& path);

    // Removes every file and the folder itself.
    void removeAll();

    // The folder, once created; empty before.
    QString folder() const { return folder_ ? folder_->path() : QString(); }

private:
    bool ensureFolder(QString* problem);

    std::unique_ptr<PrivateFolder> folder_;
    QStringList unremoved_; // files whose removal failed, tried again by removeAll()
    unsigned serial_ = 0;
};

// Why a password cannot be handed over in a file whose first line is read
// (it holds a line break or NUL), or nothing.
std::optional<QString> passwordFileProblem(const QString& password);
