/*
 * Runs one headless check over the given records. The scheduler calls startCheck with a record
 * index whenever a place frees, each CheckJob's finished signal leads to checkEnded, and a
 * single-shot timer set by start calls budgetSpent when the budget runs out. results_, running_
 * and done_ are all indexed by record position and sized once in the constructor, while ended_
 * counts the verdicts received. start is meant to be called once, and finished is emitted either
 * when every record has ended or when the budget expires, whichever comes first.
 */
#include "CheckDriver.h"

#include "probe/CheckJob.h"
#include "probe/CheckScheduler.h"
#include "probe/Runner.h"

#include <QTimer>
#include <algorithm>

using std::chrono::milliseconds;

namespace
{

// Gives decimal seconds for messages; for example, 2500 ms becomes "2.5" and 30000 ms becomes
// "30".
QString seconds(milliseconds time)
{
    return QString::number(time.count() / 1000.0);
}

} // namespace

CheckDriver::CheckDriver(QList<ServerRecord> records, Admission::Limits places, milliseconds budget,
                         QObject* parent)
    : QObject(parent), records_(std::move(records)), budget_(budget),
      scheduler_(new CheckScheduler(
          int(records_.size()), places, [this](int index) { startCheck(index); }, this))
{
    // These lists are sized before the scheduler can call startCheck, which indexes into them by
    // record.
    results_.resize(records_.size());
    running_.resize(records_.size());
    done_.resize(records_.size());
    for (qsizetype i = 0; i < records_.size(); ++i)
        results_[i].domain = records_[i].domain;
}

bool CheckDriver::isComplete() const
{
    return ended_ == records_.size() &&
           std::all_of(results_.cbegin(), results_.cend(),
                       [](const ServerResult& result) { return result.checked(); });
}

void CheckDriver::start()
{
    if (records_.isEmpty()) {
        // The signal goes through the event loop, so a slot connected after start() still receives
        // it.
        QTimer::singleShot(0, this, &CheckDriver::finished);
        return;
    }
    left_.setRemainingTime(budget_);
    QTimer::singleShot(budget_, this, &CheckDriver::budgetSpent);
    scheduler_->begin();
}

void CheckDriver::startCheck(int index)
{
    scheduler_->began(); // the client starts now, not a turn later
    // The client's time: what is left of the budget less the time to
    // report, in whole seconds so that "timed out after N s" reads plainly.
    const milliseconds left =
        milliseconds(left_.remainingTime()) - std::min<milliseconds>(ReportTime, budget_ / 4);
    // Once one client has been found unavailable, every later check is skipped with that same
    // reason instead of being launched; a check with too little time left ends at once as not
    // checked, with 0 seconds.
    if (left < ShortestCheck || !clientUnavailable_.isEmpty()) {
        const QString reason =
            clientUnavailable_.isEmpty()
                ? QStringLiteral("not started within the run's time of %1 s").arg(seconds(budget_))
                : clientUnavailable_;
        return checkEnded(index, notCheckedVerdict(reason), 0);
    }
    // For a 30 s budget with 20 s left, 1500 ms is reserved, which leaves 18500 ms; that is
    // floored to 18 s and then capped at Runner::DefaultDeadline. A 4 s budget reserves only its
    // quarter, 1000 ms.
    const milliseconds deadline = std::min<milliseconds>(
        Runner::DefaultDeadline, std::chrono::floor<std::chrono::seconds>(left));

    const ServerRecord& record = records_[index];
    auto* job = new CheckJob(
        record.domain,
        [record](const QString&) {
            // The record is captured by value, so whatever name the job asks for, it gets this
            // record back.
            return ServerLookup::Result{{}, record};
        },
        {OutputTo::Memory, deadline}, this);
    running_[index] = job;
    // After expiry, budgetSpent has already written the verdict, so a late finish only clears the
    // slot and deletes the job; deleteLater is used because the job is still emitting.
    connect(job, &CheckJob::finished, this, [this, index, job](const CheckVerdict& verdict) {
        running_[index] = nullptr;
        job->deleteLater();
        if (!expired_) // else already reported
            checkEnded(index, verdict, job->elapsedMs() / 1000.0);
    });
    job->start();
}

void CheckDriver::checkEnded(int index, const CheckVerdict& verdict, double seconds)
{
    ServerResult& result = results_[index];
    result.verdict = verdict;
    result.seconds = seconds;
    // Only the first unavailable reason is kept, and startCheck reuses it for every check that
    // comes later.
    if (verdict.clientUnavailable && clientUnavailable_.isEmpty())
        clientUnavailable_ = verdict.reason;
    done_[index] = true;
    ++ended_;
    // finished is emitted once all records have ended; until then, the scheduler is told that a
    // place is free.
    if (isDone())
        emit finished();
    else
        scheduler_->ended();
}

void CheckDriver::budgetSpent()
{
    // budgetSpent sets no done_ flags and no ended_ count; isDone becomes true through expired_
    // alone.
    if (isDone())
        return;
    expired_ = true;
    scheduler_->stopQueued();
    for (qsizetype i = 0; i < records_.size(); ++i) {
        if (done_[i])
            continue;
        ServerResult& result = results_[i];
        if (CheckJob* job = running_[i]) {
            // Started and still without an answer: the server was given its
            // time and did not use it.
            const milliseconds waited(job->elapsedMs());
            // Integer division gives whole seconds, so 17800 ms waited reads "timed out after 17
            // s", while seconds keeps 17.8.
            result.verdict =
                offlineVerdict(QStringLiteral("timed out after %1 s").arg(waited.count() / 1000));
            result.seconds = waited.count() / 1000.0;
        } else {
            result.verdict = notCheckedVerdict(
                QStringLiteral("not started within the run's time of %1 s").arg(seconds(budget_)));
        }
    }
    // Any finished signal that follows this termination finds expired_ already set and changes no
    // result.
    Runner::instance().TerminateProcesses(QStringLiteral("plink"));
    emit finished();
}
