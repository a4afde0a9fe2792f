#include "probe/CheckJob.h"

#include "probe/OutputFile.h"

#include <QTimer>

const QString CheckJob::RecordGoneReason = QStringLiteral("no longer in the server table");

CheckJob::CheckJob(const QString& domain, FindRecord findRecord, Options options, QObject* parent)
    : QObject(parent), domain_(domain), findRecord_(std::move(findRecord)), options_(options),
      lockRetry_(new QTimer(this))
{
    lockRetry_->setSingleShot(true);
    lockRetry_->setInterval(ServerFile::LockRetry);
    connect(lockRetry_, &QTimer::timeout, this, &CheckJob::lookUpAndRun);
}

std::chrono::milliseconds CheckJob::deadline() const
{
    return options_.deadline > std::chrono::milliseconds::zero() ? options_.deadline
                                                                 : Runner::instance().deadline();
}

void CheckJob::start()
{
    clock_.start();
    lookUpAndRun();
}

bool CheckJob::waitingForLock() const
{
    return lockRetry_->isActive();
}

void CheckJob::stopWaiting()
{
    if (!lockRetry_->isActive())
        return;
    lockRetry_->stop();
    finish(notCheckedVerdict(Runner::StoppedReason));
}

void CheckJob::lookUpAndRun()
{
    // The record as the file holds it now: a server removed or renamed since
    // the run began is not found, and no other record stands in for it.
    const ServerLookup::Result found = findRecord_(domain_);
    switch (found.status.error) {
    case StoreError::None:
        break;
    case StoreError::NoCurrentRecord:
        return finish(notCheckedVerdict(RecordGoneReason));
    case StoreError::Locked:
        // Another program holds the file: ask again from the event loop,
        // until the time a client would have had is up.
        if (clock_.hasExpired(deadline().count()))
            return finish(notCheckedVerdict(ServerFile::LockedReason));
        lockRetry_->start();
        return;
    default:
        return finish(notCheckedVerdict(found.status.message));
    }
    raidStatus_ = found.record.raidStatus;
    const CommandLine line = serverCheckLine(found.record);
    outputFile_ = line.outputFile;
    Runner::instance().RunCommand(
        line, this, [this](const RunResult& result) { clientEnded(result); }, options_.output,
        deadline());
}

void CheckJob::clientEnded(const RunResult& result)
{
    const OutputRead output = options_.output == OutputTo::Memory ? outputFromBytes(result.output)
                                                                  : readOutputFile(outputFile_);
    finish(checkVerdict(output, result, raidStatus_));
}

void CheckJob::finish(const CheckVerdict& verdict)
{
    if (done_)
        return;
    done_ = true;
    emit finished(verdict);
}
