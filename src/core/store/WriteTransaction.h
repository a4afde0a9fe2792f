#pragma once

#include "store/StoreStatus.h"

#include <QString>
#include <functional>

struct sqlite3;

// One write to a servers file: everything in it is committed together or
// nothing is, whatever fails, the commit included. The connection is never
// left inside a transaction after a failure, so no lock outlives the write.
namespace WriteTransaction
{

// What a step of a write met: SQLite's result code (SQLITE_OK when it went
// through) and, when it failed, SQLite's own message, taken at the failure
// before a rollback can replace it.
struct Outcome {
    int rc = 0; // SQLITE_OK
    QString message;
    bool ok() const { return rc == 0; }
};

// The outcome of a call on db that returned rc; SQLITE_DONE (a statement that
// ran to its end) counts as having gone through.
Outcome outcome(sqlite3* db, int rc);

// Runs work between BEGIN IMMEDIATE and COMMIT. A failure of work, of the
// begin or of the commit (another program reading the file holds it for the
// moment the commit needs) rolls everything back; the outcome is then the
// first failure met.
Outcome run(sqlite3* db, const std::function<Outcome()>& work);

// An SQLite result code that means the disk or the file system is full.
bool isFullCode(int rc);

// What a failed write tells the user, by its cause: another program's lock
// (StoreError::Locked, with the file's lock message), a full disk, or
// anything else with SQLite's message. what says what was not saved, as
// "The servers" or "The history".
StoreStatus failure(const QString& fileName, const Outcome& failed, const QString& what);

} // namespace WriteTransaction
