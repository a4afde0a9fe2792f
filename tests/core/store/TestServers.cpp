/*
 * Exercises the servers store from each side a program meets it: the Servers view that walks,
 * finds and edits records through a pending buffer and an edit mode, the file checks of
 * ServerFile, the one-record reads of ServerLookup, and the maintenance windows kept with the
 * servers. init and cleanup give each test its own Servers.mdb in a new temporary directory. Most
 * tests change the file through a view and then judge the result through something else, such as a
 * second view, a fresh view, a lookup, or a bare SQLite connection from stored() or SqliteShell,
 * so that what counts is what is on disk. Other tests set up the hard cases around a save: another
 * program's lock or reader, a killed writer and a full disk. They check that the file stays whole
 * and that the view keeps the change for another try.
 */
#include "store/Passwords.h"
#include "store/ServerFile.h"
#include "store/ServerLookup.h"
#include "store/Servers.h"
#include "support/FileLock.h"
#include "support/Processes.h"
#include "support/ServerRecords.h"
#include "support/SmallDisk.h"
#include "support/SqliteShell.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <csignal>
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{

// The file's bytes; nullopt when it cannot be read.
std::optional<QByteArray> fileBytes(const QString& name)
{
    QFile file(name);
    // A file that cannot be opened gives nullopt, so the callers can tell a missing file from an
    // empty one.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// What the thorough check of a servers file says, as the programs open it.
StoreStatus thoroughCheck(const QString& name)
{
    sqlite3* db = nullptr;
    // Only the status is wanted, so the handle is closed straight away.
    const StoreStatus status = ServerFile::open(name, &db, ServerFile::Check::Thorough);
    sqlite3_close(db);
    return status;
}

StoreStatus addServer(Servers& view, const QString& domain, const QByteArray& plain = "pw",
                      const QString& host = {}, const QString& port = {})
{
    ServerRecord record = serverRecord(domain, host, port);
    // The password is stored scrambled, which is how the tests compare it later through
    // ScramblePassword.
    record.serverPassword = ScramblePassword(plain);
    // The call with a ServerRecord goes to the record-taking addServer of the support code, not
    // back to this function.
    return ::addServer(view, record);
}

QStringList domains(Servers& view)
{
    QStringList result;
    // An empty file fails MoveFirst with NoCurrentRecord, which gives an empty list here.
    if (!view.MoveFirst().ok())
        return result;
    for (; !view.Eof(); view.MoveNext())
        result << view.Domain();
    return result;
}

// The changes a window saves: a new server, an accepted RAID reference
// (a long text, over several pages of the file) and a removal.
enum Change { AddServer, AcceptRaid, RemoveServer };

// The line is 35 characters long, so the text is 21000 characters.
const QString longRaid = QStringLiteral("md0 : active raid1 sdb1[1] sda1[0]\n").repeated(600);

// Starts the change on view and saves it; the file holds a.example and b.example.
StoreStatus startAndSave(Servers& view, int change)
{
    // Each branch leaves its change pending in the view or its record current, which saveAgain
    // relies on to repeat it.
    switch (change) {
    case AddServer:
        view.AddNew();
        view.buffer() = serverRecord("c.example", "h", "22", "pw", longRaid);
        return view.Update();
    case AcceptRaid:
        // A missing b.example gives a failure of its own, so the caller never takes a save of
        // nothing for a refusal.
        if (!view.FindFirst("b.example") || !view.Edit().ok())
            return StoreStatus::failure(StoreError::NoCurrentRecord, "no b.example");
        view.buffer().raidStatus = longRaid;
        return view.Update();
    default:
        if (!view.FindFirst("a.example"))
            return StoreStatus::failure(StoreError::NoCurrentRecord, "no a.example");
        return view.Delete();
    }
}

// The same change saved again after a refusal, from what the view kept.
StoreStatus saveAgain(Servers& view, int change)
{
    // A removal has no buffer to keep, so it is repeated with Delete on the record the view still
    // stands on; an add or an edit is saved from its kept buffer.
    return change == RemoveServer ? view.Delete() : view.Update();
}

// Each record of the file as "domain host port raid", read by a connection
// of its own; an error's text when the file cannot be read.
QStringList stored(const QString& name)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    QStringList rows;
    // A read-only connection of its own, so nothing of the view's state takes part in what is
    // read.
    int rc =
        sqlite3_open_v2(QFile::encodeName(name).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(
            db, "SELECT Domain, ServerHost, SSHPort, RAID_Status FROM Server ORDER BY ID", -1,
            &stmt, nullptr);
    // rc is set back to SQLITE_OK after each row so that the loop goes on; it stops at SQLITE_DONE
    // or at an error, which the check below catches.
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QStringList fields;
        for (int i = 0; i < 4; ++i)
            fields << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        rows << fields.join(u' ');
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE)
        rows = QStringList{QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))};
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The records once the change is in them.
QStringList changed(QStringList rows, int change)
{
    switch (change) {
    case AddServer:
        rows << QStringLiteral("c.example h 22 ") + longRaid;
        break;
    case AcceptRaid:
        for (QString& row : rows) {
            // Keeps domain, host and port (sections 0 to 2) and puts the long RAID text in place
            // of the old one; these three fields hold no blanks.
            if (row.startsWith("b.example "))
                row = row.section(u' ', 0, 2) + u' ' + longRaid;
        }
        break;
    default:
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [](const QString& row) { return row.startsWith("a.example "); }),
                   rows.end());
    }
    return rows;
}

} // namespace

