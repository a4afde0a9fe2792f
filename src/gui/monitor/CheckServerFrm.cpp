/*
 * Runs one server check of a cycle. The cycle starts the one-shot timer; when it fires, the check
 * tells the cycle it has started, then a CheckJob reads its record through the cycle's findRecord.
 * When the job finishes, the check hands its verdict to checkEnded and deletes itself.
 */
#include "monitor/CheckServerFrm.h"

#include "monitor/CheckCycle.h"
#include "probe/CheckJob.h"

#include <QTimer>

CheckServerFrm::CheckServerFrm(const QString& domain, CheckCycle& cycle)
    : QObject(&cycle), Timer1(new QTimer(this)), cycle_(cycle), domain_(domain)
{
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, &CheckServerFrm::Timer1_Timer);
}

bool CheckServerFrm::armed() const
{
    // Timer1_Timer stops the timer before anything else, so armed() is false from the moment the
    // check starts.
    return Timer1->isActive();
}

void CheckServerFrm::stopWaitingForLock()
{
    if (job_)
        job_->stopWaiting();
}

void CheckServerFrm::Timer1_Timer()
{
    Timer1->stop();
    cycle_.checkStarted(this);
    CheckMyServer();
}

void CheckServerFrm::CheckMyServer()
{
    job_ = new CheckJob(
        domain_, [this](const QString& domain) { return cycle_.findRecord(domain); }, {}, this);
    connect(job_, &CheckJob::finished, this, [this](const CheckVerdict& verdict) {
        // The deletion waits for the event loop, so this object is still whole while checkEnded
        // reads its caption and domain.
        deleteLater();
        cycle_.checkEnded(this, verdict);
    });
    job_->start();
}
