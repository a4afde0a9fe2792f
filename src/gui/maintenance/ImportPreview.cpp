/*
 * Shows what importing an already-read list of servers would do, before anything is written. Each
 * change of the Update box or of the known_hosts file runs ServerImport::run again as a dry run
 * and shows its summary. Import runs it once more for real with options built the same way. The
 * result of that write and its status stay in written_ and writeStatus_, for the caller to read
 * after exec returns Accepted.
 */
#include "maintenance/ImportPreview.h"

#include "import/KnownHosts.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ImportPreview::ImportPreview(const QString& serversFile, const QString& source,
                             const ImportSources::Read& read, QWidget* parent)
    : QDialog(parent), serversFile_(serversFile), read_(read)
{
    setObjectName(QStringLiteral("ImportPreview"));
    setWindowTitle(QStringLiteral("Import Servers"));
    SourceLabel = new QLabel(QStringLiteral("What the import of %1 would do; nothing is written "
                                            "before you choose Import:")
                                 .arg(source),
                             this);
    SourceLabel->setObjectName(QStringLiteral("SourceLabel"));
    SourceLabel->setWordWrap(true);
    SummaryText = new QPlainTextEdit(this);
    SummaryText->setObjectName(QStringLiteral("SummaryText"));
    SummaryText->setAccessibleName(QStringLiteral("Import summary"));
    SummaryText->setReadOnly(true);
    SummaryText->setLineWrapMode(QPlainTextEdit::NoWrap);
    UpdateBox = new QCheckBox(QStringLiteral("&Update the servers already stored (host, port, "
                                             "tags; the password when the file gives one)"),
                              this);
    UpdateBox->setObjectName(QStringLiteral("UpdateBox"));
    KnownHostsBut = new QPushButton(QStringLiteral("&Host Keys..."), this);
    KnownHostsBut->setObjectName(QStringLiteral("KnownHostsBut"));
    KnownHostsBut->setToolTip(QStringLiteral("Take the servers' host keys from an OpenSSH "
                                             "known_hosts file you trust"));
    ImportBut = new QPushButton(QStringLiteral("&Import"), this);
    ImportBut->setObjectName(QStringLiteral("ImportBut"));
    CancelBut = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBut->setObjectName(QStringLiteral("CancelBut"));
    // Cancel is the default button, so Enter alone never writes.
    CancelBut->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(KnownHostsBut);
    buttons->addStretch();
    buttons->addWidget(ImportBut);
    buttons->addWidget(CancelBut);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SourceLabel);
    layout->addWidget(SummaryText);
    layout->addWidget(UpdateBox);
    layout->addLayout(buttons);
    resize(560, 360);

    // Toggling the box reruns the dry run, so the summary matches the options Import will use.
    connect(UpdateBox, &QCheckBox::toggled, this, &ImportPreview::preview);
    connect(KnownHostsBut, &QPushButton::clicked, this, &ImportPreview::KnownHostsBut_Click);
    connect(ImportBut, &QPushButton::clicked, this, &ImportPreview::ImportBut_Click);
    connect(CancelBut, &QPushButton::clicked, this, &ImportPreview::reject);
    // The first dry run fills the summary before the dialog is shown.
    preview();
}

ServerImport::Options ImportPreview::options(bool dryRun) const
{
    ServerImport::Options options;
    options.dryRun = dryRun;
    options.update = UpdateBox->isChecked();
    options.skipRejected = true; // Import is the user's choice to write the rest
    // Without a chosen known_hosts file, no host-key lookup is given to the import.
    if (!knownHosts_.isEmpty())
        options.hostKeys = [file = knownHosts_](const QString& host, const QString& port) {
            return KnownHosts::fingerprints(file, host, port);
        };
    return options;
}

void ImportPreview::KnownHostsBut_Click()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Host Keys from known_hosts"),
                                     QDir::homePath() + QStringLiteral("/.ssh/known_hosts"));
    // An empty path means the file dialog was cancelled; the earlier file, if any, stays in use.
    if (!path.isEmpty())
        takeHostKeysFrom(path);
}

void ImportPreview::takeHostKeysFrom(const QString& knownHosts)
{
    // A file with a problem is refused; knownHosts_ is set only after the check, so the previous
    // file stays in use.
    if (const QString problem = KnownHosts::fileProblem(knownHosts); !problem.isEmpty()) {
        MessageBox::ask(QStringLiteral("No host keys can be taken: %1.").arg(problem),
                        windowTitle(), MessageBox::Critical);
        return;
    }
    knownHosts_ = knownHosts;
    preview();
}

void ImportPreview::preview()
{
    ServerImport::Summary summary;
    const StoreStatus status =
        ServerImport::run(serversFile_, read_.entries, read_.rejected, options(true), &summary);
    if (!status.ok()) {
        SummaryText->setPlainText(status.message);
        // After a failed dry run, Import stays enabled only for a lock, so the real write can be
        // tried once the lock is gone. Any other failure disables it.
        ImportBut->setEnabled(status.error == StoreError::Locked);
        return;
    }
    QString text = summary.text();
    if (!summary.rejected.isEmpty())
        text += QStringLiteral("\n\nThe rejected entries are never written. Import the Rest "
                               "writes the others; Cancel writes nothing.");
    SummaryText->setPlainText(text);
    ImportBut->setText(summary.rejected.isEmpty() ? QStringLiteral("&Import")
                                                  : QStringLiteral("Import the &Rest"));
    // Import is offered only when something would be added or updated; a summary of only skipped
    // or rejected entries writes nothing.
    ImportBut->setEnabled(!summary.added.isEmpty() || !summary.updated.isEmpty());
}

void ImportPreview::ImportBut_Click()
{
    // Same entries and the same option state as the last preview, except that this run writes.
    writeStatus_ =
        ServerImport::run(serversFile_, read_.entries, read_.rejected, options(false), &written_);
    // A failed write leaves the dialog open with the message, and writeStatus_ keeps the failure.
    if (!writeStatus_.ok()) {
        SummaryText->setPlainText(writeStatus_.message +
                                  QStringLiteral("\n\nNothing was written; you can try again."));
        return;
    }
    accept();
}