class TestServers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void missingFileIsCreatedEmpty();
    void fileIsPrivateWhateverTheUmask_data();
    void fileIsPrivateWhateverTheUmask();
    void startCheckTakesOnlyTheOthersAccess_data();
    void startCheckTakesOnlyTheOthersAccess();
    void recordsKeepTableOrderAndFieldsRoundTrip();
    void lookupComparesValues();
    void viewsSeeOthersChangesOnlyAfterRefresh();
    void duplicateDomainIsRefused();
    void editSavesTheEditedRecordWhereverTheViewMoved();
    void blankDomainIsRefused();
    void cancelledEditChangesNothing();
    void editOfRecordRemovedElsewhereFails();
    void foreignFilesAreRefusedUntouched_data();
    void foreignFilesAreRefusedUntouched();
    void danglingLinkIsRefusedAndNothingCreated();
    void killedWriterLosesNothingSaved();
    void lookupReadsTheOneRecordFresh();
    void lockIsReportedAsLockNotDamage();
    void readerDuringSaveNeverGetsAFalseSuccess_data();
    void readerDuringSaveNeverGetsAFalseSuccess();
    void fullDiskKeepsTheFileWhole_data();
    void fullDiskKeepsTheFileWhole();
    void maintenanceWindowsRoundTrip();
    void endingMaintenanceKeepsWhatWasInForce();
    void removalTakesMaintenanceAlong();

private:
    QTemporaryDir* dir = nullptr;
    QString file;
};

void TestServers::init()
{
    // A new directory before each test; cleanup deletes it, and with it the file, after each test,
    // failed ones included.
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    file = dir->filePath("Servers.mdb");
}

void TestServers::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestServers::missingFileIsCreatedEmpty()
{
    QVERIFY(!QFile::exists(file));
    Servers view(file);
    QVERIFY2(view.openStatus().ok(), qPrintable(view.openStatus().message));
    // Opening a missing file creates it at once, before any record is added.
    QVERIFY(QFile::exists(file));
    // With no records the view stands on none, so moves, reads and changes all report that or give
    // empty values.
    QCOMPARE(view.MoveFirst().error, StoreError::NoCurrentRecord);
    QVERIFY(!view.hasCurrent());
    QVERIFY(view.Eof()); // a walk that starts here ends at once
    QCOMPARE(view.Domain(), QString());
    QCOMPARE(view.Edit().error, StoreError::NoCurrentRecord);
    QCOMPARE(view.Delete().error, StoreError::NoCurrentRecord);
}

void TestServers::fileIsPrivateWhateverTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 077") << 077;
    // 0277 also takes away the owner's write bit, so the file's mode cannot come from the umask
    // alone.
    QTest::newRow("umask 277") << 0277;
}

// It holds every password: the file and its journal are the owner's alone.
void TestServers::fileIsPrivateWhateverTheUmask()
{
    QFETCH(int, mask);
    // umask applies to the whole process; the previous value is put back at the end.
    const mode_t previous = ::umask(mode_t(mask));
    {
        Servers view(file);
        QVERIFY2(view.openStatus().ok(), qPrintable(view.openStatus().message));
    }
    QCOMPARE(modeOf(file), 0600);
    // A write under way: SQLite's journal beside the file.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    // An open write transaction holding an insert makes SQLite create its journal beside the file.
    QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO Server (Domain) VALUES ('x')", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    QCOMPARE(modeOf(file + "-journal"), 0600);
    // Rolled back so that the file is left as it was opened.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ::umask(previous);
}

void TestServers::startCheckTakesOnlyTheOthersAccess_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("mine");
    QTest::addColumn<bool>("linked"); // the name is a symbolic link to the file
    QTest::addColumn<int>("after");
    QTest::addColumn<QStringList>("said"); // none: nothing is said

    // @name, @target and @group are filled in by the test once the paths and the group's name are
    // known.
    const QString link = "\"@name\" is a symbolic link to \"@target\" (mode %1)";
    const QString taken =
        "every local user could read it (mode %1): not any more, it is mode %2 now";
    const QString left = "it belongs to another user, so it was left as it is";
    const QString groupWrites = "every member of the group \"@group\" can change";
    QTest::newRow("private") << 0600 << true << false << 0600 << QStringList{};
    QTest::newRow("the group reads") << 0640 << true << false << 0640 << QStringList{};
    // From 0644 only the others' read bit goes, giving 0640; the group keeps its read access, and
    // the message says so.
    QTest::newRow("every user reads")
        << 0644 << true << false << 0640
        << QStringList{taken.arg("0644", "0640"), "its group \"@group\" keeps its access"};
    QTest::newRow("the owner and every user")
        << 0604 << true << false << 0600 << QStringList{taken.arg("0604", "0600")};
    // Others could write but not read; all access for others goes, giving 0600.
    QTest::newRow("every user writes")
        << 0602 << true << false << 0600
        << QStringList{"every local user had access to it (mode 0602): not any more"};
    // A group that may write is only warned about; the mode stays 0660.
    QTest::newRow("the group writes")
        << 0660 << true << false << 0660 << QStringList{groupWrites + " the server file"};
    QTest::newRow("everyone writes")
        << 0666 << true << false << 0660
        << QStringList{taken.arg("0666", "0660"), groupWrites + " it (mode 0660)"};
    // Not the user's file: its mode is left alone, and the message says so.
    QTest::newRow("another user's") << 0644 << false << false << 0644 << QStringList{left};
    // With a link the mode is judged and changed at the target, and the message also names the
    // link.
    QTest::newRow("linked") << 0644 << true << true << 0640
                            << QStringList{link.arg("0644"), taken.arg("0644", "0640")};
    QTest::newRow("linked, private")
        << 0600 << true << true << 0600 << QStringList{link.arg("0600")};
    QTest::newRow("linked to another user's")
        << 0644 << false << true << 0644 << QStringList{link.arg("0644"), left};
}

