/*
 * Runs an attempt again and again while another program holds the servers file's lock. It stops
 * once the lock is gone, sixty seconds have passed or termination is requested, and says once on
 * stderr that it waits.
 */
#include "LockPatience.h"

#include "platform/QuitOnSignals.h"
#include "store/ServerFile.h"

#include <QThread>
#include <chrono>
#include <cstdio>

StoreStatus withLockPatience(const std::function<StoreStatus()>& attempt)
{
    constexpr auto Patience = std::chrono::seconds(60);
    const auto giveUp = std::chrono::steady_clock::now() + Patience;
    bool waitSaid = false;
    for (;;) {
        const StoreStatus status = attempt();
        // Any result other than Locked is returned at once. So is a Locked one after the deadline
        // or a termination request, with the last attempt's message.
        if (status.error != StoreError::Locked || std::chrono::steady_clock::now() >= giveUp ||
            terminationRequested())
            return status;
        // waitSaid keeps the waiting line to one per call, however many retries follow.
        if (!waitSaid)
            std::fprintf(stderr, "vemo: %s Waiting for it...\n", qPrintable(status.message));
        waitSaid = true;
        // Sleeps ServerFile::LockRetry between attempts.
        QThread::msleep(ServerFile::LockRetry.count());
    }
}
