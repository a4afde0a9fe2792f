#pragma once

#include "rules/HistoryRules.h"
#include "store/ServerFile.h"
#include "store/StoreStatus.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>

struct sqlite3;

// A problem the administrator knows of: no notifications for the server
// while it lasts, and the tray counts it apart.
struct Acknowledgement {
    ServerId server = 0;
    qint64 since = 0;
    std::optional<qint64> until; // ends by itself then, if not earlier
    QString comment;
    bool operator==(const Acknowledgement&) const = default;
};

// The history tables of a servers file, for the one program that writes
// them (the monitor window). Writes are queued and go in one transaction at
// flush(); a file locked by another program, or a full disk, keeps them
// queued for the next flush. The queue is bounded: past MaxQueued, the oldest
// writes that a later one supersedes (an older state of the same server and
// aspect, an older acknowledgement of the same server) are merged into it,
// never reordered. A file without the tables gets them at the first flush; a
// file of an older version is upgraded by the first load or flush.
class HistoryStore
{
public:
    // lockWait: how long a statement waits for another program's lock.
    explicit HistoryStore(const QString& fileName,
                          std::chrono::milliseconds lockWait = ServerFile::LockWait);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    static constexpr qsizetype MaxQueued = 50000;

    // What a new run carries on from: each server's last state per aspect as
    // last written, the acknowledgements in force, and when the monitor last
    // watched. A file without the tables has none. Reads no more than a row
    // per server and aspect, however long the history.
    struct Loaded {
        QHash<ServerId, ServerPast> past;
        QHash<ServerId, Acknowledgement> acknowledgements;
        qint64 lastWatched = 0;
    };
    StoreStatus load(Loaded* loaded);

    void append(const HistoryEvent& event);
    void saveAcknowledgement(const Acknowledgement& acknowledgement);
    void removeAcknowledgement(ServerId server);
    // The monitor was watching from started until now.
    void markObserved(qint64 started, qint64 now);
    // Drops at most PruneBatch rows of what happened before the time, by the
    // time's index; true when there may be more.
    static constexpr int PruneBatch = 20000;
    void prune(qint64 before);
    bool pruneUnfinished() const { return pruneUnfinished_; }

    StoreStatus flush();
    qsizetype queued() const { return queue_.size(); }
    // How many queued writes were merged into later ones since the last flush that wrote.
    qsizetype merged() const { return merged_; }

    // A server's changes since a time in the order they were written, with
    // each aspect's last one before it (the state the time began in), and the
    // times the monitor watched. A time that went back (the clock was set
    // back) reads as the time before it, so the times never go back.
    StoreStatus read(ServerId server, qint64 since, QList<HistoryEvent>* events,
                     QList<ObservedSpan>* observed);

private:
    StoreStatus ensureOpen();
    StoreStatus failure(int rc) const;

    StoreStatus upgradeIfNeeded();
    void enqueue(QByteArray key, QList<const char*> sql, QVariantList values);
    void mergeOldest();

    // One or more statements on the same values; key names what a later
    // write of the same key supersedes (empty: nothing).
    struct Write {
        QByteArray key;
        QList<const char*> sql;
        QVariantList values;
    };
    QString fileName_;
    std::chrono::milliseconds lockWait_;
    sqlite3* db_ = nullptr;
    QList<Write> queue_;
    qsizetype merged_ = 0;
    bool pruneUnfinished_ = false;
};
