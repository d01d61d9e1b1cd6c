#include "core/eventloop/platform/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace Platform {

namespace {

// How long work may wait with every worker busy and none taking a job before
// another worker starts: long enough that short jobs never cause it, short
// enough that blocked workers do not stall the rest noticeably.
constexpr auto GrowDelay = std::chrono::milliseconds(50);
// An extra worker (beyond the base) that finds no work for this long ends.
constexpr auto ExtraIdleTime = std::chrono::seconds(10);

} // namespace

class ThreadPoolPrivate {
public:
    ThreadPoolPrivate(int base, int bound) : base(base), bound(bound) { }

    void push(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            jobs.push_back(std::move(job));
            // Threads start as work arrives, up to the base size; past it,
            // the monitor adds workers when the busy ones stop taking jobs.
            if (idle == 0) {
                if (started < base && startWorker())
                    return;
                wakeMonitor();
            }
        }
        condition.notify_one();
    }

    // With the mutex held.
    bool startWorker()
    {
        ++started;
        try {
            std::thread([this] { work(); }).detach();
            return true;
        } catch (...) {
            // No thread now: the job waits for a running worker, for the
            // monitor or for the next dispatch to try again.
            --started;
            return false;
        }
    }

    // With the mutex held: the monitor thread starts with the first need.
    void wakeMonitor()
    {
        if (!monitorStarted) {
            try {
                std::thread([this] { monitor(); }).detach();
                monitorStarted = true;
            } catch (...) {
                return;
            }
        }
        monitorCondition.notify_one();
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            while (jobs.empty()) {
                ++idle;
                const bool extra = started > base;
                const bool woken = extra ? condition.wait_for(lock, ExtraIdleTime) == std::cv_status::no_timeout
                                         : (condition.wait(lock), true);
                --idle;
                if (!woken && jobs.empty() && started > base) {
                    --started;
                    return;
                }
            }
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            ++taken;
            // Work is left and nobody waits for it: the monitor watches.
            if (!jobs.empty() && idle == 0)
                wakeMonitor();
            lock.unlock();
            job();
            // The closure's captures go before the lock is taken again.
            job = nullptr;
            lock.lock();
        }
    }

    // Watches for work that waits while every worker is busy (blocked, or in
    // a long job): when no worker has taken a job for GrowDelay, it starts
    // another one, up to the bound.
    void monitor()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            monitorCondition.wait(lock, [this] { return !jobs.empty() && idle == 0; });
            const uint64_t seen = taken;
            const auto deadline = std::chrono::steady_clock::now() + GrowDelay;
            while (std::chrono::steady_clock::now() < deadline)
                monitorCondition.wait_until(lock, deadline);
            if (!jobs.empty() && idle == 0 && taken == seen && started < bound)
                startWorker();
        }
    }

    const int base;
    const int bound;
    std::mutex mutex;
    std::condition_variable condition;
    std::condition_variable monitorCondition;
    std::deque<std::function<void()>> jobs;
    int started = 0;
    int idle = 0;
    uint64_t taken = 0;
    bool monitorStarted = false;
};

ThreadPool& ThreadPool::global()
{
    // Never destroyed: workers may still run while the process exits.
    static ThreadPool* pool = new ThreadPool();
    return *pool;
}

ThreadPool::ThreadPool()
{
    const int base = int(std::max(4u, std::thread::hardware_concurrency()));
    d = new ThreadPoolPrivate(base, std::max(64, 4 * base));
}

void ThreadPool::dispatch(Function function, void* context)
{
    if (!function)
        return;
    d->push([function, context] { function(context); });
}

void ThreadPool::dispatch(std::function<void()> closure)
{
    if (!closure)
        return;
    d->push(std::move(closure));
}

int ThreadPool::workerCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->started;
}

int ThreadPool::baseWorkerCount() const
{
    return d->base;
}

int ThreadPool::maxWorkerCount() const
{
    return d->bound;
}

} // namespace Platform
