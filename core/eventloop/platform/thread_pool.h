#pragma once

#include <functional>

// A process-wide pool of worker threads for jobs that may run concurrently
// and in any order: the default-priority global queue of the system. Up to
// the base count, workers start as work arrives and live until the process
// ends. When work waits and no busy worker has taken a job for a short while
// (they are blocked), another worker starts, up to the maximum; such extra
// workers end after a while without work.
namespace Platform {

class ThreadPoolPrivate;

class ThreadPool {
public:
    using Function = void (*)(void*);

    static ThreadPool& global();

    // Runs the function with the context on a worker thread; any thread.
    void dispatch(Function function, void* context);
    // Runs the closure once on a worker thread; an empty closure does nothing.
    void dispatch(std::function<void()> closure);

    // The workers running now.
    int workerCount() const;
    int baseWorkerCount() const;
    int maxWorkerCount() const;

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

private:
    ThreadPool();
    ~ThreadPool() = delete;
    ThreadPoolPrivate* d;
};

} // namespace Platform
