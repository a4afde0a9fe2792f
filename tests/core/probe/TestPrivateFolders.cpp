// The private folders of a run: the quiet commands first on the clients' PATH
// and the password files. Run as root, as the suite is, so that a folder of
// another user (a throwaway one) can be made.
#include "platform/PrivateFolder.h"
#include "probe/ClientEnvironment.h"
#include "probe/PasswordFiles.h"
#include "support/ThrowawayUser.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Uses lstat, so a symbolic link reports its own mode rather than its target's. It keeps the
// permission, setuid, setgid and sticky bits, and returns -1 if the path is missing.
int modeOf(const QString& path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

// Also uses lstat, reporting a link's own owner, and returns uid_t(-1) when the path cannot be
// read.
uid_t ownerOf(const QString& path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

// lchown changes a link itself rather than its target; a gid of -1 leaves the group as it is.
bool chownTo(const QString& path, uid_t uid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, gid_t(-1)) == 0;
}

} // namespace

class TestPrivateFolders : public QObject
{
    Q_OBJECT
private slots:
    // Needs root to hand files to another user. It plants ps and ls scripts that only touch mark_
    // in a runtime folder owned by the throwaway user, then points XDG_RUNTIME_DIR there for the
    // whole test. Any code that took its quiet commands from that folder would run a planted
    // script and leave the mark.
    void initTestCase();
    void cleanupTestCase();

    void parents_data();
    void parents();
    void runtimeFolderOfAnotherUserIsNotUsed();
    void foldersAreFreshAndGoWithTheirOwner();

private:
    std::unique_ptr<ThrowawayUser> user_;
    QTemporaryDir work_;
    // XDG_RUNTIME_DIR for the whole test: a folder of the throwaway user
    // holding a "vemo-quiet" whose ps leaves a mark.
    QString foreignRuntime_;
    QString mark_;
};

void TestPrivateFolders::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to make a folder of another user");
    user_ = std::make_unique<ThrowawayUser>();
    QVERIFY2(user_->ok(), qPrintable(user_->error()));
    QVERIFY(work_.isValid());
    foreignRuntime_ = work_.filePath("runtime");
    mark_ = work_.filePath("ps-ran");
    const QString planted = foreignRuntime_ + "/vemo-quiet";
    QVERIFY(QDir().mkpath(planted));
    for (const char* name : {"ps", "ls"}) {
        QFile script(planted + '/' + name);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch " + QFile::encodeName(mark_) + "\n");
        script.close();
        // The scripts end up mode 0511: executable by everyone, readable by their owner, writable
        // by no one.
        QVERIFY(QFile::setPermissions(script.fileName(), QFile::ReadOwner | QFile::ExeOwner |
                                                             QFile::ExeGroup | QFile::ExeOther));
        QVERIFY(chownTo(script.fileName(), user_->uid()));
    }
    // The ownership changes come after the writes, since root created the scripts and folders.
    QVERIFY(chownTo(planted, user_->uid()) && chownTo(foreignRuntime_, user_->uid()));
    // The foreign runtime folder is 0700 and belongs to the other user, so it looks like a proper
    // runtime folder, just not the caller's.
    QVERIFY(QFile::setPermissions(foreignRuntime_,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(foreignRuntime_));
}

void TestPrivateFolders::cleanupTestCase()
{
    // Removes the variable so later tests in the same process do not inherit the foreign folder.
    qunsetenv("XDG_RUNTIME_DIR");
}

void TestPrivateFolders::parents_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("usable");
    QTest::newRow("own, 0700") << "private" << true;
    QTest::newRow("own, 0755") << "readable" << true;
    QTest::newRow("group writable") << "group writable" << false;
    QTest::newRow("writable by others") << "others writable" << false;
    QTest::newRow("sticky and writable by others") << "sticky" << false;
    QTest::newRow("a link to an own folder") << "link" << false;
    QTest::newRow("another user's") << "foreign" << false;
    QTest::newRow("own, inside another user's") << "foreign above" << false;
    QTest::newRow("missing") << "missing" << false;
}

