/*
 * GUI tests for the server maintenance window. Each test seeds the Servers table through
 * workspace_, opens a fresh window with open(), and drives it with simulated mouse and key input.
 * It then checks the mask filter, the list, the hidden Selected label, the print panel, the
 * buttons, the message-box requests recorded by messages_, and the stored records or raw file
 * bytes. AddServer dialogs are modal, so ModalWatch::on installs a callback that runs while the
 * dialog is open and records whether it ran. Records must be seeded before open(), because the
 * window reads the table when it opens and only rereads it on Form_Activate.
 */
#include "MaintenanceSupport.h"
#include "support/FileLock.h"
#include "support/SqliteShell.h"

#include "maintenance/AddServer.h"
#include "maintenance/PrintPanel.h"
#include "maintenance/ServerMain.h"
#include "store/Servers.h"

#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <memory>

namespace
{

// The exact confirmation text the window passes to messages_ before a removal; request lists are
// compared against it, so any change to the wording must be made here too.
const QString RemovalQuestion =
    QStringLiteral("About to remove the Selected Server...\n\nPlease Confirm...");

// Collects the domains in the order the records are given, so a comparison with stored() also
// checks table order.
QStringList domainsIn(const QList<ServerRecord>& records)
{
    QStringList domains;
    for (const ServerRecord& record : records)
        domains << record.domain;
    return domains;
}

} // namespace

// QTest runs each private slot as one test, calling cleanup() after it; a slot named X_data
// supplies rows to slot X, which then runs once per row.
class TestServerMain : public MaintenanceTest
{
    Q_OBJECT
private slots:
    // Runs after every test function and every data row, whether it passed or failed.
    void cleanup();

    void filterListsExactPrefixes_data();
    void filterListsExactPrefixes();
    void refillKeepsSelectionStateButDropsHighlight();
    void emptyTableOpensQuietly();
    void panelShowsResolvedDetails_data();
    void panelShowsResolvedDetails();
    void keyboardSelectionPrintsThePanel();
    void tabThenSpaceOrEnterSelects_data();
    void tabThenSpaceOrEnterSelects();
    void removalAsksAndActsOnYesOnly();
    void removalWhileAnotherProgramReadsKeepsTheServer();
    void doubleClickEditsOnlyWhileEditIsEnabled();
    void enterEditsAndEscCloses_data();
    void enterEditsAndEscCloses();
    void addSelectsTheNewServerAndRefills();
    void editCanChangeTheDomain();
    void refusedSaveThenCancelLeavesTheRefusedDomainSelected();
    void activationSeesOtherViewsChanges();
    void lockedFileIsReadAgainByOneRetry();
    void controlsAndLayout();

private:
    // Must be called after seeding; replaces any earlier window.
    void open();
    // Clicks the single list item whose text equals text exactly, through the viewport as a user
    // would.
    void clickItem(const QString& text);
    // Finds a descendant of the window by object name; when it is absent it warns with the name
    // before returning null, so the failing lookup is named in the log.
    template <typename T> T* child(const char* name) const
    {
        T* widget = window_->findChild<T*>(QLatin1String(name));
        if (!widget)
            qWarning("no %s", name);
        return widget;
    }
    // Object names of the window's widgets; renaming a widget in the window breaks these lookups.
    QListWidget* list() const { return child<QListWidget>("ServersSpeedList"); }
    QLineEdit* mask() const { return child<QLineEdit>("ServersSpeedMask"); }
    PrintPanel* panel() const { return child<PrintPanel>("SelectedInfo"); }
    QLabel* selected() const { return child<QLabel>("Selected"); }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }

    // Owned here and destroyed in cleanup(); some tests reset it early to close the window before
    // checking the file bytes.
    std::unique_ptr<ServerMain> window_;
};

void TestServerMain::cleanup()
{
    // The window is destroyed before the base fixture's own cleanup runs.
    window_.reset();
    MaintenanceTest::cleanup();
}