// At start only what lets every local user in is taken away: a group keeps
// the access it was given (a monitoring account's), and the file is judged
// where a link leads, by the one descriptor it is changed through.
void TestServers::startCheckTakesOnlyTheOthersAccess()
{
    QFETCH(int, mode);
    QFETCH(bool, mine);
    QFETCH(bool, linked);
    QFETCH(int, after);
    QFETCH(QStringList, said);
    QVERIFY(QDir().mkdir(dir->filePath("shared")));
    // In the linked cases the file lies in shared/, and Servers.mdb is a link to it.
    const QString target = linked ? dir->filePath("shared/Servers.mdb") : file;
    QVERIFY(addServers({serverRecord("kept.example")}, target));
    if (linked)
        QVERIFY(QFile::link(target, file));
    // Any other user and group: root may give the file away.
    constexpr uid_t Nobody = 65534;
    constexpr gid_t NoGroup = 65534;
    const QByteArray path = QFile::encodeName(target);
    // The group is always NoGroup, whose name then takes the place of @group in the expected
    // messages.
    QCOMPARE(::chown(path.constData(), mine ? ::geteuid() : Nobody, NoGroup), 0);
    QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);

    // makePrivate gives everything it has to say as one text, which is empty when there is nothing
    // to report.
    const QString line = ServerFile::makePrivate(file);
    // Each expected part is looked for inside that text; neither their order nor any further
    // wording is tested.
    for (QString part : std::as_const(said)) {
        part.replace("@name", QFileInfo(file).absoluteFilePath())
            .replace("@target", target)
            .replace("@group", QString::fromLocal8Bit(::getgrgid(NoGroup)->gr_name));
        QVERIFY2(line.contains(part), qPrintable(line + "\nlacks: " + part));
    }
    if (said.isEmpty())
        QCOMPARE(line, QString());
    // The mode is read at the target, because the target is the file that gets changed.
    QCOMPARE(modeOf(target), after);
    struct stat info {
    };
    QCOMPARE(::stat(path.constData(), &info), 0);
    // Only mode bits change; the group stays NoGroup in every row.
    QCOMPARE(info.st_gid, NoGroup);
    // The link is neither removed nor replaced by the file.
    QCOMPARE(QFileInfo(file).isSymLink(), linked);
    Servers view(file);
    QVERIFY2(view.openStatus().ok(), qPrintable(view.openStatus().message));
    // After the check the view still opens the file and sees its one record.
    QCOMPARE(domains(view), QStringList{"kept.example"});
    // The second call is tested only for the user's own plain file without group write access,
    // where nothing is left to report.
    if (mine && !linked && !(after & S_IWGRP))
        QCOMPARE(ServerFile::makePrivate(file), QString()); // said once
}

void TestServers::recordsKeepTableOrderAndFieldsRoundTrip()
{
    QByteArray everyCode;
    // Every byte value from 0 to 255 as the password, so the store must not take it for text or
    // stop at a NUL.
    for (int code = 0; code <= 255; ++code)
        everyCode.append(char(code));
    QString raid;
    // 40 lines of 35 or 36 characters, then a NUL and more text: a RAID text over 255 characters
    // with a NUL inside.
    for (int line = 0; line < 40; ++line)
        raid += QStringLiteral("md%1 : active raid1 sdb1[1] sda1[0]\n").arg(line);
    // A client passes NUL through to the output file; the text keeps it.
    raid += QChar(0) + QStringLiteral("after a NUL\n");
    QVERIFY(raid.size() > 255);
    {
        Servers view(file);
        QVERIFY(addServer(view, "zeta.example", "z").ok());
        QVERIFY(addServer(view, "alpha.example", "a", "10.1.1.1", "2200").ok());
        QVERIFY(view.FindFirst("alpha.example"));
        QVERIFY(view.Edit().ok());
        view.buffer().serverPassword = everyCode;
        view.buffer().raidStatus = raid;
        QVERIFY(view.Update().ok());
    }
    Servers fresh(file);
    // zeta was added before alpha and comes first: the walk follows table order, not the order of
    // the domains.
    QCOMPARE(domains(fresh), (QStringList{"zeta.example", "alpha.example"}));
    QVERIFY(fresh.FindFirst("alpha.example"));
    QCOMPARE(fresh.ServerHost(), QString("10.1.1.1"));
    QCOMPARE(fresh.SSHPort(), QString("2200"));
    QCOMPARE(fresh.ServerPassword(), everyCode);
    QCOMPARE(fresh.RAID_Status(), raid);
    QVERIFY(fresh.FindFirst("zeta.example"));
    // Fields never set read back as empty strings.
    QCOMPARE(fresh.ServerHost(), QString());
    QCOMPARE(fresh.RAID_Status(), QString());
}

void TestServers::lookupComparesValues()
{
    Servers view(file);
    // A domain that would change an SQL statement if pasted into it must be stored and found as
    // exactly that text.
    const QString hostile = "x' OR '1'='1";
    QVERIFY(addServer(view, "plain.example").ok());
    QVERIFY(addServer(view, hostile, "h").ok());
    QVERIFY(addServer(view, "o'brien.example", "o").ok());

    QVERIFY(view.FindFirst(hostile));
    QCOMPARE(view.Domain(), hostile);
    QCOMPARE(view.ServerPassword(), ScramblePassword("h"));
    QVERIFY(view.FindFirst("o'brien.example"));
    QCOMPARE(view.ServerPassword(), ScramblePassword("o"));

    // A miss never lands on another record.
    QVERIFY(view.FindFirst("plain.example"));
    // Lookups compare exactly, case included, and a miss leaves the view on no record rather than
    // on the previous one.
    QVERIFY(!view.FindFirst("PLAIN.example"));
    QVERIFY(!view.hasCurrent());
    QCOMPARE(view.Domain(), QString());
    QCOMPARE(view.Edit().error, StoreError::NoCurrentRecord);
    QVERIFY(!view.FindFirst("' OR 1=1 --"));
    QVERIFY(!view.hasCurrent());
}

