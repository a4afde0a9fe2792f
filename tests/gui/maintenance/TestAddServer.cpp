/*
 * Drives the AddServer dialog through QtTest as a user would, and checks the stored records,
 * messages, dialog state and verification runs that result. Each test opens a fresh dialog with
 * openAdd or openEdit. Both return an OpenDialog, which owns the dialog and the label it writes
 * the chosen domain into. The MaintenanceTest base supplies workspace_ and messages_. workspace_
 * seeds and reads the servers file and records the terminal and plink runs, and messages_ collects
 * the message boxes the dialog asked for. Data-driven cases pair each name_data function with the
 * test that fetches its columns.
 */
#include "MaintenanceSupport.h"

#include "maintenance/AddServer.h"
#include "maintenance/KeyFilters.h"
#include "store/Passwords.h"
#include "store/Servers.h"
#include "support/FileLock.h"
#include "support/Processes.h"
#include "support/SmallDisk.h"
#include "support/SqliteShell.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <memory>

// The dialog on its own, as the maintenance window opens it.
struct OpenDialog {
    // Declared before dialog so that, with members destroyed in reverse order, the dialog goes
    // first and never outlives the label it was given.
    std::unique_ptr<QLabel> selected = std::make_unique<QLabel>(QStringLiteral("Selected"));
    std::unique_ptr<AddServer> dialog;
    StoreStatus status; // of beginAdd or beginEdit

    // Finds a child by object name; a null result means the dialog has no box of that name, which
    // callers check with QVERIFY where it matters.
    QLineEdit* box(const char* name) const { return dialog->findChild<QLineEdit*>(name); }
    QPushButton* button(const char* name) const { return dialog->findChild<QPushButton*>(name); }
    // Clicks the save button; true when the dialog closed.
    bool saveCloses() const
    {
        QTest::mouseClick(button("AddBut"), Qt::LeftButton);
        // A refused save leaves the dialog shown; only a save that was accepted hides it.
        return !dialog->isVisible();
    }
};

// Uses workspace_ and messages_ from MaintenanceTest, whose fixture gives each test its own
// servers file and message log.
class TestAddServer : public MaintenanceTest
{
    Q_OBJECT
private slots:
    // QtTest calls each name_data function first and runs its test once per row it adds.
    void keyFilters_data();
    void keyFilters();
    void typingIntoTheNameBoxes_data();
    void typingIntoTheNameBoxes();
    void typingIntoThePortBox();
    void pastedTextIsNotFiltered();
    void saveButtonFollowsRequiredFields();
    void editModeShowsThePlainPasswordMasked();
    void duplicateKeepsDialogThenSavesScrambledOnce();
    void saveUnderLockKeepsTheEntriesAndSaysSo();
    void saveWhileAnotherProgramReadsKeepsTheEntries();
    void saveOnAFullDiskKeepsTheEntriesAndSaysSo();
    void editWithoutChangesStoresTheSameBytes();
    void cancelLeavesTheFileUntouched_data();
    void cancelLeavesTheFileUntouched();
    void badEntriesAreRefusedWithAMessage_data();
    void badEntriesAreRefusedWithAMessage();
    void apostropheDomainIsSavedAndFound();
    void verificationUsesResolvedParameters_data();
    void verificationUsesResolvedParameters();
    void missingTerminalIsReported();
    void controlsAndLayout();

private:
    OpenDialog openAdd();
    OpenDialog openEdit(const QString& domain);
};

OpenDialog TestAddServer::openAdd()
{
    // In add mode the label keeps its "Selected" text until a save succeeds, which the cancel and
    // bad-entry tests rely on.
    OpenDialog open;
    open.dialog = std::make_unique<AddServer>(open.selected.get());
    open.status = open.dialog->beginAdd();
    open.dialog->show();
    return open;
}

OpenDialog TestAddServer::openEdit(const QString& domain)
{
    OpenDialog open;
    // The label is set before the dialog is built, as for a row already chosen in the list; a
    // cancelled edit leaves this text as it is.
    open.selected->setText(domain);
    open.dialog = std::make_unique<AddServer>(open.selected.get());
    open.dialog->setWindowTitle(QStringLiteral("Edit Server"));
    open.dialog->addBut()->setText(QStringLiteral("&Accept Changes"));
    // The title and button text are set before beginEdit, so edit state checks see "Edit Server"
    // and "&Accept Changes".
    open.status = open.dialog->beginEdit(domain);
    open.dialog->show();
    return open;
}

