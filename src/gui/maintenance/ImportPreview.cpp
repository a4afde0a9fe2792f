#include "maintenance/ImportPreview.h"

#include <QCheckBox>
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
    ImportBut = new QPushButton(QStringLiteral("&Import"), this);
    ImportBut->setObjectName(QStringLiteral("ImportBut"));
    CancelBut = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBut->setObjectName(QStringLiteral("CancelBut"));
    CancelBut->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ImportBut);
    buttons->addWidget(CancelBut);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SourceLabel);
    layout->addWidget(SummaryText);
    layout->addWidget(UpdateBox);
    layout->addLayout(buttons);
    resize(560, 360);

    connect(UpdateBox, &QCheckBox::toggled, this, &ImportPreview::preview);
    connect(ImportBut, &QPushButton::clicked, this, &ImportPreview::ImportBut_Click);
    connect(CancelBut, &QPushButton::clicked, this, &ImportPreview::reject);
    preview();
}

ServerImport::Options ImportPreview::options(bool dryRun) const
{
    ServerImport::Options options;
    options.dryRun = dryRun;
    options.update = UpdateBox->isChecked();
    options.skipRejected = true; // Import is the user's choice to write the rest
    return options;
}

void ImportPreview::preview()
{
    ServerImport::Summary summary;
    const StoreStatus status =
        ServerImport::run(serversFile_, read_.entries, read_.rejected, options(true), &summary);
    if (!status.ok()) {
        SummaryText->setPlainText(status.message);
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
    ImportBut->setEnabled(!summary.added.isEmpty() || !summary.updated.isEmpty());
}

void ImportPreview::ImportBut_Click()
{
    writeStatus_ =
        ServerImport::run(serversFile_, read_.entries, read_.rejected, options(false), &written_);
    if (!writeStatus_.ok()) {
        SummaryText->setPlainText(writeStatus_.message +
                                  QStringLiteral("\n\nNothing was written; you can try again."));
        return;
    }
    accept();
}