void TestServers::viewsSeeOthersChangesOnlyAfterRefresh()
{
    Servers first(file);
    Servers second(file);
    QVERIFY(addServer(first, "one.example").ok());
    // second was opened before the add and keeps what it loaded until Refresh.
    QVERIFY(domains(second).isEmpty());
    QVERIFY(second.Refresh().ok());
    QCOMPARE(domains(second), QStringList{"one.example"});

    QVERIFY(first.FindFirst("one.example"));
    QVERIFY(first.Edit().ok());
    first.buffer().raidStatus = "accepted";
    QVERIFY(first.Update().ok());
    QVERIFY(second.FindFirst("one.example"));
    // A change to a record that second already holds also stays out of sight until Refresh.
    QCOMPARE(second.RAID_Status(), QString());
    second.Refresh();
    QVERIFY(second.FindFirst("one.example"));
    QCOMPARE(second.RAID_Status(), QString("accepted"));

    // A save through a view loaded before another view's save keeps the
    // fields it did not change as the other view saved them.
    QVERIFY(second.Edit().ok());
    second.buffer().sshPort = "2222";
    QVERIFY(first.FindFirst("one.example"));
    QVERIFY(first.Edit().ok());
    first.buffer().raidStatus = "accepted again";
    QVERIFY(first.Update().ok());
    QVERIFY(second.Update().ok());
    {
        Servers fresh(file);
        QVERIFY(fresh.FindFirst("one.example"));
        QCOMPARE(fresh.RAID_Status(), QString("accepted again"));
        QCOMPARE(fresh.SSHPort(), QString("2222"));
    }

    QVERIFY(first.FindFirst("one.example"));
    QVERIFY(first.Delete().ok());
    QVERIFY(!first.hasCurrent());
    // A removal, too, reaches second only through Refresh.
    QCOMPARE(domains(second), QStringList{"one.example"});
    second.Refresh();
    QVERIFY(domains(second).isEmpty());
}

void TestServers::duplicateDomainIsRefused()
{
    Servers view(file);
    QVERIFY(addServer(view, "dup.example", "first", "host1", "22").ok());
    const StoreStatus status = addServer(view, "dup.example", "second", "host2", "23");
    // Domains are unique, so an add with a domain already taken fails with DuplicateKey.
    QCOMPARE(status.error, StoreError::DuplicateKey);
    // The refused record stays pending with what was typed, and can be corrected.
    QCOMPARE(view.editMode(), Servers::EditMode::Adding);
    QCOMPARE(view.buffer().serverHost, QString("host2"));
    view.buffer().domain = "other.example";
    // Correcting the domain in the kept buffer and saving again adds the record with host2.
    QVERIFY(view.Update().ok());

    // Renaming into an existing domain is refused too.
    QVERIFY(view.FindFirst("other.example"));
    QVERIFY(view.Edit().ok());
    view.buffer().domain = "dup.example";
    QCOMPARE(view.Update().error, StoreError::DuplicateKey);
    // CancelUpdate drops the refused rename, so the file keeps dup.example and other.example.
    view.CancelUpdate();

    Servers fresh(file);
    QCOMPARE(domains(fresh), (QStringList{"dup.example", "other.example"}));
    QVERIFY(fresh.FindFirst("dup.example"));
    QCOMPARE(fresh.ServerHost(), QString("host1"));
    // Neither refusal touched the first dup.example's fields.
    QCOMPARE(fresh.ServerPassword(), ScramblePassword("first"));
}

void TestServers::editSavesTheEditedRecordWhereverTheViewMoved()
{
    Servers view(file);
    QVERIFY(addServer(view, "a.example").ok());
    QVERIFY(addServer(view, "b.example").ok());
    QVERIFY(view.FindFirst("b.example"));
    QVERIFY(view.Edit().ok());
    // The buffer belongs to b.example, taken at Edit; moving to a.example before Update does not
    // change whose record is saved.
    view.buffer().raidStatus = "for b";
    QVERIFY(view.FindFirst("a.example"));
    QVERIFY(view.Update().ok());

    Servers fresh(file);
    QVERIFY(fresh.FindFirst("a.example"));
    QCOMPARE(fresh.RAID_Status(), QString());
    QVERIFY(fresh.FindFirst("b.example"));
    QCOMPARE(fresh.RAID_Status(), QString("for b"));
    QVERIFY(view.FindFirst("a.example"));
    // The view's own copies of both records agree with the file after the save.
    QCOMPARE(view.RAID_Status(), QString());
    QVERIFY(view.FindFirst("b.example"));
    QCOMPARE(view.RAID_Status(), QString("for b"));

    // A walk begun after a missed lookup reaches the end instead of standing still.
    QVERIFY(!view.FindFirst("none.example"));
    int steps = 0;
    // The cap of 10 steps ends the loop even if Eof never comes, so the test fails instead of
    // hanging; two records need at most two steps.
    for (; !view.Eof() && steps < 10; view.MoveNext())
        ++steps;
    QVERIFY(view.Eof());
}

void TestServers::blankDomainIsRefused()
{
    Servers view(file);
    // A domain of blanks counts as empty; the refused add stays pending, hence CancelUpdate before
    // the next try.
    QCOMPARE(addServer(view, "   ").error, StoreError::Failed);
    view.CancelUpdate();
    QCOMPARE(addServer(view, "").error, StoreError::Failed);
    view.CancelUpdate();
    Servers fresh(file);
    // A fresh view counts 0 records: neither blank add reached the file.
    QCOMPARE(fresh.recordCount(), 0);
}

