// Server Maintenance's tags and import, through the real window.
#include "MaintenanceSupport.h"

#include "maintenance/ImportPreview.h"
#include "maintenance/ServerMain.h"
#include "maintenance/TagsDialog.h"
#include "store/ServerLookup.h"
#include "store/Servers.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

// Each test seeds the servers file through workspace_, opens a real ServerMain over it, drives the
// window with key and mouse events, and checks both the visible list and what was written to the
// file.
class TestImportAndTags : public MaintenanceTest
{
    Q_OBJECT
private slots:
    // Resets window_ before MaintenanceTest::cleanup runs, so the window is gone before the base
    // class tears down its own state.
    void cleanup();
    void filterMatchesTags();
    void listedServersTakeTagsAtOnce();
    void importShowsItsSummaryBeforeWriting();

private:
    // Build the window only after seeding, so it reads the seeded servers; waiting for exposure
    // lets later key clicks reach its widgets.
    void open();
    // Every stored server's tags as "domain:tag tag", in table order.
    QStringList storedTags() const;
    // Looked up by object name; findChild returns null if no child has that name.
    QListWidget* list() const { return window_->findChild<QListWidget*>("ServersSpeedList"); }
    QLineEdit* mask() const { return window_->findChild<QLineEdit*>("ServersSpeedMask"); }

    // Created by open() in each test and released by cleanup().
    std::unique_ptr<ServerMain> window_;
};

void TestImportAndTags::cleanup()
{
    window_.reset();
    MaintenanceTest::cleanup();
}

