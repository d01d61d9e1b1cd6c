#pragma once

#include <functional>

// A process-wide pool of worker threads for short jobs that may run
// concurrently and in any order: the default-priority global queue of the
// system. Workers are started on first use and live until the process ends.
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

    int workerCount() const;

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

private:
    ThreadPool();
    ~ThreadPool() = delete;
    ThreadPoolPrivate* d;
};

} // namespace Platform
