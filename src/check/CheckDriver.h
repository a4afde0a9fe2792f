#pragma once

#include "CheckReport.h"
#include "rules/Admission.h"
#include "store/ServerRecord.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>

class CheckJob;
class CheckScheduler;

// Checks a list of servers as the monitor's cycle does, without a window:
// the same check, runner and scheduler, each client's output kept in memory
// so that no file is written. The run has a time budget. A client gets what
// is left of it, less the time to report (never more than the runner's
// deadline), so a server that does not answer in time reads "timed out" with
// the run still inside its budget; a check that could not start in time
// learnt nothing.
class CheckDriver : public QObject
{
    Q_OBJECT
public:
    // Kept free at the budget's end (a quarter of a short budget): the last
    // clients are ended and the report is written in it.
    static constexpr std::chrono::milliseconds ReportTime{1500};
    // A check is not started with less of the budget than this left.
    static constexpr std::chrono::milliseconds ShortestCheck{1000};

    CheckDriver(QList<ServerRecord> records, Admission::Limits places,
                std::chrono::milliseconds budget, QObject* parent = nullptr);

    void start();
    bool isDone() const { return ended_ == records_.size() || expired_; }
    // Every server was checked: none is left without a verdict.
    bool isComplete() const;
    // The client program is missing or cannot start: the run learnt nothing.
    // Its reason; empty when the client could run.
    const QString& clientUnavailable() const { return clientUnavailable_; }
    // In the order of the records given; complete once finished() was sent.
    const QList<ServerResult>& results() const { return results_; }

signals:
    void finished();

private:
    void startCheck(int index);
    void checkEnded(int index, const CheckVerdict& verdict, double seconds);
    void budgetSpent();

    QList<ServerRecord> records_;
    QList<ServerResult> results_;
    QList<CheckJob*> running_; // per record, while its check runs
    QList<bool> done_;         // per record: it has its verdict
    qsizetype ended_ = 0;
    bool expired_ = false;
    std::chrono::milliseconds budget_;
    QDeadlineTimer left_;
    QString clientUnavailable_;
    CheckScheduler* scheduler_;
};
