#include "monitor/CheckCycle.h"

#include "monitor/CheckServerFrm.h"
#include "probe/CheckScheduler.h"
#include "probe/ServerCheck.h"

#include <QTimer>
#include <algorithm>

CheckCycle::CheckCycle(const QStringList& domains, const QString& fileName,
                       Admission::Limits places, QObject* parent)
    : QObject(parent), domains_(domains), rows_(int(domains.size()) + 1),
      scheduler_(new CheckScheduler(
          rows_ - 1, places, [this](int index) { arm(index + 1); }, this)),
      lookup_(fileName), fileName_(fileName)
{
}

void CheckCycle::begin()
{
    scheduler_->begin();
}

int CheckCycle::queued() const
{
    return scheduler_->queued() + armed_;
}

int CheckCycle::running() const
{
    return scheduler_->running() - armed_;
}

bool CheckCycle::checking(int row) const
{
    const QString caption = QString::number(row);
    const QList<CheckServerFrm*> checks = findChildren<CheckServerFrm*>(Qt::FindDirectChildrenOnly);
    return std::any_of(checks.cbegin(), checks.cend(),
                       [&](const CheckServerFrm* check) { return check->caption() == caption; });
}

void CheckCycle::arm(int row)
{
    // The check's 1 ms timer fires in a later turn, and the scheduler starts
    // only a few in one turn.
    auto* check = new CheckServerFrm(domains_[row - 1], *this);
    check->setCaption(QString::number(row));
    ++armed_;
    check->Timer1->start();
}

void CheckCycle::checkStarted(CheckServerFrm* check)
{
    --armed_;
    scheduler_->began();
    emit rowStarted(check->caption().toInt());
}

void CheckCycle::checkEnded(CheckServerFrm* check, const CheckVerdict& verdict)
{
    emit rowChecked(check->caption().toInt(), check->domain(), verdict);
    // It goes at the next turn of the event loop; its row is no longer checked.
    check->setCaption(QString());
    scheduler_->ended();
    // Every started check is reported before it gets here, so the check that
    // leaves none running and none queued ends the cycle.
    if (!skipping_ && isOver())
        emit finished();
}

void CheckCycle::skip()
{
    skipping_ = true;
    const QList<CheckServerFrm*> checks = findChildren<CheckServerFrm*>(Qt::FindDirectChildrenOnly);
    // Nothing more starts, then the armed checks go.
    const int firstQueued = rows_ - scheduler_->queued();
    scheduler_->stopQueued();
    QList<int> armedRows;
    for (CheckServerFrm* check : checks) {
        if (!check->armed())
            continue;
        check->Timer1->stop();
        check->deleteLater();
        --armed_;
        scheduler_->ended();
        armedRows << check->caption().toInt();
    }
    emit rowsSkipped(armedRows, firstQueued);
    for (CheckServerFrm* check : checks)
        check->stopWaitingForLock();
    skipping_ = false;
    if (running() == 0)
        emit finished();
}

ServerLookup::Result CheckCycle::findRecord(const QString& domain)
{
    if (lockMet_.isValid() && !lockMet_.hasExpired(ServerFile::LockRetry.count()))
        return {ServerFile::locked(fileName_), {}};
    ServerLookup::Result result = lookup_.find(domain);
    if (result.status.error == StoreError::Locked)
        lockMet_.start();
    else
        lockMet_.invalidate();
    return result;
}