void TestAddServer::keyFilters_data()
{
    QTest::addColumn<bool>("port"); // the port box's filter, else the name boxes'
    QTest::addColumn<QChar>("typed");
    // A kept value of QChar(0) means the filter dropped the key.
    QTest::addColumn<QChar>("kept"); // 0: dropped
    QTest::newRow("name: capital") << false << QChar(u'M') << QChar(u'm');
    QTest::newRow("name: small") << false << QChar(u'x') << QChar(u'x');
    QTest::newRow("name: blank dropped") << false << QChar(u' ') << QChar(0);
    QTest::newRow("name: digit") << false << QChar(u'7') << QChar(u'7');
    QTest::newRow("name: dot") << false << QChar(u'.') << QChar(u'.');
    QTest::newRow("name: backspace") << false << QChar(u'\b') << QChar(u'\b');
    // 0xC4 is folded to 0xE4, so capitals above ASCII are lowered too.
    QTest::newRow("name: latin-1 capital") << false << QChar(0xC4) << QChar(0xE4);
    QTest::newRow("port: 0") << true << QChar(u'0') << QChar(u'0');
    QTest::newRow("port: 9") << true << QChar(u'9') << QChar(u'9');
    QTest::newRow("port: backspace") << true << QChar(u'\b') << QChar(u'\b');
    QTest::newRow("port: letter") << true << QChar(u'a') << QChar(0);
    QTest::newRow("port: blank") << true << QChar(u' ') << QChar(0);
    QTest::newRow("port: minus") << true << QChar(u'-') << QChar(0);
    // '/' and ':' sit on either side of the ASCII digits, so these rows check both ends of the
    // range '0' to '9'.
    QTest::newRow("port: slash, just below 0") << true << QChar(u'/') << QChar(0);
    QTest::newRow("port: colon, just above 9") << true << QChar(u':') << QChar(0);
    // A digit from another script is still refused: only the ASCII digits pass the port filter.
    QTest::newRow("port: arabic-indic digit") << true << QChar(0x0663) << QChar(0);
}

void TestAddServer::keyFilters()
{
    QFETCH(bool, port);
    QFETCH(QChar, typed);
    QFETCH(QChar, kept);
    // Calls the filters directly, without a widget, so each row tests a single character.
    QCOMPARE(port ? KeyFilters::portKey(typed) : KeyFilters::nameKey(typed), kept);
}

void TestAddServer::typingIntoTheNameBoxes_data()
{
    QTest::addColumn<QString>("boxName");
    QTest::newRow("domain") << QStringLiteral("DomainBox");
    QTest::newRow("host") << QStringLiteral("ServerHostBox");
}

void TestAddServer::typingIntoTheNameBoxes()
{
    QFETCH(QString, boxName);
    OpenDialog open = openAdd();
    QLineEdit* box = open.box(qPrintable(boxName));
    QVERIFY(box);
    // The capitals are lowered and the blank dropped, which turns "My Host" into "myhost".
    QTest::keyClicks(box, QStringLiteral("My Host"));
    QCOMPARE(box->text(), QStringLiteral("myhost"));
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QStringLiteral("myhos"));
    QTest::keyClick(box, Qt::Key_Home);
    // Typed at the start of the text, "A.B " becomes "a.b" and the trailing blank is dropped,
    // giving "a.bmyhos".
    QTest::keyClicks(box, QStringLiteral("A.B "));
    QCOMPARE(box->text(), QStringLiteral("a.bmyhos"));
    // 50 characters at most, also when a capital is turned into a small letter.
    box->setText(QString(49, u'x'));
    // With 49 characters present, Y is lowered to y and fills the 50th place, and Z is refused by
    // the length limit.
    QTest::keyClicks(box, QStringLiteral("YZ"));
    QCOMPARE(box->text(), QString(49, u'x') + u'y');
}

void TestAddServer::typingIntoThePortBox()
{
    OpenDialog open = openAdd();
    QLineEdit* port = open.box("SSHPortBox");
    QVERIFY(port);
    // All seven characters are refused, so the box stays empty.
    QTest::keyClicks(port, QStringLiteral("ab -+Z."));
    QCOMPARE(port->text(), QString());
    QTest::keyClicks(port, QStringLiteral("22x2"));
    QCOMPARE(port->text(), QStringLiteral("222"));
    QTest::keyClick(port, Qt::Key_Backspace);
    QCOMPARE(port->text(), QStringLiteral("22"));
    // maxLength is 5, so only "345" fit after "22" and the "6" is lost.
    QTest::keyClicks(port, QStringLiteral("3456"));
    QCOMPARE(port->text(), QStringLiteral("22345")); // the sixth digit is refused
    QTest::keyClick(port, Qt::Key_Left);
    QTest::keyClick(port, Qt::Key_Delete);
    // Left puts the cursor before the last digit and Delete removes it: "22345" becomes "2234".
    QCOMPARE(port->text(), QStringLiteral("2234"));
    // On X11 the Delete key comes with the text DEL (0x7f); it is an editing
    // key, not a typed character, and must still delete.
    QTest::keyClick(port, Qt::Key_Home);
    // Sent directly rather than through QTest, so the event carries exactly this text; with the
    // cursor at Home it must remove the first "2".
    QKeyEvent x11Delete(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7f)));
    QApplication::sendEvent(port, &x11Delete);
    QCOMPARE(port->text(), QStringLiteral("234"));
}

