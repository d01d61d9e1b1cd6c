#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class EventLoop;

// The map engine's threads (the map thread and the tile-source threads) each
// run an EventLoop; a MapRunLoop sits on that loop and gives the engine two
// task queues, a coalescing wake-up and the thread's current run loop.
namespace Platform {

class MapRunLoop;

// A task that any thread may send to the run loop that was current where the
// task was made. Sends made while a wake is queued collapse into one call;
// a send made while the task runs queues a new wake. A destroyed task is
// never called, even when its wake was already queued.
class MapAsyncTask {
public:
    explicit MapAsyncTask(std::function<void()> task);
    ~MapAsyncTask();
    MapAsyncTask(const MapAsyncTask&) = delete;
    MapAsyncTask& operator=(const MapAsyncTask&) = delete;

    void send();

private:
    struct State;
    std::shared_ptr<State> m_state;
    EventLoop* m_loop = nullptr;
};

class MapRunLoop {
public:
    enum class Priority {
        Default,
        High
    };

    // Attaches to the calling thread, which runs an EventLoop of the run-loop
    // kind (EventLoop::startRunLoopThread) or is the main thread, and becomes
    // the thread's current map run loop.
    MapRunLoop();
    // On the same thread: clears the thread's current map run loop; tasks
    // still queued are dropped.
    ~MapRunLoop();
    MapRunLoop(const MapRunLoop&) = delete;
    MapRunLoop& operator=(const MapRunLoop&) = delete;

    // The calling thread's map run loop, or null.
    static MapRunLoop* current();

    // Any thread: queues the task and wakes the loop. High-priority tasks run
    // before default ones; each task runs without the queue's lock held.
    void schedule(std::function<void()> task, Priority priority = Priority::Default);

    EventLoop* eventLoop() const { return m_loop; }

private:
    void drain();

    EventLoop* m_loop = nullptr;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_default;
    std::deque<std::function<void()>> m_high;
    std::unique_ptr<MapAsyncTask> m_wake;
};

} // namespace Platform