void TestServerMain::open()
{
    window_ = std::make_unique<ServerMain>();
    window_->show();
    // Clicks and visualItemRect need a mapped window, so the test waits until it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestServerMain::clickItem(const QString& text)
{
    // Zero or two matches fail here, so a test cannot click the wrong item by accident.
    const QList<QListWidgetItem*> found = list()->findItems(text, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // Scrolling first keeps the item's rectangle inside the viewport; otherwise the centre could
    // fall outside it and the click would miss.
    list()->scrollToItem(found.first());
    const QPoint centre = list()->visualItemRect(found.first()).center();
    // A real click, rather than setCurrentItem, so the window's own selection handling runs.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, centre);
}

// The rows show a case-sensitive prefix match: "ab" keeps "ab" itself but not "a" or "Abc.org",
// and "Ab" keeps only "Abc.org".
void TestServerMain::filterListsExactPrefixes_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("two small letters") << "ab" << QStringList{"ab", "ab.x", "abc.com", "abd.net"};
    QTest::newRow("capitals") << "Ab" << QStringList{"Abc.org"};
    QTest::newRow("three letters") << "abc" << QStringList{"abc.com"};
    // A filter longer than every domain matches nothing instead of matching a shorter one.
    QTest::newRow("longer than a domain") << "ab.x.y" << QStringList{};
    QTest::newRow("no match") << "q" << QStringList{};
}

void TestServerMain::filterListsExactPrefixes()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    // Table order differs from list order.
    QList<ServerRecord> records;
    // Seeded out of order so that the list's own sorting is tested.
    for (const char* domain : {"xyz.io", "abd.net", "Abc.org", "a", "abc.com", "ab", "ab.x"})
        records << serverRecord(QLatin1String(domain));
    QVERIFY(workspace_->seed(records));
    // The list is sorted ignoring case, which puts "abc.com" before "Abc.org" and "Abc.org" before
    // "abd.net" (compared as "abc.c", "abc.o", "abd").
    const QStringList all{"a", "ab", "ab.x", "abc.com", "Abc.org", "abd.net", "xyz.io"};
    open();
    QCOMPARE(listed(list()), all);

    QTest::keyClicks(mask(), filter);
    QCOMPARE(listed(list()), expected);

    // Select-all then Delete empties the mask, and an empty mask lists every domain again.
    QTest::keyClick(mask(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(mask(), Qt::Key_Delete);
    QCOMPARE(mask()->text(), QString());
    QCOMPARE(listed(list()), all);
    // Filtering never raises a message box.
    QCOMPARE(messages_->requests().size(), 0);
}

// The Selected label and the panel, not the list highlight, hold the chosen server, so a filter
// that hides it leaves Edit and Remove usable.
void TestServerMain::refillKeepsSelectionStateButDropsHighlight()
{
    QVERIFY(workspace_->seed({serverRecord("ab.org"), serverRecord("cd.org")}));
    open();
    clickItem("ab.org");
    QVERIFY(list()->currentItem());
    const QStringList printed = panel()->lines();
    QVERIFY(!printed.isEmpty());

    QTest::keyClicks(mask(), "c");
    QCOMPARE(listed(list()), QStringList{"cd.org"});
    // "ab.org" is no longer listed, so nothing can be highlighted, yet the label and panel below
    // still name it.
    QVERIFY(list()->selectedItems().isEmpty());
    QCOMPARE(selected()->text(), QStringLiteral("ab.org"));
    QCOMPARE(panel()->lines(), printed);
    QVERIFY(button("EditServerBut")->isEnabled());
    QVERIFY(button("RemoveServerBut")->isEnabled());
}

void TestServerMain::emptyTableOpensQuietly()
{
    open(); // no Servers.mdb yet: it is created empty
    QCOMPARE(list()->count(), 0);
    QVERIFY(panel()->lines().isEmpty());
    QVERIFY(panel()->pieces().isEmpty());
    // With nothing chosen, only Add is usable.
    QVERIFY(!button("EditServerBut")->isEnabled());
    QVERIFY(!button("RemoveServerBut")->isEnabled());
    QVERIFY(button("AddServerBut")->isEnabled());
    QCOMPARE(messages_->requests().size(), 0);
    // Filtering an empty list must not fail or add anything.
    QTest::keyClicks(mask(), "a");
    QCOMPARE(list()->count(), 0);
    QCOMPARE(workspace_->stored()->size(), 0);
}

// Empty host and port are shown resolved: the host falls back to the domain and the port to "22";
// an explicit "0" is shown as given.
void TestServerMain::panelShowsResolvedDetails_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("shownHost");
    QTest::addColumn<QString>("shownPort");
    QTest::newRow("empty host and port") << ""
                                         << ""
                                         << "dom.org"
                                         << "22";
    QTest::newRow("both given") << "127.0.0.9"
                                << "2222"
                                << "127.0.0.9"
                                << "2222";
    QTest::newRow("lone zero port") << "dom.org"
                                    << "0"
                                    << "dom.org"
                                    << "0";
}

void TestServerMain::panelShowsResolvedDetails()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, shownHost);
    QFETCH(QString, shownPort);
    // A second record is seeded first so the panel is shown to print the clicked server, not the
    // first one.
    QVERIFY(workspace_->seed({serverRecord("other.org", "127.0.0.1", "1", "pw"),
                              serverRecord("dom.org", host, port, "pw")}));
    open();
    clickItem("dom.org");
    QCOMPARE(selected()->text(), QStringLiteral("dom.org"));
    QVERIFY(button("EditServerBut")->isEnabled());
    QVERIFY(button("RemoveServerBut")->isEnabled());

    // A blank line, the heading, a rule of 50 em dashes, then host and port lines whose TABs align
    // the colons.
    const QStringList expected{QString(), QStringLiteral(" Selected Server : dom.org"),
                               QString(50, QChar(0x2014)),
                               QStringLiteral("  Server Hostname\t: ") + shownHost,
                               QStringLiteral("  SSH Port\t\t: ") + shownPort};
    QCOMPARE(panel()->lines(), expected);

    // Texts and fonts piece by piece: 14 pt plain, then 14 pt bold, then 10 pt bold.
    const QList<PrintPanel::Piece> pieces = panel()->pieces();
    QStringList looks;
    for (const PrintPanel::Piece& piece : pieces)
        looks << QStringLiteral("%1 pt %2: %3")
                     .arg(piece.font.pointSizeF())
                     .arg(piece.font.bold() ? "bold" : "plain", piece.text);
    const QString small = QStringLiteral("10 pt bold: ");
    // The TABs split each line into pieces: the host line gives its label and ": host", while the
    // port line gives its label, ": " and the port as separate pieces.
    QCOMPARE(looks, (QStringList{"14 pt plain:  Selected Server : ", "14 pt bold: dom.org",
                                 small + expected[2], small + "  Server Hostname",
                                 small + ": " + shownHost, small + "  SSH Port", small + ": ",
                                 small + shownPort}));
    // The bold domain sits on the heading's line, right of its label.
    QCOMPARE(pieces[1].position.y(), pieces[0].position.y());
    QVERIFY(pieces[1].position.x() > pieces[0].position.x());
    // Pieces run in reading order: each is on a lower line or further right than the one before
    // it.
    for (int i = 2; i < pieces.size(); ++i) {
        QVERIFY(pieces[i].position.y() > pieces[i - 1].position.y() ||
                pieces[i].position.x() > pieces[i - 1].position.x());
    }
    QCOMPARE(QFontInfo(pieces[0].font).family(), QStringLiteral("Liberation Sans"));
    // The empty 6 pt line comes first: the heading does not start at the top.
    QVERIFY(pieces[0].position.y() > 0);

    // The TABs line up the ": " of the host and port lines, right of the labels.
    const PrintPanel::Piece& hostLabel = pieces[3];
    const PrintPanel::Piece& hostValue = pieces[4];
    // Piece 6 is the port line's ": ", which the TABs put at the same x as the host's ": ".
    QCOMPARE(pieces[6].position.x(), hostValue.position.x());
    // The host value must start past the end of its label, so the label is not overdrawn.
    QVERIFY(hostValue.position.x() >
            hostLabel.position.x() +
                QFontMetricsF(hostLabel.font).horizontalAdvance(hostLabel.text));
    // The rule runs across the whole panel; every other text fits inside.
    const QRect area = panel()->contentsRect();
    for (const PrintPanel::Piece& piece : pieces) {
        const QFontMetricsF metrics(piece.font, panel());
        const qreal right = piece.position.x() + metrics.horizontalAdvance(piece.text);
        // Only the rule is drawn at least as wide as the panel's contents; every other piece must
        // end inside it, and all pieces must end above its bottom.
        if (piece.text == expected[2])
            QVERIFY(right >= area.width());
        else
            QVERIFY2(right <= area.width(), qPrintable(piece.text));
        QVERIFY(piece.position.y() + metrics.height() <= area.height());
    }
    // The port value follows its ": " on the same line.
    QCOMPARE(pieces[7].position.y(), pieces[6].position.y());
}

