#pragma once

#include "rules/MaintenanceRules.h"
#include "store/ServerFile.h"
#include "store/ServerRecord.h"
#include "store/StoreStatus.h"
#include "store/WriteTransaction.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct sqlite3;

// A window's own view of the table Server: a snapshot of the records in table
// order, loaded when the view opens and again on Refresh, with a current
// position and record-at-a-time editing. Writes go straight to the file;
// other views see them after their own Refresh.
class Servers
{
public:
    // ReadOnly opens an existing file only and never writes to it; every
    // editing operation then fails.
    enum class Access { ReadWrite, ReadOnly };
    explicit Servers(const QString& fileName = QString::fromLatin1(ServerFile::DefaultName),
                     Access access = Access::ReadWrite);
    ~Servers();
    Servers(const Servers&) = delete;
    Servers& operator=(const Servers&) = delete;

    // Whether the file could be opened; a view that failed to open is empty.
    const StoreStatus& openStatus() const { return openStatus_; }
    const QString& fileName() const { return fileName_; }

    // Re-reads the table; the position goes to the first record.
    StoreStatus Refresh();

    StoreStatus MoveFirst(); // NoCurrentRecord on an empty table
    void MoveNext();
    bool Eof() const; // past the last record; always on an empty table
    bool hasCurrent() const;
    int recordCount() const { return int(records_.size()); }

    // Moves to the first record whose Domain equals the given text exactly.
    // Without a match the view has no current record and false is returned.
    bool FindFirst(const QString& domain);

    // Field reads of the current record; "" without one.
    QString Domain() const;
    QString ServerHost() const;
    QString SSHPort() const;
    QByteArray ServerPassword() const;
    QString RAID_Status() const;
    ServerRecord current() const; // empty record without a current one
    // The same without a copy, valid until the view reads or moves again.
    const ServerRecord& currentRecord() const;

    // Record editing: AddNew or Edit starts it, the fields are written into
    // buffer(), Update saves it and CancelUpdate drops it.
    enum class EditMode { None, Adding, Editing };
    StoreStatus AddNew();
    StoreStatus Edit();
    EditMode editMode() const { return editMode_; }
    ServerRecord& buffer() { return buffer_; }
    StoreStatus Update();
    void CancelUpdate();
    StoreStatus Delete();

    // The tags of the server with that row, as last loaded, in name order.
    QStringList tagsOf(qint64 serverId) const;
    // The server's parent (the server it is reached through), 0 for none.
    qint64 parentOf(qint64 serverId) const { return parents_.value(serverId); }
    const QHash<qint64, qint64>& parents() const { return parents_; }
    // Gives the server a parent (0: none); a chain that would loop is refused.
    StoreStatus setParent(qint64 serverId, qint64 parentId);
    // Adds and removes tags of every server named, in one write.
    StoreStatus changeTags(const QList<qint64>& serverIds, const QStringList& add,
                           const QStringList& remove);

    // Every server's maintenance windows, as last loaded.
    const QList<MaintenanceWindow>& maintenanceWindows() const { return maintenance_; }
    // Stores the windows (each with its server), in one write.
    StoreStatus addMaintenance(const QList<MaintenanceWindow>& windows);
    // Ends the maintenance of every server named at now (see
    // ServerMaintenance::end), in one write; *ended counts the windows ended.
    StoreStatus endMaintenance(const QList<qint64>& serverIds, const QDateTime& now,
                               int* ended = nullptr);

private:
    StoreStatus loadTags();
    StoreStatus load();
    StoreStatus insertBuffer();
    StoreStatus updateBuffer();
    StoreStatus writeFailure(const WriteTransaction::Outcome& failed) const;

    QString fileName_;
    Access access_;
    sqlite3* db_ = nullptr;
    StoreStatus openStatus_;
    QList<ServerRecord> records_;
    QHash<qint64, QStringList> tags_; // by Server.ID
    QHash<qint64, qint64> parents_;   // by Server.ID
    QList<MaintenanceWindow> maintenance_;
    qsizetype position_ = -1; // -1: no current record; records_.size(): end of table
    EditMode editMode_ = EditMode::None;
    ServerRecord buffer_;
};
