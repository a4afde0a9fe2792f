/*
 * Edits one server record in a fixed-size dialog whose geometry is given in twips. The caller
 * first calls beginAdd or beginEdit, which call the store's AddNew or Edit and copy its buffer
 * into the boxes through showRecord; then exec runs the dialog. Add Server checks the entry,
 * writes the boxes into the buffer and saves it with Update. Once saved, it starts a detached
 * verification login for the server and closes. Cancel abandons the pending add or edit with
 * CancelUpdate. The QLabel passed in receives the saved domain, so the caller and
 * startVerification can find the record again by name.
 */
#include "maintenance/AddServer.h"

#include "maintenance/KeyFilters.h"
#include "maintenance/MaintenanceLayout.h"
#include "platform/MessageBox.h"
#include "probe/CommandLine.h"
#include "probe/Runner.h"
#include "probe/ServerCheck.h"
#include "rules/EntryRules.h"
#include "store/Passwords.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>

using namespace MaintenanceLayout;

namespace
{

// Masks the password box with "*" whatever the desktop style would use.
class AsteriskStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Returning a character code for this hint replaces the platform's mask character, so
        // every desktop style shows asterisks.
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

AddServer::AddServer(QLabel* selected, QWidget* parent) : QDialog(parent), selected_(selected)
{
    setObjectName(QStringLiteral("AddServer"));
    setWindowTitle(QStringLiteral("Add Server"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(twipsSize(this, 8655, 4605));

    const QFont boxFont = sansFont(13.5);
    // Makes one line edit on the dialog with the shared font; maxLength caps how many characters
    // can be typed.
    const auto box = [&](const char* name, int left, int top, int width, int height,
                         int maxLength) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setFont(boxFont);
        edit->setGeometry(twipsRect(this, left, top, width, height));
        edit->setMaxLength(maxLength);
        return edit;
    };
    DomainBox = box("DomainBox", 2640, 360, 5655, 405, MaxNameLength);
    ServerHostBox = box("ServerHostBox", 2640, 960, 5655, 420, MaxNameLength);
    SSHPortBox = box("SSHPortBox", 2640, 1560, 1335, 420, MaxPortDigits);
    PasswordBox = box("PasswordBox", 2640, 2160, 3135, 420, 32767);
    DomainBox->setAccessibleName(QStringLiteral("Domain"));
    ServerHostBox->setAccessibleName(QStringLiteral("Server hostname"));
    SSHPortBox->setAccessibleName(QStringLiteral("SSH port"));
    PasswordBox->setAccessibleName(QStringLiteral("Password"));
    PasswordBox->setEchoMode(QLineEdit::Password);
    auto* asterisks = new AsteriskStyle;
    // Parented to the box so the style is deleted along with it, since setStyle does not take
    // ownership.
    asterisks->setParent(PasswordBox);
    PasswordBox->setStyle(asterisks);

    const auto label = [&](const char* name, const QString& text, const QFont& font,
                           const QRect& geometry, Qt::Alignment alignment) {
        auto* caption = new QLabel(text, this);
        caption->setObjectName(QLatin1String(name));
        caption->setFont(font);
        caption->setAlignment(alignment);
        // A zero size asks for a label placed by its top-left corner and sized to its text,
        // instead of a fixed rectangle.
        if (geometry.size().isEmpty()) {
            caption->move(geometry.topLeft());
            caption->adjustSize();
            // A tall star's empty descent may not reach past the bottom edge.
            caption->resize(caption->width(), qMin(caption->height(), height() - caption->y()));
        } else {
            caption->setGeometry(geometry);
        }
        return caption;
    };
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    label("Label1", QStringLiteral("Domain:"), boxFont, twipsRect(this, 960, 360, 1530, 405),
          right);
    label("Label2", QStringLiteral("Server Hostname:"), boxFont,
          twipsRect(this, 120, 960, 2370, 420), right);
    label("Label3", QStringLiteral("SSH Port:"), boxFont, twipsRect(this, 960, 1560, 1530, 420),
          right);
    label("Label4", QStringLiteral("Password:"), boxFont, twipsRect(this, 960, 2160, 1530, 420),
          right);
    const QFont starFont = sansFont(24);
    const QString star = QStringLiteral("*");
    // The stars and the legend use zero sizes, so each takes the size of its text at a large font.
    label("Label5", star, starFont, twipsRect(this, 8280, 360, 0, 0), Qt::AlignLeft | Qt::AlignTop);
    // No star beside the password: a server may have none and log in by key.
    label("Label7", star, starFont, twipsRect(this, 6240, 4080, 0, 0),
          Qt::AlignLeft | Qt::AlignTop);
    label("Label8", QStringLiteral("- Required Field"), sansFont(12, true),
          twipsRect(this, 6480, 4080, 0, 0), Qt::AlignLeft | Qt::AlignTop);
    // Between the password box and the frame below it.
    KeyLoginHint = label(
        "KeyLoginHint", QStringLiteral("Empty: logs in with the SSH agent or key file"),
        sansFont(8), twipsRect(this, 2640, 2580, 3660, 180), Qt::AlignLeft | Qt::AlignVCenter);

    const QFont buttonFont = sansFont(8.25, true);
    const auto button = [&](const char* name, const QString& text, int top) {
        auto* push = new QPushButton(text, this);
        push->setObjectName(QLatin1String(name));
        push->setFont(buttonFont);
        push->setGeometry(twipsRect(this, 6360, top, 1695, 615));
        // Enter chooses the focused button, else the default one.
        push->setAutoDefault(true);
        return push;
    };
    AddBut = button("AddBut", QStringLiteral("&Add Server"), 2160);
    // As default button, Add answers Enter from any box once it is enabled.
    AddBut->setDefault(true);
    // Starts disabled; CheckRequiredFields decides on the first textChanged, whether it comes from
    // showRecord or from typing.
    AddBut->setEnabled(false);
    CancelBut = button("CancelBut", QStringLiteral("&Cancel"), 3000);

    const QFont checkFont = sansFont(12, true);
    Frame1 = new QGroupBox(QStringLiteral("SMS Notifications"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFont(checkFont);
    Frame1->setGeometry(twipsRect(this, 2640, 2760, 2895, 1575));
    const auto check = [&](const char* name, const QString& text, int top) {
        auto* box = new QCheckBox(text, Frame1);
        box->setObjectName(QLatin1String(name));
        box->setFont(checkFont);
        box->setGeometry(twipsRect(this, 240, top, 2415, 360));
        box->setChecked(false);
        box->setEnabled(false); // notifications are not part of this program
        return box;
    };
    NonStockChk = check("NonStockChk", QStringLiteral("Online/Offline"), 360);
    NonVatChk = check("NonVatChk", QStringLiteral("RAID Dirty"), 720);
    AllowNegativeChk = check("AllowNegativeChk", QStringLiteral("Backup Failure"), 1080);

    // Tab goes through the four boxes, then Add, Cancel and the notifications frame, in that
    // order.
    setTabOrder(DomainBox, ServerHostBox);
    setTabOrder(ServerHostBox, SSHPortBox);
    setTabOrder(SSHPortBox, PasswordBox);
    setTabOrder(PasswordBox, AddBut);
    setTabOrder(AddBut, CancelBut);
    setTabOrder(CancelBut, Frame1);

    // The name and port boxes get key filters; the password box gets none, so any character may be
    // typed there.
    KeyFilters::install(DomainBox, KeyFilters::Kind::Name);
    KeyFilters::install(ServerHostBox, KeyFilters::Kind::Name);
    KeyFilters::install(SSHPortBox, KeyFilters::Kind::Port);
    // Only the domain and the password re-run the check: the domain decides the Add button and the
    // password decides the hint.
    connect(DomainBox, &QLineEdit::textChanged, this, &AddServer::CheckRequiredFields);
    connect(PasswordBox, &QLineEdit::textChanged, this, &AddServer::CheckRequiredFields);
    connect(AddBut, &QPushButton::clicked, this, &AddServer::AddBut_Click);
    // Cancel goes through the overridden reject, so the pending add or edit is also cancelled in
    // the store.
    connect(CancelBut, &QPushButton::clicked, this, &AddServer::reject);
}

StoreStatus AddServer::beginAdd()
{
    // Only a successful AddNew shows the buffer in the boxes; on failure the caller shows the
    // returned status.
    const StoreStatus status = Servers_.AddNew();
    if (status.ok())
        showRecord(Servers_.buffer());
    return status;
}

StoreStatus AddServer::beginEdit(const QString& domain)
{
    // A store that failed to open is reported as is, before any search.
    if (!Servers_.openStatus().ok())
        return Servers_.openStatus();
    // The domain may have been removed since the list was filled; that case returns
    // NoCurrentRecord with a readable message.
    if (!Servers_.FindFirst(domain))
        return StoreStatus::failure(
            StoreError::NoCurrentRecord,
            QStringLiteral("The server \"%1\" is no longer in the server file.").arg(domain));
    // Only a successful Edit shows the found record's values.
    const StoreStatus status = Servers_.Edit();
    if (status.ok())
        showRecord(Servers_.buffer());
    return status;
}

void AddServer::showRecord(const ServerRecord& record)
{
    DomainBox->setText(record.domain);
    ServerHostBox->setText(record.serverHost);
    SSHPortBox->setText(record.sshPort);
    // Reverses the save in AddBut_Click. There the typed text is put into code-page form and then
    // scrambled; here the stored value goes through ScramblePassword again and back from the code
    // page.
    PasswordBox->setText(passwordFromCodePage(ScramblePassword(record.serverPassword)));
}

void AddServer::CheckRequiredFields()
{
    // No password is a choice: that server logs in by key, as the hint says.
    AddBut->setEnabled(!DomainBox->text().trimmed().isEmpty());
    // The hint shows only while the password box is wholly empty; unlike the trimmed domain test,
    // a password of spaces counts as given.
    KeyLoginHint->setVisible(PasswordBox->text().isEmpty());
}

// Checks the domain first, then the password. The first problem found is shown and focus moves to
// that box; nothing is written.
bool AddServer::entryAccepted()
{
    // The domain names the check's output file, so it must be usable as a
    // file name inside the working directory.
    if (const auto problem = domainFileNameProblem(DomainBox->text())) {
        MessageBox::ask(QStringLiteral("This domain cannot be saved: %1.").arg(*problem),
                        windowTitle(), MessageBox::Critical);
        DomainBox->setFocus();
        return false;
    }
    // The stored form holds single-byte codes, one per character.
    if (const auto problem = passwordEntryProblem(PasswordBox->text())) {
        MessageBox::ask(*problem, windowTitle(), MessageBox::Critical);
        PasswordBox->setFocus();
        return false;
    }
    return true;
}

void AddServer::AddBut_Click()
{
    // Without a domain nothing happens, and a refused entry returns before the buffer is touched.
    if (!AddBut->isEnabled() || !entryAccepted())
        return;

    const QString domain = DomainBox->text();
    ServerRecord& record = Servers_.buffer();
    // The password is encoded and scrambled before it is stored; showRecord holds the way back.
    record.serverPassword = ScramblePassword(passwordToCodePage(PasswordBox->text()));
    // The caller's label takes the new domain, so it and startVerification can find the saved
    // record by name.
    if (selected_)
        selected_->setText(domain);
    record.domain = domain;
    record.serverHost = ServerHostBox->text();
    record.sshPort = SSHPortBox->text();

    // Update saves the buffer filled above; a DuplicateKey error gets its own message.
    const StoreStatus saved = Servers_.Update();
    // After a duplicate the dialog stays open with the entries, so the clashing value can be
    // changed.
    if (saved.error == StoreError::DuplicateKey) {
        MessageBox::ask(QStringLiteral("Duplicate Domain of Server Hostname!"), QString(),
                        MessageBox::Critical);
        return;
    }
    if (!saved.ok()) {
        // Nothing was saved (a lock, a full disk...): everything typed stays
        // in the boxes for another try, since closing now would pass a lost
        // record off as saved.
        MessageBox::ask(saved.message + QStringLiteral("\n\nNothing was saved; your entries are "
                                                       "kept, so you can try again."),
                        windowTitle(), MessageBox::Critical);
        return;
    }
    // Verification starts only after a good save, and then the dialog closes with Accepted. A
    // failed start is reported but does not undo the save.
    startVerification();
    accept();
}

void AddServer::startVerification()
{
    // The view does not stand on a record it has just added: find it again.
    const QString domain = selected_ ? selected_->text() : DomainBox->text();
    // If the record cannot be found again, no verification starts and nothing is reported.
    if (!Servers_.FindFirst(domain))
        return;
    const ServerRecord record = Servers_.current();
    const CommandLine line = verificationLine(record);
    QString reason;
    // On failure, the reason Runner gives is shown under the server's domain as title.
    if (!Runner::instance().startDetached(line, &reason))
        MessageBox::ask(QStringLiteral("The server was saved, but its verification login could "
                                       "not be started: %1")
                            .arg(reason),
                        record.domain, MessageBox::Information);
}

void AddServer::reject()
{
    // Reached from Cancel, and from Esc and the close box, which QDialog routes to reject.
    // CancelUpdate drops the pending add or edit before the dialog closes.
    Servers_.CancelUpdate();
    QDialog::reject();
}