void TestPrivateFolders::parents()
{
    QFETCH(QString, kind);
    QFETCH(bool, usable);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QString parent = base.filePath("parent");
    // mkpath creates folders with modes reduced by the umask, so chmod then sets the exact mode
    // each row needs.
    const auto make = [](const QString& path, int mode) {
        return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    if (kind == "private") {
        QVERIFY(make(parent, 0700));
    } else if (kind == "readable") {
        QVERIFY(make(parent, 0755));
    } else if (kind == "group writable") {
        QVERIFY(make(parent, 0770));
    } else if (kind == "others writable") {
        // 0703 leaves the group out and lets others write, so the check has to look at the others'
        // bit on its own.
        QVERIFY(make(parent, 0703));
    } else if (kind == "sticky") {
        // The sticky bit does not make a folder writable by others acceptable.
        QVERIFY(make(parent, 01777));
    } else if (kind == "link") {
        QVERIFY(make(base.filePath("real"), 0700));
        // The parent is a symbolic link to an own 0700 folder, and it is still refused.
        QVERIFY(QFile::link(base.filePath("real"), parent));
    } else if (kind == "foreign") {
        QVERIFY(make(parent, 0700) && chownTo(parent, user_->uid()));
    } else if (kind == "foreign above") {
        // The parent below is own and 0700, but the folder above it belongs to the other user, and
        // that alone makes it unusable.
        QVERIFY(make(base.filePath("theirs"), 0755) &&
                chownTo(base.filePath("theirs"), user_->uid()));
        parent = base.filePath("theirs/ours");
        QVERIFY(make(parent, 0700));
    }
    // privateParentProblem gives no value exactly for the usable rows.
    QCOMPARE(!privateParentProblem(parent).has_value(), usable);

    // XDG_RUNTIME_DIR points at the parent only while the folder is created. It is reset before
    // the QVERIFY, which returns early on failure, so later tests still see the foreign folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(parent));
    PrivateFolder folder("vemo-test-");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(foreignRuntime_));
    QVERIFY2(folder.ok(), qPrintable(folder.problem()));
    // A usable parent holds the new folder directly; otherwise the folder goes into the system's
    // temporary folder.
    QCOMPARE(QFileInfo(folder.path()).path() == parent, usable);
    if (!usable) // the system's temporary folder instead
        QCOMPARE(QFileInfo(folder.path()).path(), QDir::tempPath());
    // Wherever it is made, the folder is 0700 and belongs to the effective user.
    QCOMPARE(modeOf(folder.path()), 0700);
    QCOMPARE(ownerOf(folder.path()), ::geteuid());
}

void TestPrivateFolders::runtimeFolderOfAnotherUserIsNotUsed()
{
    // Nothing of the other user's folder: neither the quiet commands...
    const QString quiet = ClientEnvironment::quietFolder();
    QVERIFY(!quiet.isEmpty());
    QVERIFY2(!quiet.startsWith(foreignRuntime_), qPrintable(quiet));
    QCOMPARE(QFileInfo(quiet).path(), QDir::tempPath());
    QCOMPARE(ownerOf(quiet), ::geteuid());
    QCOMPARE(modeOf(quiet), 0700);
    // ...which a client's own commands find first...
    QProcess client;
    // With merged channels, everything ps, ls and "command -v" print is compared. The expected
    // output is only the path of the quiet ps, so the quiet ps and ls print nothing, and the exit
    // code of the last command is 0.
    client.setProcessEnvironment(ClientEnvironment::waitedClients());
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start("/bin/sh", {"-c", "ps -axu; ls -al /tmp; command -v ps"});
    QVERIFY(client.waitForFinished(30000));
    QCOMPARE(client.exitCode(), 0);
    QCOMPARE(client.readAll(), QFile::encodeName(quiet + "/ps\n"));
    // No mark means none of the planted scripts ran.
    QVERIFY(!QFileInfo::exists(mark_));
    // ...nor the password files.
    PasswordFiles files;
    const auto written = files.write("pw");
    QVERIFY2(written.problem.isEmpty(), qPrintable(written.problem));
    QVERIFY2(!written.path.startsWith(foreignRuntime_), qPrintable(written.path));
    QCOMPARE(ownerOf(files.folder()), ::geteuid());
    QCOMPARE(modeOf(files.folder()), 0700);
}

void TestPrivateFolders::foldersAreFreshAndGoWithTheirOwner()
{
    QTemporaryDir own;
    QVERIFY(own.isValid());
    // What an earlier run (or anyone) left under the name the folders take.
    const QString prefix = QStringLiteral("vemo-test-%1-").arg(::getpid());
    QVERIFY(QDir().mkpath(own.filePath(prefix + "XXXXXX")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own.path()));
    QString path;
    {
        PrivateFolder first("vemo-test-");
        PrivateFolder second("vemo-test-");
        QVERIFY(first.ok() && second.ok());
        QVERIFY(first.path() != second.path());
        for (const PrivateFolder* folder : {&first, &second}) {
            QCOMPARE(QFileInfo(folder->path()).path(), own.path());
            QVERIFY(QFileInfo(folder->path()).fileName().startsWith(prefix));
            // Each new folder starts empty, including hidden and system entries.
            QCOMPARE(QDir(folder->path())
                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                    QDir::System),
                     QStringList());
        }
        path = first.path();
        // A symbolic link inside the folder checks that removal takes the link away as well.
        QVERIFY(QFile::link("/bin/true", path + "/ps"));
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(foreignRuntime_));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo(path + "/ps").isSymLink());
    // Only the folder made beforehand is left, so neither PrivateFolder reused or removed it.
    QCOMPARE(QDir(own.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{prefix + "XXXXXX"});
}

QTEST_GUILESS_MAIN(TestPrivateFolders)
#include "TestPrivateFolders.moc"
