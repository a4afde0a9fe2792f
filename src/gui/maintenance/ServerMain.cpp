/*
 * Runs the server maintenance window: a list of domains filtered by prefix, a panel showing the
 * selected server, and buttons to add, edit, remove and close. The hidden Selected label holds the
 * chosen domain. Each action finds the record again by that name in Servers_, whose current record
 * moves with every FindFirst and with each walk through the list. The list is rebuilt from the
 * store when the window is shown, after each dialog and after a removal. A timer retries the read
 * while another program holds the file locked. A context menu and shortcuts open a server's
 * history, a tag dialog for the selected or listed servers, and an import with a preview.
 */
#include "maintenance/ServerMain.h"

#include "common/HistoryView.h"
#include "maintenance/AddServer.h"
#include "maintenance/ImportPreview.h"
#include "maintenance/MaintenanceLayout.h"
#include "maintenance/PrintPanel.h"
#include "maintenance/TagsDialog.h"
#include "platform/MessageBox.h"
#include "store/Passwords.h"

#include <QDateTime>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>

using namespace MaintenanceLayout;

namespace
{

// The list keeps its entries in alphabetical order, ignoring case; entries
// that differ only in case keep a fixed order among themselves.
class DomainItem : public QListWidgetItem
{
public:
    explicit DomainItem(const QString& domain) : QListWidgetItem(domain) {}
    // Entries that fold to the same text fall back to a case-sensitive compare. "Web" comes before
    // "web" because "W" sorts before "w", and both come after "alpha" and before "xyz".
    bool operator<(const QListWidgetItem& other) const override
    {
        const int folded = text().compare(other.text(), Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : text() < other.text();
    }
};

// Draws a one-colour line as a QFrame whose palette Window colour fills it, since a QFrame paints
// no background unless auto-fill is on.
QFrame* etchedLine(QWidget* parent, const char* name, const QRect& geometry, const QColor& color)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setGeometry(geometry);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    return line;
}

} // namespace

