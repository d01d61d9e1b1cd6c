#include "core/eventloop/platform/thread_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Platform {

class ThreadPoolPrivate {
public:
    explicit ThreadPoolPrivate(int workers) : workers(workers) {}

    void push(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            jobs.push_back(std::move(job));
            // Threads start as work arrives, up to the pool's size.
            if (idle == 0 && started < workers) {
                ++started;
                try {
                    std::thread([this] { work(); }).detach();
                    return;
                } catch (...) {
                    // No thread now: the job waits for a running worker or
                    // for the next dispatch to try again.
                    --started;
                }
            }
        }
        condition.notify_one();
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            while (jobs.empty()) {
                ++idle;
                condition.wait(lock);
                --idle;
            }
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            // The closure's captures go before the lock is taken again.
            job = nullptr;
            lock.lock();
        }
    }

    const int workers;
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::function<void()>> jobs;
    int started = 0;
    int idle = 0;
};

ThreadPool& ThreadPool::global()
{
    // Never destroyed: workers may still run while the process exits.
    static ThreadPool* pool = new ThreadPool();
    return *pool;
}

ThreadPool::ThreadPool()
    : d(new ThreadPoolPrivate(int(std::max(4u, std::thread::hardware_concurrency()))))
{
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
    return d->workers;
}

} // namespace Platform
