#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// A folder of this program's run that no other user can change: the quiet
// commands put first on the clients' PATH, the password files. It is made
// fresh by mkdtemp (mode 0700, a name nobody could have taken before) under a
// parent that only this user may change, and removed with this object; no
// folder found there beforehand is used.
//
// The parent is $XDG_RUNTIME_DIR when it passes privateParentProblem(), else
// the system's temporary folder when that passes sharedParentProblem(). A
// runtime folder from another user's environment (sudo -E, su without "-")
// is never used: that user could change what the program finds there.
class PrivateFolder
{
public:
    // Makes "<parent>/<prefix><pid>-XXXXXX"; the process id in the name lets
    // removeStale() tell a later run that the maker is gone.
    explicit PrivateFolder(const QString& prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool ok() const { return !path_.isEmpty(); }
    // Empty when no folder could be made; problem() says why.
    const QString& path() const { return path_; }
    const QString& problem() const { return problem_; }

    // Removes the folder and what it holds now; the object is then empty.
    // False when something could not be removed.
    bool remove();

    // Removes the folders "<prefix><pid>-*" that killed runs left in the
    // parents this program uses: this user's own, not links, their process
    // gone. Returns those that could not be removed wholly.
    static QStringList removeStale(const QString& prefix);

private:
    QString path_;
    QString problem_;
};

// The parent folder a private folder is made in now, or empty with problem
// set when none passes.
QString privateFolderParent(QString* problem);

// Why path cannot hold this user's private folders, or nothing: it must be a
// folder (not a link) owned by the effective user and not writable by group
// or others.
std::optional<QString> privateParentProblem(const QString& path);

// The same for a shared temporary folder: private as above, or owned by root
// or by this user and sticky (others may make entries, none may replace ours).
std::optional<QString> sharedParentProblem(const QString& path);