void TestAddServer::pastedTextIsNotFiltered()
{
    OpenDialog open = openAdd();
    QLineEdit* domain = open.box("DomainBox");
    QLineEdit* port = open.box("SSHPortBox");
    QApplication::clipboard()->setText(QStringLiteral("Mixed Case.org"));
    // Pasting does not go through the key filters, so capitals, blanks and a letter in the port
    // box all stay.
    QTest::keyClick(domain, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(domain->text(), QStringLiteral("Mixed Case.org"));
    QApplication::clipboard()->setText(QStringLiteral("p22"));
    QTest::keyClick(port, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(port->text(), QStringLiteral("p22"));
}

void TestAddServer::saveButtonFollowsRequiredFields()
{
    OpenDialog open = openAdd();
    QPushButton* save = open.button("AddBut");
    QLineEdit* domain = open.box("DomainBox");
    QLineEdit* password = open.box("PasswordBox");
    const auto* hint = open.dialog->findChild<QLabel*>("KeyLoginHint");
    QVERIFY(hint);
    QVERIFY(!save->isEnabled());
    QVERIFY(hint->isVisible());
    QTest::keyClicks(domain, QStringLiteral("a.org"));
    // The save needs only a domain. The hint stays shown while the password is empty.
    QVERIFY(save->isEnabled()); // no password: the server logs in by key
    QTest::keyClicks(password, QStringLiteral("p"));
    QVERIFY(save->isEnabled());
    QVERIFY(!hint->isVisible());
    QTest::keyClick(password, Qt::Key_Backspace);
    QVERIFY(hint->isVisible());
    domain->setText(QStringLiteral("   ")); // set by code: the check runs too
    QVERIFY(!save->isEnabled());
    // Blanks around a letter still count, so the check must trim and then look for anything left.
    domain->setText(QStringLiteral(" b "));
    QVERIFY(save->isEnabled());
    domain->clear();
    QVERIFY(!save->isEnabled());
    // Enter does nothing while the save is disabled.
    QTest::keyClick(domain, Qt::Key_Return);
    QVERIFY(open.dialog->isVisible());
    // The save was never reached, so no record exists.
    QCOMPARE(workspace_->stored()->size(), 0);
}

void TestAddServer::editModeShowsThePlainPasswordMasked()
{
    // The stored password begins with "#"; the test expects it shown as typed, not turned into a
    // longer form.
    QVERIFY(workspace_->seed({serverRecord("a.org", "127.0.0.5", "2200", "#short")}));
    OpenDialog open = openEdit("a.org");
    // Save enabled at once, from the loaded password, shown as stored, "#" and
    // all, never expanded; masked with "*".
    QCOMPARE(
        dialogState(*open.dialog),
        QStringLiteral("Edit Server | &Accept Changes, enabled | a.org, 127.0.0.5, 2200, #short"));
    // Six characters give six asterisks in the masked display.
    QCOMPARE(open.box("PasswordBox")->displayText(), QStringLiteral("******"));

    QVERIFY(open.status.ok());
    OpenDialog gone = openEdit("missing.org");
    // Editing a domain that is not stored reports NoCurrentRecord and leaves the Servers object
    // out of edit mode.
    QVERIFY(gone.status.error == StoreError::NoCurrentRecord);
    QVERIFY(gone.dialog->servers().editMode() == Servers::EditMode::None);
}

void TestAddServer::duplicateKeepsDialogThenSavesScrambledOnce()
{
    const ServerRecord taken = serverRecord("taken.org", "", "", "first");
    QVERIFY(workspace_->seed({taken}));
    const QString plain = QStringLiteral("s\u00e9cret p#ss");
    const QString port = QStringLiteral("2");

    OpenDialog open = openAdd();
    // Typing "Taken.org" goes through the name filter, which makes it "taken.org", the same as the
    // seeded domain.
    typeEntries(*open.dialog, "Taken.org", "127.0.0.1", port, {});
    open.box("PasswordBox")->setText(plain);
    // The duplicate is refused with a single Critical message, and the dialog stays open with all
    // entries as typed.
    QVERIFY(!open.saveCloses());
    QCOMPARE(messages_->requests(),
             (QList<MessageBox::Request>{
                 {"Duplicate Domain of Server Hostname!", {}, MessageBox::Critical, {}}}));
    QCOMPARE(dialogState(*open.dialog),
             "Add Server | &Add Server, enabled | taken.org, 127.0.0.1, " + port + ", " + plain);
    // The label already holds the domain although the save failed, because it is written before
    // the save.
    QCOMPARE(open.selected->text(), QStringLiteral("taken.org")); // set before the save
    // The stored list is compared with the seeded record after taking the id that seeding gave it,
    // so the only record is unchanged.
    QCOMPARE(*workspace_->stored(), QList<ServerRecord>{[&] {
        ServerRecord first = taken;
        first.id = workspace_->stored()->first().id;
        return first;
    }()});

    // Correct the domain and save again.
    QLineEdit* domain = open.box("DomainBox");
    // selectAll makes the typed text replace the old domain rather than add to it.
    domain->selectAll();
    QTest::keyClicks(domain, QStringLiteral("fresh.org"));
    QVERIFY(open.saveCloses());
    // The second save adds no message, so the count is still the one from the duplicate.
    QCOMPARE(messages_->requests().size(), 1);
    QCOMPARE(open.dialog->result(), int(QDialog::Accepted));
    QCOMPARE(open.selected->text(), QStringLiteral("fresh.org"));

    const QList<ServerRecord> stored = *workspace_->stored();
    QCOMPARE(stored.size(), 2);
    ServerRecord fresh = serverRecord("fresh.org", "127.0.0.1", port, plain); // scrambled once
    fresh.id = stored[1].id;
    QCOMPARE(stored[1], fresh);
    // The stored password bytes differ from the plain Latin-1 text, so the password is not stored
    // as typed.
    QVERIFY(stored[1].serverPassword != plain.toLatin1());

    // After the save a verification run starts: the terminal gets a title naming the domain, then
    // -e and the plink command.
    QVERIFY2(workspace_->waitForPlink(), "the verification run did not start plink");
    QCOMPARE(workspace_->terminalArguments().mid(0, 3),
             (QStringList{"-T", "Server verification: fresh.org", "-e"}));
    const QStringList args = workspace_->plinkArguments();
    // args.value(3) takes whatever path followed -pwfile, so only the other arguments are fixed.
    // The user is root at the typed host.
    QCOMPARE(args,
             (QStringList{"-P", port, "-pwfile", args.value(3), "-no-antispoof", "-sanitise-stderr",
                          "root@127.0.0.1", "echo Server Verified!;sleep 2"}));
    // The password never appears on the command line; plink reads it from the file, as UTF-8 with
    // a newline at the end.
    QVERIFY(!args.join(u' ').contains(plain));
    QCOMPARE(workspace_->plinkPasswordFile(), plain.toUtf8() + '\n');
}

void TestAddServer::saveUnderLockKeepsTheEntriesAndSaysSo()
{
    const ServerRecord kept = serverRecord("kept.org", "h", "22", "old");
    QVERIFY(workspace_->seed({kept}));
    OpenDialog open = openEdit("kept.org");
    QVERIFY(open.status.ok());
    open.box("ServerHostBox")->setText(QStringLiteral("new-host"));
    open.box("PasswordBox")->setText(QStringLiteral("new-pw"));

    // An exclusive lock on the servers file makes the save fail while the lock is held.
    auto lock = std::make_unique<ExclusiveLock>(workspace_->serversFile());
    QVERIFY(lock->held());
    QVERIFY(!open.saveCloses());
    QCOMPARE(messages_->requests().size(), 1);
    // The message text is printed on failure, so a change in wording shows in the test log.
    QVERIFY2(messages_->requests().first().text.contains("is locked by another program"),
             qPrintable(messages_->requests().first().text));
    QCOMPARE(
        dialogState(*open.dialog),
        QStringLiteral("Edit Server | &Accept Changes, enabled | kept.org, new-host, 22, new-pw"));
    lock.reset();
    // Releasing the lock alone writes nothing; the old host stays until the save is tried again.
    QCOMPARE(workspace_->stored()->first().serverHost, QStringLiteral("h"));

    // Once the other program lets go, the same entries are saved.
    QVERIFY(open.saveCloses());
    QCOMPARE(workspace_->stored()->first().serverHost, QStringLiteral("new-host"));
    // The new password is stored in the scrambled form that scrambledForm gives for "new-pw".
    QCOMPARE(workspace_->stored()->first().serverPassword, scrambledForm("new-pw"));
}

void TestAddServer::saveWhileAnotherProgramReadsKeepsTheEntries()
{
    QVERIFY(workspace_->seed({serverRecord("kept.org", "h", "22", "old")}));
    OpenDialog open = openEdit("kept.org");
    QVERIFY(open.status.ok());
    open.box("ServerHostBox")->setText(QStringLiteral("new-host"));

    // A reader holds the file from before the save until after it.
    SqliteShell reader(workspace_->serversFile());
    QVERIFY(reader.started());
    // BEGIN followed by a read keeps the reader's transaction open on the file, so the save runs
    // while another program holds it.
    QCOMPARE(reader.run("BEGIN; SELECT ServerHost FROM Server;"), QStringLiteral("h"));
    QVERIFY(!open.saveCloses());
    QCOMPARE(messages_->requests().size(), 1);
    QVERIFY2(messages_->requests().first().text.contains("is locked by another program"),
             qPrintable(messages_->requests().first().text));
    QCOMPARE(
        dialogState(*open.dialog),
        QStringLiteral("Edit Server | &Accept Changes, enabled | kept.org, new-host, 22, old"));
    // After COMMIT the reader still sees "h": the refused save wrote nothing.
    QCOMPARE(reader.run("COMMIT; SELECT ServerHost FROM Server;"), QStringLiteral("h"));
    // The refused save holds nothing: the reader can write.
    QCOMPARE(reader.run("UPDATE Server SET SSHPort = '2222'; SELECT changes();"),
             QStringLiteral("1"));

    // The dialog still shows port 22, yet the test expects the port of 2222 written by the other
    // program to remain after this save, along with the new host.
    QVERIFY(open.saveCloses());
    QCOMPARE(messages_->requests().size(), 1);
    QCOMPARE(workspace_->stored()->first().serverHost, QStringLiteral("new-host"));
    QCOMPARE(workspace_->stored()->first().sshPort, QStringLiteral("2222"));
}

void TestAddServer::saveOnAFullDiskKeepsTheEntriesAndSaysSo()
{
    // The size is taken as SmallDisk defines it. The test only needs a disk that fill can use up.
    SmallDisk disk(512);
    QVERIFY2(disk.ok(), qPrintable(disk.error()));
    // The dialog works on Servers.mdb of the working folder: here, the small disk.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(disk.filePath(".")));
    // Puts back the old working folder on every exit from the test, including a failed QVERIFY, so
    // later tests do not run on the small disk.
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(addServers({serverRecord("kept.org", "h", "22", "old")}));
    const QString onDisk = disk.filePath("Servers.mdb");

    OpenDialog open = openAdd();
    typeEntries(*open.dialog, "new.org", "127.0.0.1", "22", "pw");
    // The disk is filled after the entries are typed, so only the save meets the full disk.
    QVERIFY(disk.fill());
    QVERIFY(!open.saveCloses());
    QCOMPARE(messages_->requests().size(), 1);
    const QString said = messages_->requests().first().text;
    // The message must name the full path of the file on the small disk and end with the sentence
    // saying that the entries are kept.
    QVERIFY2(said.contains(QStringLiteral("the disk that holds \"%1\" is full").arg(onDisk)) &&
                 said.endsWith("Nothing was saved; your entries are kept, so you can try again."),
             qPrintable(said));
    QCOMPARE(dialogState(*open.dialog),
             QStringLiteral("Add Server | &Add Server, enabled | new.org, 127.0.0.1, 22, pw"));
    // The failed write must leave the database whole, as sqlite's integrity check reports.
    QCOMPARE(integrityCheck(onDisk), QStringLiteral("ok"));

    disk.makeRoom();
    QVERIFY(open.saveCloses());
    QCOMPARE(integrityCheck(onDisk), QStringLiteral("ok"));
    // A separate read-only view checks the result without the dialog's Servers object. ServerHost
    // reads the record found last, which is new.org.
    Servers view(onDisk, Servers::Access::ReadOnly);
    QVERIFY(view.FindFirst("kept.org"));
    QVERIFY(view.FindFirst("new.org"));
    QCOMPARE(view.ServerHost(), QStringLiteral("127.0.0.1"));
}

void TestAddServer::editWithoutChangesStoresTheSameBytes()
{
    // Length 3 with the code 3 in it: the stored form holds a NUL.
    const QString plain = QStringLiteral("a\x03z");
    // The fifth argument is passed through to serverRecord as it is, so the record carries a value
    // in that field as well.
    ServerRecord record = serverRecord("e.org", "127.0.0.1", "", plain, "md0 : active");
    QVERIFY(record.serverPassword.contains('\0'));
    // A second record checks that saving one record leaves the others as they were.
    QVERIFY(workspace_->seed({record, serverRecord("other.org", "", "", "x")}));
    const QList<ServerRecord> before = *workspace_->stored();

    OpenDialog open = openEdit("e.org");
    QCOMPARE(open.box("PasswordBox")->text(), plain);
    // Enter in a text box presses the default button, which is the save.
    QTest::keyClick(open.box("DomainBox"), Qt::Key_Return); // Enter: the default button
    QVERIFY(!open.dialog->isVisible());
    QCOMPARE(messages_->requests().size(), 0);
    // Saving unchanged entries writes back exactly the bytes that were there, NUL included.
    QCOMPARE(*workspace_->stored(), before);
    QCOMPARE(open.selected->text(), QStringLiteral("e.org"));
    QVERIFY(workspace_->waitForPlink());
    // The verification run still starts and is handed the plain password.
    QCOMPARE(workspace_->plinkPasswordFile(), plain.toUtf8() + '\n');
}

void TestAddServer::cancelLeavesTheFileUntouched_data()
{
    QTest::addColumn<bool>("edit");
    // 0 Cancel button, 1 Esc, 2 the close box, 3 Enter on the focused Cancel
    QTest::addColumn<int>("how");
    // Builds eight rows: each of the four ways to close, in add mode and in edit mode.
    for (const bool edit : {false, true}) {
        const char* mode = edit ? "edit" : "add";
        QTest::addRow("%s, cancel button", mode) << edit << 0;
        QTest::addRow("%s, Esc", mode) << edit << 1;
        QTest::addRow("%s, close box", mode) << edit << 2;
        QTest::addRow("%s, Enter on Cancel", mode) << edit << 3;
    }
}

void TestAddServer::cancelLeavesTheFileUntouched()
{
    QFETCH(bool, edit);
    QFETCH(int, how);
    QVERIFY(workspace_->seed({serverRecord("keep.org", "127.0.0.1", "22", "kept"),
                              serverRecord("other.org", "", "", "x")}));
    const QByteArray before = workspace_->fileBytes();
    QVERIFY(!before.isEmpty());
    {
        OpenDialog open = edit ? openEdit("keep.org") : openAdd();
        QLineEdit* domain = open.box("DomainBox");
        // Changed entries make sure that a cancel throws away real edits, not just an unchanged
        // form.
        domain->setText(edit ? QStringLiteral("changed.org") : QStringLiteral("new.org"));
        open.box("PasswordBox")->setText(QStringLiteral("other"));
        if (how == 0)
            QTest::mouseClick(open.button("CancelBut"), Qt::LeftButton);
        else if (how == 1)
            QTest::keyClick(domain, Qt::Key_Escape);
        else if (how == 2)
            QVERIFY(open.dialog->close());
        else {
            // Enter chooses the focused button, not the default one.
            open.button("CancelBut")->setFocus(Qt::TabFocusReason);
            QTest::keyClick(open.button("CancelBut"), Qt::Key_Return);
        }
        QVERIFY(!open.dialog->isVisible());
        QCOMPARE(open.dialog->result(), int(QDialog::Rejected));
        // Every way of closing must also leave the Servers object out of edit mode.
        QVERIFY(open.dialog->servers().editMode() == Servers::EditMode::None);
        // A cancel leaves the label as it was: the domain set by openEdit, or "Selected" in add
        // mode.
        QCOMPARE(open.selected->text(),
                 edit ? QStringLiteral("keep.org") : QStringLiteral("Selected"));
    }
    // The file is compared byte for byte, so any write to it, even of the same records, would show
    // here.
    QCOMPARE(workspace_->fileBytes(), before);
    QCOMPARE(messages_->requests().size(), 0);
}

void TestAddServer::badEntriesAreRefusedWithAMessage_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("focused");
    const QString pw = QStringLiteral("pw");
    // setText goes around the key filters, so these characters reach the check made when saving.
    QTest::newRow("slash in domain") << QStringLiteral("a/b.org") << pw << "DomainBox";
    QTest::newRow("backslash in domain") << QStringLiteral("a\\b") << pw << "DomainBox";
    QTest::newRow("domain ..") << QStringLiteral("..") << pw << "DomainBox";
    QTest::newRow("tab in domain") << QStringLiteral("a\tb") << pw << "DomainBox";
    QTest::newRow("password with LF")
        << QStringLiteral("ok.org") << QStringLiteral("a\nb") << "PasswordBox";
    QTest::newRow("password with CR")
        << QStringLiteral("ok.org") << QStringLiteral("a\rb") << "PasswordBox";
    // 256 characters is one past the length allowed; the 255 case at the end is the limit that
    // passes.
    QTest::newRow("password of 256")
        << QStringLiteral("ok.org") << QString(256, u'p') << "PasswordBox";
    // The euro sign has no Latin-1 code, so this password cannot be stored.
    QTest::newRow("password outside Latin-1")
        << QStringLiteral("ok.org") << QStringLiteral("\u20acuro") << "PasswordBox";
}

void TestAddServer::badEntriesAreRefusedWithAMessage()
{
    QFETCH(QString, domain);
    QFETCH(QString, password);
    QFETCH(QString, focused);
    QVERIFY(workspace_->seed({serverRecord("keep.org", "", "", "kept")}));
    const QByteArray before = workspace_->fileBytes();

    OpenDialog open = openAdd();
    open.box("DomainBox")->setText(domain);
    open.box("PasswordBox")->setText(password);
    // Each bad entry still enables the save, so the refusal must come from the save itself.
    QVERIFY(open.button("AddBut")->isEnabled());
    // Records the password files present now, so that later only files added by this save are
    // counted.
    const QStringList passwordFilesBefore = passwordFiles();
    QVERIFY(!open.saveCloses());
    QCOMPARE(messages_->requests().size(), 1);
    QCOMPARE(messages_->requests().first().code, int(MessageBox::Critical));
    QVERIFY(!messages_->requests().first().text.isEmpty());
    // Focus moves to the box that holds the bad entry.
    QCOMPARE(open.dialog->focusWidget(), open.box(qPrintable(focused)));
    QCOMPARE(dialogState(*open.dialog),
             "Add Server | &Add Server, enabled | " + domain + ", , , " + password);
    QCOMPARE(open.selected->text(), QStringLiteral("Selected"));
    QCOMPARE(workspace_->fileBytes(), before);
    // No verification run: it would have been handed its password by now.
    QCOMPARE(passwordFilesSince(passwordFilesBefore), QStringList());

    // A 255-character password is fine.
    open.box("DomainBox")->setText(QStringLiteral("ok.org"));
    // The domain is set to a good one again, so only the password length decides this save.
    open.box("PasswordBox")->setText(QString(255, u'p'));
    QVERIFY(open.saveCloses());
    QCOMPARE(workspace_->stored()->last().serverPassword, scrambledForm(QString(255, u'p')));
    QVERIFY(workspace_->waitForPlink());
    // Exactly one plink run: the refused save started none.
    QCOMPARE(workspace_->plinkCalls(), 1);
    QCOMPARE(workspace_->plinkPasswordFile(), QByteArray(255, 'p') + '\n');
}

void TestAddServer::apostropheDomainIsSavedAndFound()
{
    QVERIFY(workspace_->seed({serverRecord("o.org", "", "", "x")}));
    OpenDialog open = openAdd();
    // The quote in the domain must not break storing it or looking it up again.
    typeEntries(*open.dialog, "o'brien.org", "127.0.0.1", {}, "pw");
    QVERIFY(open.saveCloses());
    QCOMPARE(messages_->requests().size(), 0);
    QCOMPARE(workspace_->stored()->last().domain, QStringLiteral("o'brien.org"));
    QVERIFY(workspace_->waitForPlink());

    OpenDialog again = openEdit("o'brien.org");
    // The edit finds the record: it loads the password "pw" that was saved with it.
    QCOMPARE(again.box("PasswordBox")->text(), QStringLiteral("pw"));
}

void TestAddServer::verificationUsesResolvedParameters_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("usedPort");
    QTest::addColumn<QString>("usedPassword");
    // Expected as what plink gets when the password "#x#y" is entered.
    const QString shorthand = QStringLiteral("quillfex#yrnmonitor");
    QTest::newRow("empty host and port")
        << QString() << QString() << QStringLiteral("pw") << QStringLiteral("root@127.0.0.1")
        << QStringLiteral("22") << QStringLiteral("pw");
    QTest::newRow("host, port, shorthand")
        << QStringLiteral("127.0.0.2") << QStringLiteral("2022") << QStringLiteral("#x#y")
        << QStringLiteral("root@127.0.0.2") << QStringLiteral("2022") << shorthand;
    QTest::newRow("no password: key only")
        << QString() << QString() << QString() << QStringLiteral("root@127.0.0.1")
        << QStringLiteral("22") << QString();
}