ServerMain::ServerMain(QWidget* parent) : QDialog(parent), activationRetry_(new QTimer(this))
{
    // Single shot: each lock that Form_Activate meets schedules one retry, and start again only
    // restarts the same timer.
    activationRetry_->setSingleShot(true);
    activationRetry_->setInterval(ServerFile::LockRetry);
    connect(activationRetry_, &QTimer::timeout, this, &ServerMain::Form_Activate);
    setObjectName(QStringLiteral("ServerMain"));
    setWindowTitle(QStringLiteral("Server Maintenance"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(sansFont(8.25));
    setFixedSize(twipsSize(this, 6585, 6390));

    ServersSpeedMask = new QLineEdit(this);
    ServersSpeedMask->setObjectName(QStringLiteral("ServersSpeedMask"));
    ServersSpeedMask->setAccessibleName(QStringLiteral("Filter: domains beginning with"));
    ServersSpeedMask->setGeometry(twipsRect(this, 240, 240, 3495, 285));

    ServersSpeedList = new QListWidget(this);
    ServersSpeedList->setObjectName(QStringLiteral("ServersSpeedList"));
    ServersSpeedList->setAccessibleName(QStringLiteral("Servers"));
    ServersSpeedList->setGeometry(twipsRect(this, 240, 600, 3495, 3960));
    ServersSpeedList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Sorting uses DomainItem::operator<, so items added in store order still show alphabetically.
    ServersSpeedList->setSortingEnabled(true);

    SelectedInfo = new PrintPanel(this);
    SelectedInfo->setObjectName(QStringLiteral("SelectedInfo"));
    SelectedInfo->setAccessibleName(QStringLiteral("Selected server"));
    SelectedInfo->setGeometry(twipsRect(this, 240, 4800, 6135, 1335));
    SelectedInfo->setFont(sansFont(8.25));
    SelectedInfo->setFocusPolicy(Qt::TabFocus);
    SelectedInfo->Cls();
    SelectedInfo->setPrintFontSize(8.25);

    Selected = new QLabel(QStringLiteral("Selected"), this);
    Selected->setObjectName(QStringLiteral("Selected"));
    // The hidden label carries the chosen domain between this window, AddServer and the edit and
    // remove actions.
    Selected->setVisible(false);

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twipsRect(this, 4200, 720, 2055, 3375));
    const auto button = [&](const char* name, const QString& text, int top) {
        auto* push = new QPushButton(text, Frame1);
        push->setObjectName(QLatin1String(name));
        push->setGeometry(twipsRect(this, 240, top, 1575, 495));
        // Enter chooses the focused button, else the default one.
        push->setAutoDefault(true);
        return push;
    };
    AddServerBut = button("AddServerBut", QStringLiteral("&Add Server"), 240);
    EditServerBut = button("EditServerBut", QStringLiteral("&Edit Server"), 960);
    RemoveServerBut = button("RemoveServerBut", QStringLiteral("&Remove Server"), 1680);
    DoneBut = button("DoneBut", QStringLiteral("&Done"), 2640);
    EditServerBut->setDefault(true); // Enter
    // Edit and Remove stay disabled until a domain is clicked or selected with the keys.
    EditServerBut->setEnabled(false);
    RemoveServerBut->setEnabled(false);
    // An etched separator above Done: a shadow line with a white one below.
    const QRect shadow = twipsRect(this, 120, 2400, 1800, 15);
    Line4 = etchedLine(Frame1, "Line4", QRect(shadow.left(), shadow.top(), shadow.width(), 1),
                       palette().color(QPalette::Dark));
    // The white line sits at least one pixel below the shadow, even when the shadow's converted
    // height is under one pixel.
    Line3 =
        etchedLine(Frame1, "Line3",
                   QRect(shadow.left(), shadow.top() + qMax(1, shadow.height()), shadow.width(), 1),
                   Qt::white);

    setTabOrder(ServersSpeedMask, ServersSpeedList);
    setTabOrder(ServersSpeedList, SelectedInfo);
    setTabOrder(SelectedInfo, AddServerBut);
    setTabOrder(AddServerBut, EditServerBut);
    setTabOrder(EditServerBut, RemoveServerBut);
    setTabOrder(RemoveServerBut, DoneBut);

    connect(ServersSpeedMask, &QLineEdit::textChanged, this, &ServerMain::ServersSpeedMask_Change);
    // A click, or a selection moved with the keyboard, selects the server.
    connect(ServersSpeedList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ServersSpeedList_Click(item->text()); });
    // A current-item change counts as a choice only when the new item is also selected; becoming
    // current without selection, as after Tab, chooses nothing.
    connect(ServersSpeedList, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) {
                if (item && item->isSelected())
                    ServersSpeedList_Click(item->text());
            });
    connect(ServersSpeedList, &QListWidget::itemDoubleClicked, this,
            &ServerMain::ServersSpeedList_DblClick);
    ServersSpeedList->installEventFilter(this); // Space and Enter, see eventFilter
    connect(AddServerBut, &QPushButton::clicked, this, &ServerMain::AddServerBut_Click);
    connect(EditServerBut, &QPushButton::clicked, this, &ServerMain::EditServerBut_Click);
    connect(RemoveServerBut, &QPushButton::clicked, this, &ServerMain::RemoveServerBut_Click);
    // Done, like Esc and the close box, closes without asking anything.
    connect(DoneBut, &QPushButton::clicked, this, &ServerMain::reject);

    // A server's history, the selected servers' tags and an import: from
    // the list's context menu, or Ctrl+H, Ctrl+T and Ctrl+I on it.
    ServersSpeedList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ServersSpeedList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = ServersSpeedList->itemAt(at);
        auto* menu = new QMenu(this);
        // Each menu deletes itself once closed, so repeated right-clicks do not pile up menus.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // History is offered only when the right-click hits an item, and the lambda keeps that
        // item's text rather than the item.
        if (item)
            menu->addAction(QStringLiteral("&History..."), QKeySequence(QStringLiteral("Ctrl+H")),
                            this, [this, domain = item->text()] { showHistory(domain); });
        if (!ServersSpeedList->selectedItems().isEmpty())
            menu->addAction(QStringLiteral("&Tags..."), QKeySequence(QStringLiteral("Ctrl+T")),
                            this, [this] { editTags(TagsOf::Selected); });
        if (ServersSpeedList->count() > 0)
            menu->addAction(QStringLiteral("Tags of the &Listed Servers..."),
                            QKeySequence(QStringLiteral("Ctrl+Shift+T")), this,
                            [this] { editTags(TagsOf::Listed); });
        menu->addAction(QStringLiteral("&Import Servers..."),
                        QKeySequence(QStringLiteral("Ctrl+I")), this, &ServerMain::chooseImport);
        // The menu only shows the shortcut texts; the keys themselves work through the QShortcut
        // objects below.
        menu->popup(ServersSpeedList->viewport()->mapToGlobal(at));
    });
    auto* tags = new QShortcut(QKeySequence(QStringLiteral("Ctrl+T")), ServersSpeedList);
    // WidgetShortcut makes Ctrl+T work only while the list has focus.
    tags->setContext(Qt::WidgetShortcut);
    connect(tags, &QShortcut::activated, this, [this] { editTags(TagsOf::Selected); });
    auto* listedTags =
        new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+T")), ServersSpeedList);
    listedTags->setContext(Qt::WidgetShortcut);
    connect(listedTags, &QShortcut::activated, this, [this] { editTags(TagsOf::Listed); });
    auto* import = new QShortcut(QKeySequence(QStringLiteral("Ctrl+I")), this);
    connect(import, &QShortcut::activated, this, &ServerMain::chooseImport);
    auto* history = new QShortcut(QKeySequence(QStringLiteral("Ctrl+H")), ServersSpeedList);
    history->setContext(Qt::WidgetShortcut);
    connect(history, &QShortcut::activated, this, [this] {
        // History by key uses the current item, which Tab makes current without selecting it.
        if (QListWidgetItem* item = ServersSpeedList->currentItem())
            showHistory(item->text());
    });
}

