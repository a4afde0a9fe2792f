/*
 * Runs a HistoryStore on one worker thread fed by a mutex-guarded task deque. post appends a task
 * and wakes the worker, which runs tasks one at a time outside the lock. settle waits until the
 * deque is empty and no task is running.
 */
#include "history/HistoryWriter.h"

// thread_ is the last member, so the store, lock and deque exist before work starts.
HistoryWriter::HistoryWriter(const QString& fileName)
    : store_(fileName, LockWait), thread_([this] { work(); })
{
}

HistoryWriter::~HistoryWriter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // work returns only once the deque is empty, so tasks posted before destruction still run.
    thread_.join();
}

void HistoryWriter::post(Task task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void HistoryWriter::flush()
{
    post([this](HistoryStore& store) {
        const StoreStatus status = store.flush();
        std::function<void()> flushed;
        {
            std::lock_guard lock(mutex_);
            lastFlush_ = {status, store.queued(), store.merged(), store.pruneUnfinished()};
            flushed = flushed_;
        }
        // The callback is called outside the lock, so it may call lastFlush or post.
        if (flushed)
            flushed();
    });
}

void HistoryWriter::setFlushed(std::function<void()> flushed)
{
    std::lock_guard lock(mutex_);
    flushed_ = std::move(flushed);
}

void HistoryWriter::settle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

HistoryWriter::FlushOutcome HistoryWriter::lastFlush() const
{
    std::lock_guard lock(mutex_);
    return lastFlush_;
}

void HistoryWriter::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) // stopping, and everything posted has run
            return;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        lock.unlock();
        task(store_);
        lock.lock();
        running_ = false;
        if (tasks_.empty())
            idle_.notify_all();
    }
}