void TestAddServer::verificationUsesResolvedParameters()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, password);
    QFETCH(QString, target);
    QFETCH(QString, usedPort);
    QFETCH(QString, usedPassword);
    OpenDialog open = openAdd();
    // The domain stands in for an empty host: keep it on loopback.
    typeEntries(*open.dialog, "127.0.0.1", host, port, password);
    QVERIFY(open.saveCloses());
    QCOMPARE(workspace_->stored()->last().sshPort, port); // stored empty, used as 22
    // A password is stored only when one was typed; an empty one stays empty.
    QCOMPARE(workspace_->stored()->last().serverPassword.isEmpty(), password.isEmpty());
    QVERIFY(workspace_->waitForPlink());
    const QStringList args = workspace_->plinkArguments();
    // Index 1 is the value after -P.
    QCOMPARE(args.value(1), usedPort);
    QVERIFY2(args.contains(target), qPrintable(args.join(' ')));
    // No password stored: none handed over, so plink logs in by key.
    QCOMPARE(args.contains("-pwfile"), !usedPassword.isEmpty());
    if (!usedPassword.isEmpty())
        QCOMPARE(workspace_->plinkPasswordFile(), usedPassword.toUtf8() + '\n');
}

void TestAddServer::missingTerminalIsReported()
{
    // The old workspace is removed before the new one is made, so the two never exist together.
    workspace_.reset();
    workspace_ = std::make_unique<Workspace>(Workspace::Terminal::Missing);
    QVERIFY(workspace_->ok());
    OpenDialog open = openAdd();
    open.box("DomainBox")->setText(QStringLiteral("127.0.0.1"));
    open.box("PasswordBox")->setText(QStringLiteral("pw"));
    const QStringList passwordFilesBefore = passwordFiles();
    // The missing terminal does not stop the save: the dialog still closes.
    QVERIFY(open.saveCloses());
    QCOMPARE(workspace_->stored()->size(), 1); // saved all the same
    QCOMPARE(messages_->requests().size(), 1);
    // The message box title is the domain and its text mentions the terminal.
    QCOMPARE(messages_->requests().first().title, QStringLiteral("127.0.0.1"));
    QVERIFY2(messages_->requests().first().text.contains(QStringLiteral("terminal")),
             qPrintable(messages_->requests().first().text));
    // No password file was written, so no run was started.
    QCOMPARE(passwordFilesSince(passwordFilesBefore), QStringList()); // nothing started
}