void ServerMain::showHistory(const QString& domain)
{
    // The domain may be gone from the store, and then no view opens.
    if (!Servers_.FindFirst(domain))
        return;
    // Each view is modeless and deletes itself when closed, so several can be open at once.
    auto* view = new HistoryView(Servers_.fileName(), Servers_.current().id, domain,
                                 QDateTime::currentMSecsSinceEpoch(), this);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->show();
}

// Tab makes the first domain current without selecting it; Space, and Enter
// while it is not yet selected, select the current domain as a click does.
// Enter on a selected domain goes on to the default button (Edit Server).
bool ServerMain::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on the list are handled here; everything else goes to QDialog.
    if (watched != ServersSpeedList || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    QListWidgetItem* item = ServersSpeedList->currentItem();
    const bool space = key->key() == Qt::Key_Space;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Masking out the keypad flag lets the keypad's Enter count as plain Enter.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // Keys with other modifiers, Enter on an already selected item, and any key without a current
    // item pass on unchanged.
    if (!item || modifiers != Qt::NoModifier || !(space || (enter && !item->isSelected())))
        return QDialog::eventFilter(watched, event);
    item->setSelected(true);
    ServersSpeedList_Click(item->text());
    // Returning true consumes the key, so the list does not also act on it and Enter does not
    // reach the default button.
    return true;
}

void ServerMain::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only shows the program itself asks for refresh the list; spontaneous ones from the window
    // system, such as restoring a minimized window, do not.
    if (!event->spontaneous())
        Form_Activate();
}

void ServerMain::Form_Activate()
{
    // While another program holds the file locked the list stays as last
    // read, and is read again shortly.
    // One retry at a time, however often the window is activated meanwhile.
    if (Servers_.Refresh().error == StoreError::Locked)
        activationRetry_->start();
    else
        activationRetry_->stop();
    // The list is rebuilt even after a locked refresh, from what the store held before.
    ServersSpeedMask_Change();
}

void ServerMain::ServersSpeedMask_Change()
{
    // Clearing the list is no selection by the user: keep the handlers out.
    const QSignalBlocker blocker(ServersSpeedList);
    ServersSpeedList->clear();
    // A failed MoveFirst is taken as an empty table, and the list stays empty.
    if (!Servers_.MoveFirst().ok())
        return; // an empty table: nothing to list
    const QString filter = ServersSpeedMask->text();
    // Walks every record from first to last, which leaves the store's current record at the end;
    // later code finds records again by name.
    for (; !Servers_.Eof(); Servers_.MoveNext()) {
        const QString domain = Servers_.Domain();
        // A server shows when its domain, or one of its tags, begins with the filter.
        const QStringList tags = Servers_.tagsOf(Servers_.current().id);
        // Matching is by case-sensitive prefix; an empty filter matches every server, since every
        // string begins with an empty one.
        if (domain.startsWith(filter, Qt::CaseSensitive) ||
            std::any_of(tags.begin(), tags.end(), [&](const QString& tag) {
                return tag.startsWith(filter, Qt::CaseSensitive);
            })) {
            auto* item = new DomainItem(domain);
            if (!tags.isEmpty())
                item->setToolTip(QStringLiteral("Tags: %1").arg(tags.join(u' ')));
            ServersSpeedList->addItem(item);
        }
    }
    // After a rebuild nothing is current or selected; the Selected label and the button states are
    // not touched here.
    ServersSpeedList->setCurrentItem(nullptr);
    ServersSpeedList->clearSelection();
}

