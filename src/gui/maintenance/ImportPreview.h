#pragma once

#include "import/ImportSources.h"
#include "store/ServerImport.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// What an import would do, shown before anything is written: the same
// summary `vemo --import --dry-run` prints (added, updated, skipped,
// rejected). Import writes it in one transaction; with rejected entries the
// button reads "Import the Rest" and writes the others. Cancel writes nothing.
class ImportPreview : public QDialog
{
    Q_OBJECT
public:
    ImportPreview(const QString& serversFile, const QString& source,
                  const ImportSources::Read& read, QWidget* parent = nullptr);

    // Takes the servers' host keys from a known_hosts file the user trusts
    // (the Host Keys button asks for it); the summary then names the servers
    // still to be trusted.
    void takeHostKeysFrom(const QString& knownHosts);

    // The summary of the write after Import (empty before), and its status.
    const ServerImport::Summary& written() const { return written_; }
    const StoreStatus& writeStatus() const { return writeStatus_; }

private:
    void preview();
    void ImportBut_Click();
    ServerImport::Options options(bool dryRun) const;
    void KnownHostsBut_Click();

    QString serversFile_;
    ImportSources::Read read_;
    QString knownHosts_;
    ServerImport::Summary written_;
    StoreStatus writeStatus_;

    QLabel* SourceLabel;
    QPlainTextEdit* SummaryText;
    QCheckBox* UpdateBox;
    QPushButton* KnownHostsBut;
    QPushButton* ImportBut;
    QPushButton* CancelBut;
};