void TestAddServer::controlsAndLayout()
{
    OpenDialog open = openAdd();
    AddServer& dialog = *open.dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Server"));
    QCOMPARE(open.button("AddBut")->text(), QStringLiteral("&Add Server"));
    QCOMPARE(open.button("CancelBut")->text(), QStringLiteral("&Cancel"));
    // Being the default button makes Enter in a box press Add Server.
    QVERIFY(open.button("AddBut")->isDefault());
    QVERIFY(!open.button("CancelBut")->isDefault());
    QCOMPARE(open.box("DomainBox")->maxLength(), 50);
    QCOMPARE(open.box("ServerHostBox")->maxLength(), 50);
    QCOMPARE(open.box("SSHPortBox")->maxLength(), 5);
    // The password box holds more than 255 characters, so a password that is too long reaches the
    // save check and its message instead of being cut short.
    QVERIFY(open.box("PasswordBox")->maxLength() > 255);
    QCOMPARE(open.box("PasswordBox")->echoMode(), QLineEdit::Password);

    const auto* frame = dialog.findChild<QGroupBox*>("Frame1");
    QVERIFY(frame);
    QCOMPARE(frame->title(), QStringLiteral("SMS Notifications"));
    const QStringList checks{"NonStockChk", "NonVatChk", "AllowNegativeChk"};
    const QStringList captions{"Online/Offline", "RAID Dirty", "Backup Failure"};
    int lastTop = -1;
    // Each check box must exist, have its caption, be disabled and unchecked, and lie below the
    // one before it.
    for (int i = 0; i < checks.size(); ++i) {
        const auto* check = frame->findChild<QCheckBox*>(checks[i]);
        QVERIFY2(check, qPrintable(checks[i]));
        QCOMPARE(check->text(), captions[i]);
        QVERIFY(!check->isEnabled());
        QVERIFY(!check->isChecked());
        QVERIFY(check->y() > lastTop); // top to bottom
        lastTop = check->y();
    }

    // Tab order: the four boxes, then the two buttons.
    const QStringList order{"DomainBox",   "ServerHostBox", "SSHPortBox",
                            "PasswordBox", "AddBut",        "CancelBut"};
    // tabOrder follows focus from DomainBox for as many steps as the list has names and returns
    // their names.
    QCOMPARE(tabOrder(open.box("DomainBox"), order.size()), order);

    // Client area 8655 x 4605 twips, boxes where the twips put them.
    const auto px = [&](int twips) { return qRound(twips * dialog.logicalDpiX() / 1440.0); };
    const auto py = [&](int twips) { return qRound(twips * dialog.logicalDpiY() / 1440.0); };
    QCOMPARE(dialog.size(), QSize(px(8655), py(4605)));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(open.box("DomainBox")->geometry(), QRect(px(2640), py(360), px(5655), py(405)));
    QCOMPARE(open.box("SSHPortBox")->geometry(), QRect(px(2640), py(1560), px(1335), py(420)));
    QCOMPARE(open.button("CancelBut")->geometry(), QRect(px(6360), py(3000), px(1695), py(615)));
    for (const QWidget* child : dialog.findChildren<QWidget*>()) {
        // Only the dialog's own visible children are checked. Each must lie wholly inside the
        // client area.
        if (child->parentWidget() == &dialog && child->isVisible())
            QVERIFY2(dialog.rect().contains(child->geometry()), qPrintable(child->objectName()));
    }

    // Fonts: 13.5 pt boxes, 8.25 pt bold buttons, 12 pt bold check boxes.
    QCOMPARE(open.box("DomainBox")->font().pointSizeF(), 13.5);
    QCOMPARE(open.button("AddBut")->font().pointSizeF(), 8.25);
    QVERIFY(open.button("AddBut")->font().bold());
    QCOMPARE(frame->findChild<QCheckBox*>("NonVatChk")->font().pointSizeF(), 12.0);
    QVERIFY(frame->findChild<QCheckBox*>("NonVatChk")->font().bold());
    // QFontInfo reports the family actually used, so this fails if the font falls back to another
    // one.
    QCOMPARE(QFontInfo(open.box("DomainBox")->font()).family(), QStringLiteral("Liberation Sans"));
    // Every label text fits its label.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->text()));
}

// Creates the application the widgets need and runs every private slot in the order declared.
QTEST_MAIN(TestAddServer)
#include "TestAddServer.moc"