bool ServerMain::findSelected()
{
    // Moves the store's current record to the chosen domain, or returns false when it is no longer
    // stored.
    return Servers_.FindFirst(Selected->text());
}

void ServerMain::ServersSpeedList_Click(const QString& domain)
{
    EditServerBut->setEnabled(true);
    RemoveServerBut->setEnabled(true);
    // The label takes the list's text first, so it names the choice even when the record cannot be
    // found.
    Selected->setText(domain);
    if (!findSelected()) {
        SelectedInfo->Cls();
        return;
    }
    // After a successful find, the label takes the domain as the store holds it.
    Selected->setText(Servers_.Domain());
    printSelectedInfo();
}

void ServerMain::printSelectedInfo()
{
    const ServerRecord record = Servers_.current();
    PrintPanel& panel = *SelectedInfo;
    panel.Cls();
    // A blank line at 6 points makes a small top margin above the title.
    panel.setPrintFontSize(6);
    panel.setPrintFontBold(false);
    panel.print(QString(), true);
    panel.setPrintFontSize(14);
    panel.print(QStringLiteral(" Selected Server : "), false);
    panel.setPrintFontBold(true);
    panel.print(record.domain, true);
    panel.setPrintFontSize(10);
    // A rule of 50 em dashes separates the title from the details.
    panel.print(QString(50, QChar(0x2014)), true);
    panel.print(QStringLiteral("  Server Hostname\t"), false);
    panel.print(QStringLiteral(": ") + ResolveSshHost(record), true);
    panel.print(QStringLiteral("  SSH Port\t\t: "), false);
    panel.print(ResolveSshPort(record), true);
}

void ServerMain::ServersSpeedList_DblClick()
{
    // A double-click edits only once a server has been chosen and Edit is enabled.
    if (EditServerBut->isEnabled())
        EditServerBut_Click();
}

void ServerMain::AddServerBut_Click()
{
    // AddServer writes the saved domain into Selected, so the new server becomes the chosen name.
    AddServer dialog(Selected, this);
    const StoreStatus status = dialog.beginAdd();
    if (!status.ok()) {
        MessageBox::ask(status.message, windowTitle(), MessageBox::Critical);
        return;
    }
    dialog.exec();
    // Whether the dialog was accepted or not, the list is read again.
    Form_Activate();
}

void ServerMain::EditServerBut_Click()
{
    AddServer dialog(Selected, this);
    dialog.setWindowTitle(QStringLiteral("Edit Server"));
    // The same dialog serves edits; only its title and the button text differ.
    dialog.addBut()->setText(QStringLiteral("&Accept Changes"));
    const StoreStatus status = dialog.beginEdit(Selected->text());
    if (!status.ok()) {
        // Removed through another window since the list was filled.
        MessageBox::ask(status.message, windowTitle(), MessageBox::Critical);
        // After a failed start the list is refreshed, so a removed server disappears from it.
        Form_Activate();
        return;
    }
    dialog.exec();
    Form_Activate();
}

void ServerMain::RemoveServerBut_Click()
{
    if (!findSelected())
        return; // the list only offers servers of this view, so this is not expected
    const QString domain = Servers_.Domain();
    const int answer = MessageBox::ask(
        QStringLiteral("About to remove the Selected Server...\n\nPlease Confirm..."), domain,
        MessageBox::Warning);
    if (answer != MessageBox::Yes)
        return;
    // Delete acts on the store's current record, which findSelected moved to the chosen domain.
    const StoreStatus removed = Servers_.Delete();
    if (!removed.ok()) {
        // Nothing was removed (a lock, a full disk...): the server stays
        // listed and selected.
        MessageBox::ask(removed.message + QStringLiteral("\n\nThe server was not removed."), domain,
                        MessageBox::Critical);
        return;
    }
    // Nothing stays chosen after a removal: Edit and Remove are disabled and the panel cleared
    // before the list is rebuilt.
    EditServerBut->setEnabled(false);
    RemoveServerBut->setEnabled(false);
    SelectedInfo->Cls();
    ServersSpeedMask_Change();
}

