#pragma once

#include "rules/Admission.h"
#include "store/ServerLookup.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

class CheckScheduler;
class CheckServerFrm;
struct CheckVerdict;

// The checks of one cycle, one per grid row. It makes each check only when
// the scheduler gives it a place, so the bookkeeping costs the same per check
// however many servers there are, and a few per turn of the event loop, so
// the window keeps answering. The cycle is over when no check runs and none
// is left to start: a row that waits for its turn keeps the cycle open. It
// knows the rows by number and domain only; the window shows what it reports.
class CheckCycle : public QObject
{
    Q_OBJECT
public:
    // domains: the grid's rows in order (row 1 first); fileName: the servers
    // file the checks read their records from.
    CheckCycle(const QStringList& domains, const QString& fileName, Admission::Limits places,
               QObject* parent = nullptr);

    // Starts the first checks; the others follow as places come free.
    void begin();

    // Its timer fired: the check runs now.
    void checkStarted(CheckServerFrm* check);
    // The check has its verdict: it is reported and its place goes to the
    // next row.
    void checkEnded(CheckServerFrm* check, const CheckVerdict& verdict);

    // Finds a check's record, fresh from the file. After a lock was met, the
    // file is asked again only once per ServerFile::LockRetry; checks asking
    // meanwhile hear Locked at once, so the window waits for a lock once per
    // retry at most, however many checks are waiting for it.
    ServerLookup::Result findRecord(const QString& domain);

    // Rows whose check has not started yet (waiting for a place, or armed).
    int queued() const;
    int running() const;
    bool isOver() const { return running() == 0 && queued() == 0; }
    // Whether the row's check is made and has no verdict yet.
    bool checking(int row) const;

    // Skip: the rows not yet started are not checked in this cycle (they are
    // reported skipped) and checks waiting for a locked file end at once;
    // running clients are the caller's to end. finished() follows when that
    // leaves nothing running.
    void skip();

signals:
    // A row's check runs now.
    void rowStarted(int row);
    // A row's check has its verdict.
    void rowChecked(int row, const QString& domain, const CheckVerdict& verdict);
    // Rows that will not be checked in this cycle: the armed ones, then every
    // row from firstQueued on.
    void rowsSkipped(const QList<int>& armed, int firstQueued);
    // No check runs and none is left to start.
    void finished();

private:
    void arm(int row);

    QStringList domains_;
    int rows_;
    CheckScheduler* scheduler_;
    int armed_ = 0;
    ServerLookup lookup_;
    QString fileName_;
    QElapsedTimer lockMet_;
    bool skipping_ = false;
};
