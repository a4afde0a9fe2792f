#pragma once

#include "history/HistoryStore.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A HistoryStore on a thread of its own: the window posts what to write and
// goes on; the file's transaction, its disk and another program's lock are
// waited for here, never on the window's thread. Tasks run in the order
// they were posted.
class HistoryWriter
{
public:
    // Another program's lock is waited for this long before a flush gives up
    // (its writes stay queued for the next).
    static constexpr std::chrono::milliseconds LockWait{2000};
    explicit HistoryWriter(const QString& fileName);
    // Runs what was posted, then stops.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    using Task = std::function<void(HistoryStore&)>;
    void post(Task task);
    // Posts a flush of what the store holds; its outcome is lastFlush() once it ran.
    void flush();
    // Called on the writer's thread after each flush ran; empty: nothing.
    void setFlushed(std::function<void()> flushed);
    // Waits until every task posted so far has run.
    void settle();

    struct FlushOutcome {
        StoreStatus status;
        qsizetype queued = 0; // what the store still holds after it
        qsizetype merged = 0; // writes merged into later ones meanwhile
        bool pruneUnfinished = false;
    };
    FlushOutcome lastFlush() const;

private:
    void work();

    HistoryStore store_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Task> tasks_;
    bool running_ = false; // a task is running
    bool stopping_ = false;
    FlushOutcome lastFlush_;
    std::function<void()> flushed_;
    std::thread thread_;
};