void TestServers::cancelledEditChangesNothing()
{
    {
        Servers view(file);
        // The explicit length of 5 keeps the NUL inside the password instead of ending the string
        // there.
        QVERIFY(addServer(view, "keep.example", QByteArray("p\0w\x04x", 5), "h", "2222").ok());
    }
    // The file's exact bytes are taken so that the test can show a cancel writes nothing at all.
    const std::optional<QByteArray> before = fileBytes(file);
    QVERIFY(before);
    Servers view(file);
    QVERIFY(view.FindFirst("keep.example"));
    QVERIFY(view.Edit().ok());
    view.buffer().domain = "changed.example";
    view.buffer().serverHost = "other";
    view.buffer().sshPort = "1";
    view.buffer().serverPassword = ScramblePassword("new");
    view.buffer().raidStatus = "x";
    view.CancelUpdate();
    // After CancelUpdate nothing is pending, so Update fails instead of saving the buffer.
    QCOMPARE(view.Update().error, StoreError::Failed); // nothing pending any more
    view.AddNew();
    view.buffer().domain = "new.example";
    view.CancelUpdate();

    // Even an AddNew that is then cancelled leaves the file byte for byte as before.
    QCOMPARE(fileBytes(file), before);
    Servers fresh(file);
    QVERIFY(fresh.FindFirst("keep.example"));
    QCOMPARE(fresh.ServerPassword(), ScramblePassword(QByteArray("p\0w\x04x", 5)));
    QCOMPARE(fresh.ServerHost(), QString("h"));
    QCOMPARE(fresh.recordCount(), 1);
}

void TestServers::editOfRecordRemovedElsewhereFails()
{
    Servers first(file);
    Servers second(file);
    QVERIFY(addServer(first, "gone.example").ok());
    // second loads gone.example before first removes it.
    second.Refresh();
    QVERIFY(first.FindFirst("gone.example"));
    QVERIFY(first.Delete().ok());
    // A new server must not be mistaken for the removed one.
    QVERIFY(addServer(first, "new.example").ok());

    QVERIFY(second.FindFirst("gone.example"));
    QVERIFY(second.Edit().ok());
    second.buffer().raidStatus = "stale write";
    // second's Update finds its record gone and fails with Failed instead of writing elsewhere.
    QCOMPARE(second.Update().error, StoreError::Failed);

    Servers fresh(file);
    QCOMPARE(domains(fresh), QStringList{"new.example"});
    QVERIFY(fresh.FindFirst("new.example"));
    // new.example's RAID text is still empty, so the stale write landed on no record.
    QCOMPARE(fresh.RAID_Status(), QString());
}