void TestServerMain::keyboardSelectionPrintsThePanel()
{
    QVERIFY(workspace_->seed({serverRecord("a.org"), serverRecord("b.org")}));
    open();
    clickItem("a.org");
    // Down moves the current item to "b.org", and the label and panel follow the keyboard just as
    // they follow a click.
    QTest::keyClick(list(), Qt::Key_Down);
    QCOMPARE(selected()->text(), QStringLiteral("b.org"));
    QCOMPARE(panel()->lines().value(1), QStringLiteral(" Selected Server : b.org"));
}

void TestServerMain::tabThenSpaceOrEnterSelects_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

// Tab leaves the first domain current but unselected; the key selects it as
// a click does, and Enter opens no editor for a domain it only selected.
void TestServerMain::tabThenSpaceOrEnterSelects()
{
    QFETCH(int, key);
    QVERIFY(workspace_->seed({serverRecord("a.org"), serverRecord("b.org")}));
    open();
    // Focus starts in the mask so that one Tab reaches the list, the next widget in the tab order.
    mask()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(mask(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list());
    QVERIFY(!button("EditServerBut")->isEnabled());
    // The callback does nothing; the watch only records whether an AddServer dialog opened.
    auto noDialog = ModalWatch::on<AddServer>([](AddServer&) {});
    QTest::keyClick(list(), Qt::Key(key));
    QVERIFY(!noDialog->ran());
    // After Tab, "a.org" is current but Edit was still disabled; the key then selects it and
    // enables both buttons.
    QCOMPARE(list()->currentItem()->text(), QStringLiteral("a.org"));
    QVERIFY(list()->currentItem()->isSelected());
    QVERIFY(button("EditServerBut")->isEnabled() && button("RemoveServerBut")->isEnabled());
    QCOMPARE(panel()->lines().value(1), QStringLiteral(" Selected Server : a.org"));
}

void TestServerMain::removalAsksAndActsOnYesOnly()
{
    QVERIFY(workspace_->seed(
        {serverRecord("abc.com"), serverRecord("abd.net"), serverRecord("xyz.io")}));
    // The raw file bytes before opening, so a refused removal can be shown to leave the file
    // untouched.
    const QByteArray before = workspace_->fileBytes();
    open();
    QTest::keyClicks(mask(), "ab");
    clickItem("abc.com");
    const QStringList printed = panel()->lines();

    // The next message box is answered No; its request is recorded with text, detail, icon and a
    // last empty field.
    messages_->answerNext(MessageBox::No);
    QTest::mouseClick(button("RemoveServerBut"), Qt::LeftButton);
    QCOMPARE(messages_->requests(),
             (QList<MessageBox::Request>{{RemovalQuestion, "abc.com", MessageBox::Warning, {}}}));
    // No writes nothing, and the panel, the buttons and the filtered list all stay as they were.
    QCOMPARE(workspace_->fileBytes(), before);
    QCOMPARE(panel()->lines(), printed);
    QVERIFY(button("EditServerBut")->isEnabled());
    QVERIFY(button("RemoveServerBut")->isEnabled());
    QCOMPARE(listed(list()), (QStringList{"abc.com", "abd.net"}));

    messages_->answerNext(MessageBox::Yes);
    QTest::mouseClick(button("RemoveServerBut"), Qt::LeftButton);
    // Yes adds no second message, so there are two requests in all: one question per click.
    QCOMPARE(messages_->requests().size(), 2);
    QCOMPARE(domainsIn(*workspace_->stored()), (QStringList{"abd.net", "xyz.io"}));
    QVERIFY(panel()->lines().isEmpty());
    QVERIFY(!button("EditServerBut")->isEnabled());
    QVERIFY(!button("RemoveServerBut")->isEnabled());
    // After a removal the mask is kept, the list is refilled through it and the panel is cleared,
    // but the hidden label still names the removed domain.
    QCOMPARE(mask()->text(), QStringLiteral("ab"));
    QCOMPARE(listed(list()), QStringList{"abd.net"});
    QCOMPARE(selected()->text(), QStringLiteral("abc.com"));
}

void TestServerMain::removalWhileAnotherProgramReadsKeepsTheServer()
{
    QVERIFY(workspace_->seed({serverRecord("abc.com"), serverRecord("xyz.io")}));
    const QByteArray before = workspace_->fileBytes();
    open();
    clickItem("abc.com");
    const QStringList printed = panel()->lines();

    // An external sqlite shell on the same file: its open read transaction keeps the window's
    // delete from being written.
    SqliteShell reader(workspace_->serversFile());
    QVERIFY(reader.started());
    QCOMPARE(reader.run("BEGIN; SELECT count(*) FROM Server;"), QStringLiteral("2"));
    messages_->answerNext(MessageBox::Yes);
    QTest::mouseClick(button("RemoveServerBut"), Qt::LeftButton);
    QCOMPARE(messages_->requests().size(), 2);
    const MessageBox::Request said = messages_->requests().last();
    // The failure is reported as a Critical message that names the lock and says the server stays.
    QVERIFY2(said.text.contains("is locked by another program") &&
                 said.text.endsWith("The server was not removed."),
             qPrintable(said.text));
    QCOMPARE(said.code, MessageBox::Critical);
    // Still listed and selected, for another try.
    QCOMPARE(listed(list()), (QStringList{"abc.com", "xyz.io"}));
    QCOMPARE(panel()->lines(), printed);
    QVERIFY(button("RemoveServerBut")->isEnabled());
    // Committing ends the read, and the table still holds both rows.
    QCOMPARE(reader.run("COMMIT; SELECT count(*) FROM Server;"), QStringLiteral("2"));
    QCOMPARE(workspace_->fileBytes(), before);
    // The refused removal holds nothing: the reader can write.
    QCOMPARE(reader.run("UPDATE Server SET SSHPort = '2222'; SELECT changes();"),
             QStringLiteral("2"));

    messages_->answerNext(MessageBox::Yes);
    QTest::mouseClick(button("RemoveServerBut"), Qt::LeftButton);
    // The question, the lock error and the second question make three requests; this time the
    // delete goes through.
    QCOMPARE(messages_->requests().size(), 3);
    QCOMPARE(domainsIn(*workspace_->stored()), QStringList{"xyz.io"});
    QCOMPARE(listed(list()), QStringList{"xyz.io"});
}

void TestServerMain::doubleClickEditsOnlyWhileEditIsEnabled()
{
    QVERIFY(workspace_->seed({serverRecord("d.org", "127.0.0.1", "2200", "#plain")}));
    open();
    QListWidgetItem* item = list()->item(0);
    {
        auto watch = ModalWatch::on<AddServer>([](AddServer&) {});
        // The signal is emitted directly, because no real double-click could reach an item while
        // Edit is disabled.
        emit list()->itemDoubleClicked(item); // Edit is still disabled
        QVERIFY(!watch->ran());
    }

    QString shown;
    auto watch = ModalWatch::on<AddServer>([&](AddServer& dialog) {
        shown = dialogState(dialog);
        QTest::mouseClick(dialog.findChild<QPushButton*>("CancelBut"), Qt::LeftButton);
    });
    const QPoint centre = list()->visualItemRect(item).center();
    // A single click first selects the item and enables Edit; the double-click then opens the
    // dialog.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, centre);
    QVERIFY(watch->ran());
    // dialogState reads as title, then accept button text and state, then the four fields; the
    // password field shows the plain text.
    QCOMPARE(shown, QStringLiteral(
                        "Edit Server | &Accept Changes, enabled | d.org, 127.0.0.1, 2200, #plain"));
    // Cancel writes nothing, and the stored password keeps its scrambled form.
    QCOMPARE(workspace_->stored()->first().serverPassword, scrambledForm("#plain"));
}

void TestServerMain::enterEditsAndEscCloses_data()
{
    QTest::addColumn<int>("how"); // 0 Esc, 1 Done, 2 the close box, 3 Enter on the focused Done
    QTest::newRow("Esc") << 0;
    QTest::newRow("Done") << 1;
    QTest::newRow("close box") << 2;
    QTest::newRow("Enter on Done") << 3;
}

void TestServerMain::enterEditsAndEscCloses()
{
    QFETCH(int, how);
    QVERIFY(workspace_->seed({serverRecord("e.org")}));
    const QByteArray before = workspace_->fileBytes();
    open();
    {
        auto watch = ModalWatch::on<AddServer>([](AddServer&) {});
        // Enter in the mask presses the default Edit button, which is still disabled here, so no
        // dialog opens.
        QTest::keyClick(mask(), Qt::Key_Return); // Edit disabled: nothing
        QVERIFY(!watch->ran());
    }
    clickItem("e.org");
    QString title;
    auto watch = ModalWatch::on<AddServer>([&](AddServer& dialog) {
        title = dialog.windowTitle();
        // Esc closes only the dialog; the window stays visible afterwards.
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QTest::keyClick(mask(), Qt::Key_Return);
    QVERIFY(watch->ran());
    QCOMPARE(title, QStringLiteral("Edit Server"));
    QVERIFY(window_->isVisible());

    // Whichever way the window is closed, no edit dialog may open on the way.
    auto noDialog = ModalWatch::on<AddServer>([](AddServer&) {});
    if (how == 0) {
        QTest::keyClick(mask(), Qt::Key_Escape);
    } else if (how == 1) {
        QTest::mouseClick(button("DoneBut"), Qt::LeftButton);
    } else if (how == 2) {
        QVERIFY(window_->close());
    } else {
        // Enter chooses the focused button; Edit is the default elsewhere only.
        button("DoneBut")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button("DoneBut"), Qt::Key_Return);
    }
    QVERIFY(!noDialog->ran());
    QVERIFY(!window_->isVisible());
    QCOMPARE(messages_->requests().size(), 0);
    // The window is destroyed before the file is compared, so the comparison sees the file after
    // the window is gone.
    window_.reset();
    QCOMPARE(workspace_->fileBytes(), before);
}

void TestServerMain::addSelectsTheNewServerAndRefills()
{
    QVERIFY(workspace_->seed({serverRecord("abc.com")}));
    open();
    clickItem("abc.com");
    const QStringList printed = panel()->lines();

    QString shown;
    auto watch = ModalWatch::on<AddServer>([&](AddServer& dialog) {
        shown = dialogState(dialog);
        // The domain is typed with a capital and an empty port, so the stored form can be checked.
        typeEntries(dialog, "New.org", "127.0.0.1", {}, "Secret");
        QTest::mouseClick(dialog.addBut(), Qt::LeftButton);
    });
    QTest::mouseClick(button("AddServerBut"), Qt::LeftButton);
    QVERIFY(watch->ran());
    // The Add dialog starts empty with its accept button disabled.
    QCOMPARE(shown, QStringLiteral("Add Server | &Add Server, disabled | , , , "));
    QVERIFY(workspace_->waitForPlink());

    // "New.org" is stored and listed in lower case, in sorted order, and becomes the chosen
    // server.
    QCOMPARE(listed(list()), (QStringList{"abc.com", "new.org"}));
    QCOMPARE(selected()->text(), QStringLiteral("new.org"));
    QVERIFY(button("EditServerBut")->isEnabled());
    // Adding changes the chosen server but leaves the panel showing the previous one.
    QCOMPARE(panel()->lines(), printed); // not reprinted
    const ServerRecord added = workspace_->stored()->last();
    QCOMPARE(added.domain, QStringLiteral("new.org"));
    QCOMPARE(added.serverPassword, scrambledForm("Secret"));

    // Edit now acts on the new server.
    auto edit = ModalWatch::on<AddServer>([&](AddServer& dialog) { shown = dialogState(dialog); });
    QTest::mouseClick(button("EditServerBut"), Qt::LeftButton);
    QVERIFY(edit->ran());
    QCOMPARE(shown, QStringLiteral(
                        "Edit Server | &Accept Changes, enabled | new.org, 127.0.0.1, , Secret"));
}

void TestServerMain::editCanChangeTheDomain()
{
    QVERIFY(workspace_->seed({serverRecord("old.org", "127.0.0.1", "", "pw", "raid text")}));
    const ServerRecord before = workspace_->stored()->first();
    open();
    clickItem("old.org");
    auto watch = ModalWatch::on<AddServer>([&](AddServer& dialog) {
        auto* domain = dialog.findChild<QLineEdit*>("DomainBox");
        // All the text is selected, so the typed keys replace the old domain.
        domain->selectAll();
        QTest::keyClicks(domain, "renamed.org");
        QTest::mouseClick(dialog.addBut(), Qt::LeftButton);
    });
    QTest::mouseClick(button("EditServerBut"), Qt::LeftButton);
    QVERIFY(watch->ran());
    QVERIFY(workspace_->waitForPlink());
    QCOMPARE(listed(list()), QStringList{"renamed.org"});
    QCOMPARE(selected()->text(), QStringLiteral("renamed.org"));
    const ServerRecord after = workspace_->stored()->first();
    // The same record is updated in place: its id, password and RAID status survive the rename.
    QCOMPARE(after.id, before.id);
    QCOMPARE(after.serverPassword, before.serverPassword);
    QCOMPARE(after.raidStatus, before.raidStatus);
}

void TestServerMain::refusedSaveThenCancelLeavesTheRefusedDomainSelected()
{
    QVERIFY(workspace_->seed({serverRecord("ab.org"), serverRecord("cd.org")}));
    const QByteArray before = workspace_->fileBytes();
    open();
    clickItem("ab.org");
    const QStringList printed = panel()->lines();
    bool stayedOpen = false;
    auto watch = ModalWatch::on<AddServer>([&](AddServer& dialog) {
        // "cd.org" already exists, so saving is refused with a duplicate message and the dialog
        // stays open for another try.
        typeEntries(dialog, "cd.org", {}, {}, "x");
        QTest::mouseClick(dialog.addBut(), Qt::LeftButton);
        stayedOpen = dialog.isVisible();
        QTest::mouseClick(dialog.findChild<QPushButton*>("CancelBut"), Qt::LeftButton);
    });
    QTest::mouseClick(button("AddServerBut"), Qt::LeftButton);
    QVERIFY(watch->ran());
    QVERIFY(stayedOpen);
    const MessageBox::Request duplicate{
        "Duplicate Domain of Server Hostname!", {}, MessageBox::Critical, {}};
    QCOMPARE(messages_->requests(), QList<MessageBox::Request>{duplicate});
    // Even after the dialog is cancelled, the label is left on the refused domain and the panel is
    // not reprinted.
    QCOMPARE(selected()->text(), QStringLiteral("cd.org"));
    QCOMPARE(panel()->lines(), printed);

    messages_->answerNext(MessageBox::No);
    // Remove then asks about "cd.org", the name left in the label; answering No keeps the file
    // unchanged.
    QTest::mouseClick(button("RemoveServerBut"), Qt::LeftButton);
    QCOMPARE(messages_->requests(),
             (QList<MessageBox::Request>{duplicate,
                                         {RemovalQuestion, "cd.org", MessageBox::Warning, {}}}));
    window_.reset();
    QCOMPARE(workspace_->fileBytes(), before);
}

void TestServerMain::activationSeesOtherViewsChanges()
{
    QVERIFY(workspace_->seed({serverRecord("a.org")}));
    open();
    // The table is changed while the window is already open, as another view would change it.
    QVERIFY(workspace_->seed({serverRecord("late.org")}));
    QCOMPARE(listed(list()), QStringList{"a.org"}); // its view is a snapshot
    // Activation rereads the table, so the late record appears.
    window_->Form_Activate();
    QCOMPARE(listed(list()), (QStringList{"a.org", "late.org"}));
}

void TestServerMain::lockedFileIsReadAgainByOneRetry()
{
    QVERIFY(workspace_->seed({serverRecord("a.org")}));
    open();
    // The file is held exclusively, so each read the window tries while it is held fails.
    ExclusiveLock lock("Servers.mdb");
    QVERIFY(lock.held());
    int refills = 0;
    // The count lives on this function's stack: the window's list, cleared
    // again when cleanup() destroys it, must not count into it afterwards.
    const QMetaObject::Connection counting =
        connect(list()->model(), &QAbstractItemModel::modelReset, this, [&] { ++refills; });
    const auto stopCounting = qScopeGuard([&] { disconnect(counting); });
    // Activated five times while locked: the retries that follow are one.
    for (int i = 0; i < 5; ++i)
        window_->Form_Activate();
    // Refills made during the five calls themselves are not counted; only those that arrive later
    // from the event loop are.
    refills = 0;
    QTRY_VERIFY_WITH_TIMEOUT(refills > 0, 5000);
    QTest::qWait(100); // retries made together would all have come by now
    // Five failed activations lead to exactly one delayed retry, not five.
    QCOMPARE(refills, 1);
    lock.release();
    QTRY_VERIFY_WITH_TIMEOUT(refills > 1, 5000); // and it reads the file once free
}

void TestServerMain::controlsAndLayout()
{
    open();
    ServerMain& window = *window_;
    QCOMPARE(window.windowTitle(), QStringLiteral("Server Maintenance"));
    QVERIFY(selected()->isHidden());
    QCOMPARE(selected()->text(), QStringLiteral("Selected"));
    QCOMPARE(button("AddServerBut")->text(), QStringLiteral("&Add Server"));
    QCOMPARE(button("EditServerBut")->text(), QStringLiteral("&Edit Server"));
    QCOMPARE(button("RemoveServerBut")->text(), QStringLiteral("&Remove Server"));
    QCOMPARE(button("DoneBut")->text(), QStringLiteral("&Done"));
    // Edit is the only default button, which is why Enter in the mask opens the editor.
    QVERIFY(button("EditServerBut")->isDefault());
    for (const char* name : {"AddServerBut", "RemoveServerBut", "DoneBut"})
        QVERIFY(!button(name)->isDefault());
    QCOMPARE(list()->selectionMode(), QAbstractItemView::SingleSelection);
    // The print font is checked separately from the 14 pt and 10 pt pieces the panel draws.
    QCOMPARE(panel()->printFont().pointSizeF(), 8.25);
    QVERIFY(!panel()->printFont().bold());

    const QStringList order{"ServersSpeedMask", "ServersSpeedList", "SelectedInfo", "AddServerBut",
                            "EditServerBut",    "RemoveServerBut",  "DoneBut"};
    // The seven widgets must be reached by Tab in this order, starting from the mask.
    QCOMPARE(tabOrder(mask(), order.size()), order);

    // Layout values are in twips, at 1440 to the inch; at 96 dpi, px(6585) = round(6585 × 96 /
    // 1440) = 439.
    const auto px = [&](int twips) { return qRound(twips * window.logicalDpiX() / 1440.0); };
    const auto py = [&](int twips) { return qRound(twips * window.logicalDpiY() / 1440.0); };
    QCOMPARE(window.size(), QSize(px(6585), py(6390)));
    QCOMPARE(mask()->geometry(), QRect(px(240), py(240), px(3495), py(285)));
    QCOMPARE(list()->geometry(), QRect(px(240), py(600), px(3495), py(3960)));
    QCOMPARE(panel()->geometry(), QRect(px(240), py(4800), px(6135), py(1335)));
    auto* frame = child<QGroupBox>("Frame1");
    QCOMPARE(frame->geometry(), QRect(px(4200), py(720), px(2055), py(3375)));
    // Done lives inside Frame1, so its geometry is relative to the frame.
    QCOMPARE(button("DoneBut")->parentWidget(), frame);
    QCOMPARE(button("DoneBut")->geometry(), QRect(px(240), py(2640), px(1575), py(495)));
    QCOMPARE(button("EditServerBut")->geometry().top(), py(960));
    auto* shadow = child<QFrame>("Line4");
    auto* light = child<QFrame>("Line3");
    QCOMPARE(shadow->geometry().topLeft(), QPoint(px(120), py(2400)));
    // Line3, the white one, sits just below the dark Line4; together they separate Remove from
    // Done.
    QCOMPARE(light->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(light->y() > shadow->y());
    QVERIFY(shadow->geometry().bottom() < button("DoneBut")->y());
    QVERIFY(shadow->y() > button("RemoveServerBut")->geometry().bottom());
}

// Creates the application and runs every private slot as a test.
QTEST_MAIN(TestServerMain)
#include "TestServerMain.moc"