void TestImportAndTags::open()
{
    window_ = std::make_unique<ServerMain>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

QStringList TestImportAndTags::storedTags() const
{
    // A separate read-only view of the file shows what was actually written, not what the window
    // holds in memory.
    Servers view(workspace_->serversFile(), Servers::Access::ReadOnly);
    QStringList rows;
    for (view.MoveFirst(); !view.Eof(); view.MoveNext())
        rows << view.Domain() + u':' + view.tagsOf(view.current().id).join(u' ');
    return rows;
}

void TestImportAndTags::filterMatchesTags()
{
    QVERIFY(workspace_->seed({serverRecord("alpha.org"), serverRecord("beta.org"),
                              serverRecord("webmail.org"), serverRecord("gamma.org")}));
    {
        // Opened without the ReadOnly flag so it can change tags; the inner scope ends before
        // open(), so this view is closed by then.
        Servers view(workspace_->serversFile());
        QList<qint64> ids;
        for (view.MoveFirst(); !view.Eof(); view.MoveNext())
            ids << view.current().id;
        // The ids follow table order, so ids[0] is alpha.org and ids[1] is beta.org.
        QVERIFY(view.changeTags({ids[0]}, {"web"}, {}).ok());
        QVERIFY(view.changeTags({ids[1]}, {"db", "webfront"}, {}).ok());
    }
    open();
    // "web" matches alpha.org by its tag "web", beta.org by its tag "webfront", and webmail.org by
    // its domain; gamma.org matches nothing.
    QTest::keyClicks(mask(), "web");
    QCOMPARE(listed(list()), QStringList({"alpha.org", "beta.org", "webmail.org"}));
    // No domain starts with "d", so only beta.org's tag "db" matches.
    mask()->setText("d");
    QCOMPARE(listed(list()), QStringList({"beta.org"}));
    mask()->setText("eb"); // a tag matches at its beginning, as a domain does
    QCOMPARE(listed(list()), QStringList());
}

void TestImportAndTags::listedServersTakeTagsAtOnce()
{
    QVERIFY(
        workspace_->seed({serverRecord("a.org"), serverRecord("b.org"), serverRecord("c.org")}));
    {
        Servers view(workspace_->serversFile());
        QList<qint64> ids;
        for (view.MoveFirst(); !view.Eof(); view.MoveNext())
            ids << view.current().id;
        // a.org and b.org both get "x"; the next call gives b.org "y" as well.
        QVERIFY(view.changeTags(ids.first(2), {"x"}, {}).ok());
        QVERIFY(view.changeTags({ids[1]}, {"y"}, {}).ok());
    }
    open();
    mask()->setText("x"); // lists a.org and b.org by their tag
    QString shared, partial;
    // The watcher handles the modal TagsDialog when it opens: it records the box and the label,
    // replaces the box with "z" and presses OK.
    auto watch = ModalWatch::on<TagsDialog>([&](TagsDialog& dialog) {
        auto* box = dialog.findChild<QLineEdit*>("TagsBox");
        shared = box->text();
        partial = dialog.findChild<QLabel*>("PartialTags")->text();
        box->setText("z");
        QTest::mouseClick(dialog.findChild<QPushButton*>("OkBut"), Qt::LeftButton);
    });
    list()->setFocus();
    // Ctrl+Shift+T on the focused list opens the tags dialog for every listed server.
    QTest::keyClick(list(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(watch->ran());
    // Only the tags that every listed server has appear in the box; "y" is on b.org alone.
    QCOMPARE(shared, QStringLiteral("x"));
    QCOMPARE(partial, QStringLiteral("Only some of them have: y (left as they are)"));
    // "x" was replaced by "z" on both listed servers, b.org kept its partial tag "y", and c.org,
    // which was not listed, is untouched.
    QCOMPARE(storedTags(), QStringList({"a.org:z", "b.org:y z", "c.org:"}));
}

void TestImportAndTags::importShowsItsSummaryBeforeWriting()
{
    QVERIFY(workspace_->seed({serverRecord("old.org", "h", "22")}));
    const QString csv = QFileInfo(workspace_->serversFile()).dir().filePath("servers.csv");
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("domain,host,port,tags\nnew.org,127.0.0.1,2201,web\nold.org,h2,22,\nbad.org,,x,\n");
    file.close();
    open();
    // Snapshot taken so the check after cancelling can show that nothing was written.
    const QByteArray before = workspace_->fileBytes();

    QString summary, importText;
    auto cancel = ModalWatch::on<ImportPreview>([&](ImportPreview& dialog) {
        summary = dialog.findChild<QPlainTextEdit*>("SummaryText")->toPlainText();
        importText = dialog.findChild<QPushButton*>("ImportBut")->text();
        QTest::mouseClick(dialog.findChild<QPushButton*>("CancelBut"), Qt::LeftButton);
    });
    window_->importFile(csv, ImportSources::Format::Csv);
    QVERIFY(cancel->ran());
    QVERIFY2(summary.startsWith("added new.org\nskipped old.org: already in the servers file\n"
                                "rejected line 4 (bad.org): the port \"x\" is not a number\n"
                                "1 added, 0 updated, 1 skipped, 1 rejected."),
             qPrintable(summary));
    QCOMPARE(importText, QStringLiteral("Import the &Rest"));
    QCOMPARE(workspace_->fileBytes(), before);
    QCOMPARE(listed(list()), QStringList({"old.org"}));

    // A known_hosts file with a key for new.org's host and port only.
    const QString knownHosts = QFileInfo(csv).dir().filePath("known_hosts");
    QFile keys(knownHosts);
    QVERIFY(keys.open(QIODevice::WriteOnly));
    keys.write("[127.0.0.1]:2201 ssh-ed25519 "
               "AAAAC3NzaC1lZDI1NTE5AAAAIDdwtRz1DnE+v1mJ2cHaXCZz638nPkrOVwBaUpWXYqdC\n");
    keys.close();
    auto import = ModalWatch::on<ImportPreview>([&](ImportPreview& dialog) {
        // Ticking UpdateBox moves old.org from skipped to updated, so its host becomes h2.
        dialog.findChild<QCheckBox*>("UpdateBox")->setChecked(true);
        dialog.takeHostKeysFrom(knownHosts);
        summary = dialog.findChild<QPlainTextEdit*>("SummaryText")->toPlainText();
        QTest::mouseClick(dialog.findChild<QPushButton*>("ImportBut"), Qt::LeftButton);
    });
    window_->importFile(csv, ImportSources::Format::Csv);
    QVERIFY(import->ran());
    QVERIFY2(summary.contains("host keys to trust taken for new.org\n"
                              "still to be trusted: old.org (h2:22), whose host and port have no "
                              "key in the known_hosts file\n"
                              "1 added, 1 updated, 0 skipped, 1 rejected."),
             qPrintable(summary));
    QCOMPARE(listed(list()), QStringList({"new.org", "old.org"}));
    // old.org keeps its place and has no tags; new.org is added after it with the tag "web" from
    // the CSV.
    QCOMPARE(storedTags(), QStringList({"old.org:", "new.org:web"}));
    const QList<ServerRecord> stored = *workspace_->stored();
    // stored[0] is old.org, now carrying the host from the CSV row.
    QCOMPARE(stored[0].serverHost, QStringLiteral("h2"));
    // The key's SHA-256 fingerprint, as ssh-keygen -l gives it.
    QCOMPARE(ServerLookup(workspace_->serversFile()).find("new.org").record.hostKeys,
             QStringList({"SHA256:myrY9Hl++XqhJUCoeFXJTGw4DUN5jIza8Z6xpPcUUuY"}));
    // The last message the window sent repeats the summary's final count line.
    QCOMPARE(messages_->requests().last().text,
             QStringLiteral("1 added, 1 updated, 0 skipped, 1 rejected."));
}

// QTEST_MAIN supplies main(); the moc include is needed because this Q_OBJECT class is declared in
// a .cpp file.
QTEST_MAIN(TestImportAndTags)
#include "TestImportAndTags.moc"