void TestServers::foreignFilesAreRefusedUntouched_data()
{
    QTest::addColumn<QByteArray>("content");
    // 4096 bytes, all zero except for the header bytes at the start that the row name refers to.
    QByteArray jet(4096, '\0');
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QTest::newRow("access file") << jet;
    QTest::newRow("text file") << QByteArray("Domain,Host\nexample.org,1.2.3.4\n");
    QTest::newRow("empty file") << QByteArray();
    // Only SQLite's 16-byte header string, with its closing NUL, and nothing after it.
    QTest::newRow("sqlite header only") << QByteArray("SQLite format 3\0", 16);

    // A real database cut short in the middle.
    QTemporaryDir scratch;
    const QString good = scratch.filePath("good.mdb");
    {
        Servers view(good);
        // 200 records with 200-byte passwords make the database long enough that cutting it in
        // half leaves a file that ends partway through its data.
        for (int i = 0; i < 200; ++i)
            addServer(view, QStringLiteral("s%1.example").arg(i), QByteArray(200, 'p'));
    }
    const QByteArray whole = fileBytes(good).value_or(QByteArray());
    QTest::newRow("truncated database") << whole.left(whole.size() / 2);

    // A database of some other program.
    const QString other = scratch.filePath("other.mdb");
    sqlite3* db = nullptr;
    // A valid SQLite file whose only table is Customers, with no Server table.
    sqlite3_open(QFile::encodeName(other).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE Customers (Name TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QTest::newRow("other sqlite database") << fileBytes(other).value_or(QByteArray());
}

void TestServers::foreignFilesAreRefusedUntouched()
{
    QFETCH(QByteArray, content);
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    const StoreStatus status = thoroughCheck(file);
    QCOMPARE(status.error, StoreError::Failed);
    // The message must name the refused file.
    QVERIFY2(status.message.contains(file), qPrintable(status.message));
    Servers view(file);
    QVERIFY(!view.openStatus().ok());
    // A view on a refused file fails every change, starting with AddNew.
    QCOMPARE(view.AddNew().error, StoreError::Failed);

    // The content is unchanged byte for byte, and no journal appears beside it.
    QCOMPARE(fileBytes(file), std::optional(content));
    QVERIFY(!QFile::exists(file + "-journal"));
}

void TestServers::danglingLinkIsRefusedAndNothingCreated()
{
    QVERIFY(QDir(dir->path()).mkdir("elsewhere"));
    const QString target = dir->filePath("elsewhere/target.mdb");
    // The link points into an existing directory, at a file that does not exist.
    QVERIFY(QFile::link(target, file));
    const StoreStatus status = thoroughCheck(file);
    QCOMPARE(status.error, StoreError::Failed);
    QVERIFY2(status.message.contains(file) && status.message.contains(target) &&
                 status.message.contains("symbolic link"),
             qPrintable(status.message));
    Servers view(file);
    QVERIFY(!view.openStatus().ok());
    QCOMPARE(view.AddNew().error, StoreError::Failed);
    // Nothing is created where the link points.
    QCOMPARE(QDir(dir->filePath("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    // With QDir::System the listing also shows the broken link; only the directory and the link
    // are there.
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{"elsewhere", "Servers.mdb"}));
    // The link itself is left as it was.
    QCOMPARE(QFileInfo(file).symLinkTarget(), target);
}

void TestServers::killedWriterLosesNothingSaved()
{
    // The number of records the writer saves before it stops in the middle of the next one.
    const int saved = 4;
    {
        Servers view(file);
        QVERIFY(addServer(view, "saved1.example", "one", "h1", "2201").ok());
        QVERIFY(addServer(view, "saved2.example", "two").ok());
    }
    // The writer saves some records, then holds the next one in the middle of
    // writing the file; only then is it killed.
    QProcess writer;
    // STORE_WRITER names the writer program; it is given the file and the count.
    writer.start(STORE_WRITER, {file, QString::number(saved)});
    QVERIFY(writer.waitForStarted());
    QByteArray out;
    // Output is read until the writer prints open; each wait is limited to 20 seconds, so a writer
    // that never gets there cannot hang the test.
    while (!out.endsWith("open\n") && writer.waitForReadyRead(20000))
        out += writer.readAllStandardOutput();
    // With saved = 4 the split gives 6 pieces: four numbers, open, and the empty piece after the
    // last newline.
    QCOMPARE(out.split('\n').size(), saved + 2); // the numbers, "open" and the end
    ::kill(pid_t(writer.processId()), SIGKILL);
    // After SIGKILL the writer ends at once, in the middle of the record it holds, with no chance
    // to finish or undo it.
    QVERIFY(writer.waitForFinished(10000));

    // The thorough check must pass on the file as the killed writer left it.
    const StoreStatus status = thoroughCheck(file);
    QVERIFY2(status.ok(), qPrintable(status.message));
    Servers view(file);
    QVERIFY(view.FindFirst("saved1.example"));
    QCOMPARE(view.ServerPassword(), ScramblePassword("one"));
    QCOMPARE(view.SSHPort(), QString("2201"));
    QVERIFY(view.FindFirst("saved2.example"));
    QCOMPARE(view.ServerPassword(), ScramblePassword("two"));
    // Every record the writer saved is whole; the interrupted one is not there.
    QStringList writers;
    for (view.MoveFirst(); !view.Eof(); view.MoveNext()) {
        if (!view.Domain().startsWith("writer"))
            continue;
        writers << view.Domain();
        // Each writer record holds 200000 m characters followed by its number, taken from the
        // domain after "writer": writer3 gives 3.
        QCOMPARE(view.RAID_Status(), QString(200000, QChar('m')) + view.Domain().mid(6));
    }
    QStringList expected;
    for (int i = 0; i < saved; ++i)
        expected << QStringLiteral("writer%1").arg(i);
    // Exactly writer0 to writer3, in order; the record that was being written is absent.
    QCOMPARE(writers, expected);
}

void TestServers::lookupReadsTheOneRecordFresh()
{
    {
        Servers view(file);
        QVERIFY(view.openStatus().ok());
    }
    // Many records, written in one go.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    // A recursive query inserts d1.example to d3000.example in one statement; each row's host,
    // port and RAID text carry its number, as d2345 shows.
    QCOMPARE(sqlite3_exec(db,
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 3000) INSERT INTO Server (Domain, ServerHost, SSHPort, "
                          "ServerPassword, RAID_Status) SELECT 'd' || i || '.example', 'h' || i, "
                          "CAST(i AS TEXT), X'7071', 'r' || i FROM n",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);

    ServerLookup lookup(file);
    ServerLookup::Result found = lookup.find("d2345.example");
    QVERIFY2(found.status.ok(), qPrintable(found.status.message));
    QCOMPARE(found.record.domain, QStringLiteral("d2345.example"));
    QCOMPARE(found.record.serverHost, QStringLiteral("h2345"));
    QCOMPARE(found.record.sshPort, QStringLiteral("2345"));
    QCOMPARE(found.record.serverPassword, QByteArray("pq"));
    QCOMPARE(found.record.raidStatus, QStringLiteral("r2345"));
    // A prefix of a domain is no match: the lookup is for the exact domain.
    QCOMPARE(lookup.find("d2345.exampl").status.error, StoreError::NoCurrentRecord);
    QCOMPARE(lookup.find("x' OR '1'='1").status.error, StoreError::NoCurrentRecord);

    // Each lookup reads the file as it is then: another connection's changes show at once.
    QCOMPARE(sqlite3_exec(db,
                          "UPDATE Server SET ServerHost = 'moved' WHERE Domain = 'd17.example';"
                          "DELETE FROM Server WHERE Domain = 'd2345.example'",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    // The other connection is closed after its changes, before the lookups below.
    sqlite3_close(db);
    QCOMPARE(lookup.find("d17.example").record.serverHost, QStringLiteral("moved"));
    QCOMPARE(lookup.find("d2345.example").status.error, StoreError::NoCurrentRecord);
}

void TestServers::lockIsReportedAsLockNotDamage()
{
    Servers view(file);
    QVERIFY(addServer(view, "a.example").ok());
    QVERIFY(view.FindFirst("a.example"));
    QVERIFY(view.Edit().ok());
    view.buffer().serverHost = "typed";
    // The lookup is made before the lock is taken and is used while it is held.
    ServerLookup lookup(file);

    // ExclusiveLock holds the file as another program would, until release.
    ExclusiveLock lock(file);
    QVERIFY(lock.held());
    const StoreStatus opened = thoroughCheck(file);
    QCOMPARE(opened.error, StoreError::Locked);
    QVERIFY2(opened.message.contains("is locked by another program"), qPrintable(opened.message));
    QCOMPARE(lookup.find("a.example").status.error, StoreError::Locked);
    const StoreStatus saved = view.Update();
    QCOMPARE(saved.error, StoreError::Locked);
    QCOMPARE(view.buffer().serverHost, QStringLiteral("typed")); // kept for another try
    // A view read again under the lock keeps what it had.
    QCOMPARE(view.Refresh().error, StoreError::Locked);
    // The view still lists what it had before the refused Refresh.
    QCOMPARE(domains(view), QStringList{"a.example"});

    lock.release();
    // After release the edit is begun again and goes through, and the lookup sees the new host.
    QVERIFY(view.FindFirst("a.example"));
    QVERIFY(view.Edit().ok());
    view.buffer().serverHost = "typed";
    QVERIFY(view.Update().ok());
    QCOMPARE(lookup.find("a.example").record.serverHost, QStringLiteral("typed"));
}

void TestServers::readerDuringSaveNeverGetsAFalseSuccess_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("new server") << int(AddServer);
    QTest::newRow("RAID reference") << int(AcceptRaid);
    QTest::newRow("removal") << int(RemoveServer);
}

void TestServers::readerDuringSaveNeverGetsAFalseSuccess()
{
    QFETCH(int, change);
    {
        Servers view(file);
        QVERIFY(addServer(view, "a.example", "pa", "ha", "22").ok());
        QVERIFY(addServer(view, "b.example", "pb", "hb", "22").ok());
        const QStringList before = stored(file);

        // Another program reads the file all through the save: the save
        // cannot be committed, and says so as the lock it is.
        SqliteShell reader(file);
        QVERIFY(reader.started());
        // A transaction that has read the file keeps SQLite's shared lock, and no writer can
        // commit while it lasts.
        QCOMPARE(reader.run("BEGIN; SELECT count(*) FROM Server;"), QStringLiteral("2"));
        const StoreStatus saved = startAndSave(view, change);
        QCOMPARE(saved.error, StoreError::Locked);
        // The message is the same one ServerFile::locked gives for this file.
        QCOMPARE(saved.message, ServerFile::locked(file).message);
        // The reader's second count is still 2: nothing of the refused save showed within its
        // transaction.
        QCOMPARE(reader.run("SELECT count(*) FROM Server; COMMIT;"), QStringLiteral("2"));

        // Nothing of it is in the file, and nothing of it holds the file:
        // another program writes at once.
        QCOMPARE(stored(file), before);
        // The reader can write at once, so the view holds no lock or open transaction after the
        // refusal.
        QCOMPARE(reader.run("INSERT INTO Server (Domain) VALUES ('other.example'); "
                            "SELECT changes();"),
                 QStringLiteral("1"));

        // What the view kept is saved on the next try.
        const StoreStatus again = saveAgain(view, change);
        QVERIFY2(again.ok(), qPrintable(again.message));
        // other.example has only a domain, so its row reads as the domain and three blanks; the
        // kept change is then applied to the expected rows.
        QCOMPARE(stored(file), changed(QStringList(before) << "other.example   ", change));
    }
    // Closing the view takes nothing back.
    SqliteShell other(file);
    QCOMPARE(other.run("SELECT count(*) FROM Server WHERE Domain = 'other.example';"),
             QStringLiteral("1"));
    // a, b, other.example and c after an add; b and other.example after a removal; three records
    // after a RAID change.
    QCOMPARE(stored(file).size(), change == AddServer ? 4 : change == RemoveServer ? 2 : 3);
    // A write through another connection still works once the view is gone.
    QCOMPARE(other.run("UPDATE Server SET ServerHost = 'moved' WHERE Domain = 'b.example'; "
                       "SELECT changes();"),
             QStringLiteral("1"));
}

void TestServers::fullDiskKeepsTheFileWhole_data()
{
    // The same three changes are tried against a full disk.
    readerDuringSaveNeverGetsAFalseSuccess_data();
}

void TestServers::fullDiskKeepsTheFileWhole()
{
    QFETCH(int, change);
    SmallDisk disk(1024);
    QVERIFY2(disk.ok(), qPrintable(disk.error()));
    const QString onDisk = disk.filePath("Servers.mdb");
    Servers view(onDisk);
    QVERIFY2(view.openStatus().ok(), qPrintable(view.openStatus().message));
    QVERIFY(addServer(view, "a.example", "pa", "ha", "22").ok());
    QVERIFY(addServer(view, "b.example", "pb", "hb", "22").ok());
    // 30 more records with 2000-character RAID texts make the file large enough that the saves
    // below need more room on the disk.
    for (int i = 0; i < 30; ++i) {
        ServerRecord record = serverRecord(QStringLiteral("s%1.example").arg(i), "h", "22", "pw",
                                           QString(2000, QChar(u'r')));
        QVERIFY(::addServer(view, record).ok());
    }
    const QStringList before = stored(onDisk);

    // From no room at all to plenty, a block more each time: the disk fills
    // up at each step of the save in turn (the journal, the file's new pages,
    // the commit), until the save goes through.
    int refused = 0;
    bool saved = false;
    // The room grows by 4096 bytes per try up to 512 KiB, at most 129 tries; the first try starts
    // the change, and later ones save what the view kept.
    for (qint64 room = 0; !saved && room <= 512 * 1024; room += 4096) {
        QVERIFY(disk.fill(room));
        const StoreStatus status = room == 0 ? startAndSave(view, change) : saveAgain(view, change);
        // The file must pass the integrity check after every try, refused or not.
        QCOMPARE(integrityCheck(onDisk), QStringLiteral("ok"));
        if (status.ok()) {
            saved = true;
            QCOMPARE(stored(onDisk), changed(before, change));
            continue;
        }
        ++refused;
        // A full disk is reported as Failed, with a message that names the file whose disk is
        // full.
        QCOMPARE(status.error, StoreError::Failed);
        QVERIFY2(status.message.contains(
                     QStringLiteral("the disk that holds \"%1\" is full").arg(onDisk)),
                 qPrintable(status.message));
        QCOMPARE(stored(onDisk), before); // no server lost, nothing half saved
        // A removal keeps no buffer, so only an add or an edit is checked to be still pending.
        if (change != RemoveServer)
            QVERIFY(view.editMode() != Servers::EditMode::None); // kept for another try
    }
    // At least one refusal shows that the disk did fill at some step, and saved shows that the
    // room was enough in the end.
    QVERIFY(refused > 0);
    QVERIFY(saved);
    // Room is made again so that the last check runs on a disk that has space.
    disk.makeRoom();
    QCOMPARE(integrityCheck(onDisk), QStringLiteral("ok"));
}

namespace
{

QDateTime utcAt(const char* text)
{
    // The text carries no zone; setTimeSpec then takes its clock time as UTC instead of converting
    // it.
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

MaintenanceWindow oneOff(qint64 server, const char* starts, const char* ends)
{
    // A one-off window with the comment nightly; weekly windows come from parseWeekly instead.
    MaintenanceWindow w;
    w.server = server;
    w.starts = utcAt(starts);
    w.ends = utcAt(ends);
    w.comment = QStringLiteral("nightly");
    return w;
}

qint64 idOf(Servers& view, const QString& domain)
{
    // 0 when the domain is missing; a find also leaves the view standing on that record.
    return view.FindFirst(domain) ? view.current().id : 0;
}

} // namespace

void TestServers::maintenanceWindowsRoundTrip()
{
    {
        Servers view(file);
        QVERIFY(addServer(view, "a.example").ok());
        QVERIFY(view.maintenanceWindows().isEmpty()); // no table yet
        // The weekly window runs past midnight, from 23:00 to 01:30, on two days.
        MaintenanceWindow weekly = *parseWeekly(QStringLiteral("Sat,Sun 23:00-01:30"));
        weekly.server = idOf(view, "a.example");
        weekly.comment = QStringLiteral("Patches, \u00e9t\u00e9");
        // Both windows are added in one call, and they read back in this order.
        const StoreStatus added = view.addMaintenance(
            {oneOff(weekly.server, "2026-05-01T10:00:00", "2026-05-01T12:30:00"), weekly});
        QVERIFY2(added.ok(), qPrintable(added.message));
    }
    Servers other(file);
    const QList<MaintenanceWindow> read = other.maintenanceWindows();
    QCOMPARE(read.size(), 2);
    // The id is looked up through the second view; both windows belong to a.example.
    const qint64 id = idOf(other, "a.example");
    QCOMPARE(read[0].server, id);
    QCOMPARE(read[0].starts, utcAt("2026-05-01T10:00:00"));
    QCOMPARE(read[0].ends, utcAt("2026-05-01T12:30:00"));
    // The one-off has a start and an end but no weekly rule.
    QVERIFY(!read[0].weekly());
    QCOMPARE(read[1].server, id);
    // weeklyText gives back the exact text the window was parsed from.
    QCOMPARE(weeklyText(read[1]), QStringLiteral("Sat,Sun 23:00-01:30"));
    QCOMPARE(read[1].comment, QStringLiteral("Patches, \u00e9t\u00e9"));
    // Server itself is as an older reader knows it.
    SqliteShell shell(file);
    // The windows are kept outside Server, which still has exactly its six columns.
    QCOMPARE(shell.run("SELECT group_concat(name) FROM pragma_table_info('Server');"),
             QStringLiteral("ID,Domain,ServerHost,SSHPort,ServerPassword,RAID_Status"));
}

void TestServers::endingMaintenanceKeepsWhatWasInForce()
{
    Servers view(file);
    QVERIFY(addServer(view, "a.example").ok());
    QVERIFY(addServer(view, "b.example").ok());
    const qint64 a = idOf(view, "a.example"), b = idOf(view, "b.example");
    MaintenanceWindow weekly = *parseWeekly(QStringLiteral("Sun 02:00-04:00"));
    weekly.server = a;
    // a gets four windows around 1 May 11:00 UTC: one in force, one on the next day, one in April
    // and a weekly one; b gets one in force.
    QVERIFY(view.addMaintenance({oneOff(a, "2026-05-01T10:00:00", "2026-05-01T12:00:00"),
                                 oneOff(a, "2026-05-02T10:00:00", "2026-05-02T12:00:00"),
                                 oneOff(a, "2026-04-01T10:00:00", "2026-04-01T12:00:00"), weekly,
                                 oneOff(b, "2026-05-01T10:00:00", "2026-05-01T12:00:00")})
                .ok());
    int ended = 0;
    QVERIFY(view.endMaintenance({a}, utcAt("2026-05-01T11:00:00"), &ended).ok());
    QCOMPARE(ended, 3); // the one in force, the one to come, the weekly one
    QList<MaintenanceWindow> left = view.maintenanceWindows();
    QCOMPARE(left.size(), 3);
    QCOMPARE(left[0].ends, utcAt("2026-05-01T11:00:00")); // ended now, its start kept
    QCOMPARE(left[1].ends, utcAt("2026-04-01T12:00:00")); // the past stays as it was
    QCOMPARE(left[2].server, b);                          // another server's stays
    // At 11:00 a is no longer in maintenance, since its window now ends at that instant; b's
    // untouched window still covers it.
    QVERIFY(!maintenanceAt(left, a, utcAt("2026-05-01T11:00:00"), QTimeZone("Europe/Berlin")));
    QVERIFY(maintenanceAt(left, b, utcAt("2026-05-01T11:00:00"), QTimeZone("Europe/Berlin")));
}

void TestServers::removalTakesMaintenanceAlong()
{
    Servers view(file);
    QVERIFY(addServer(view, "a.example").ok());
    QVERIFY(addServer(view, "b.example").ok());
    const qint64 b = idOf(view, "b.example");
    QVERIFY(view.addMaintenance(
                    {oneOff(idOf(view, "a.example"), "2026-05-01T10:00:00", "2026-05-01T12:00:00"),
                     oneOff(b, "2026-05-01T10:00:00", "2026-05-01T12:00:00")})
                .ok());
    QVERIFY(view.FindFirst("a.example"));
    // Deleting a also deletes its windows; only b's id is left in ServerMaintenance.
    QVERIFY(view.Delete().ok());
    SqliteShell shell(file);
    QCOMPARE(shell.run("SELECT group_concat(ServerID) FROM ServerMaintenance;"),
             QString::number(b));
}

QTEST_GUILESS_MAIN(TestServers)
#include "TestServers.moc"