void ServerMain::editTags(TagsOf which)
{
    QList<qint64> ids;
    QList<QStringList> tagsOfEach;
    QStringList domains;
    QList<QListWidgetItem*> items = ServersSpeedList->selectedItems();
    // Listed takes every row the filter now shows, in place of the selection.
    if (which == TagsOf::Listed) {
        items.clear();
        for (int row = 0; row < ServersSpeedList->count(); ++row)
            items << ServersSpeedList->item(row);
    }
    for (const QListWidgetItem* item : items) {
        // Rows whose domain is no longer stored are skipped, so ids, tagsOfEach and domains stay
        // parallel, one entry per found server.
        if (!Servers_.FindFirst(item->text()))
            continue;
        ids << Servers_.current().id;
        tagsOfEach << Servers_.tagsOf(ids.last());
        domains << item->text();
    }
    if (ids.isEmpty())
        return;
    // The sort only serves the title: one server gives its domain, three give "the 3 listed
    // servers".
    domains.sort();
    const QString servers = domains.size() == 1
                                ? domains.first()
                                : QStringLiteral("the %1 listed servers").arg(domains.size());
    TagsDialog dialog(tagsOfEach, servers, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // An accepted dialog without any change writes nothing.
    if (dialog.added().isEmpty() && dialog.removed().isEmpty())
        return;
    const StoreStatus saved = Servers_.changeTags(ids, dialog.added(), dialog.removed());
    if (!saved.ok()) {
        MessageBox::ask(saved.message + QStringLiteral("\n\nThe tags were not changed."),
                        windowTitle(), MessageBox::Critical);
        return;
    }
    // The list keeps what it shows and its selection; only the tooltips change.
    for (int row = 0; row < ServersSpeedList->count(); ++row) {
        QListWidgetItem* item = ServersSpeedList->item(row);
        if (Servers_.FindFirst(item->text())) {
            // Tags are read back from the store, so every row's tooltip shows the stored result,
            // whether that row changed or not.
            const QStringList tags = Servers_.tagsOf(Servers_.current().id);
            item->setToolTip(tags.isEmpty() ? QString()
                                            : QStringLiteral("Tags: %1").arg(tags.join(u' ')));
        }
    }
    // The loops above moved the store's current record; this moves it back to the chosen domain
    // for the actions that follow.
    findSelected();
}

void ServerMain::chooseImport()
{
    const QString csv = QStringLiteral("CSV: domain,host,port,password,tags (*.csv)");
    const QString ssh = QStringLiteral("OpenSSH client config (config *.conf *)");
    const QString ansible = QStringLiteral("Ansible inventory (*.ini *.yml *.yaml hosts *)");
    QString chosen;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Import Servers"), QString(),
        QStringList{csv, ssh, ansible}.join(QStringLiteral(";;")), &chosen);
    if (path.isEmpty())
        return;
    // The filter the user chose decides the format; the CSV filter, and anything else, reads as
    // CSV.
    importFile(path, chosen == ssh       ? ImportSources::Format::SshConfig
                     : chosen == ansible ? ImportSources::Format::Ansible
                                         : ImportSources::Format::Csv);
}

void ServerMain::importFile(const QString& path, ImportSources::Format format)
{
    const ImportSources::Read read = ImportSources::read(format, path);
    // A file that cannot be read is reported before any preview opens.
    if (!read.fileProblem.isEmpty()) {
        MessageBox::ask(
            QStringLiteral("The servers of %1 cannot be imported: %2.").arg(path, read.fileProblem),
            windowTitle(), MessageBox::Critical);
        return;
    }
    ImportPreview preview(Servers_.fileName(), path, read, this);
    // Cancel in the preview, or closing it, writes nothing and shows no result.
    if (preview.exec() != QDialog::Accepted)
        return;
    const ServerImport::Summary& written = preview.written();
    // The counts come from the summary of the real write, not from the preview.
    MessageBox::ask(QStringLiteral("%1 added, %2 updated, %3 skipped, %4 rejected.")
                        .arg(written.added.size())
                        .arg(written.updated.size())
                        .arg(written.skipped.size())
                        .arg(written.rejected.size()),
                    windowTitle(), MessageBox::Information);
    // The list is read again so that added servers and changed tags show.
    Form_Activate();
}
