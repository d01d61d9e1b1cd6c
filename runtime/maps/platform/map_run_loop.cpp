/*
 * Lets other threads hand work to a map thread. schedule() queues a task under a lock and sends
 * m_wake, whose closure on the event loop calls drain() to empty both queues.
 */
#include "runtime/maps/platform/map_run_loop.h"

#include "core/eventloop/event_loop.h"

namespace Platform {

namespace {
thread_local MapRunLoop* tCurrentMapLoop = nullptr;
} // namespace

// Shared with the posted closures, so a wake that arrives after the task's destruction still finds
// valid flags.
struct MapAsyncTask::State {
    std::atomic<bool> queued{false};
    // Written and read on the loop's thread only: the task is destroyed
    // there and its wake closures run there.
    bool alive = true;
    std::function<void()> task;
};

MapAsyncTask::MapAsyncTask(std::function<void()> task) : m_state(std::make_shared<State>())
{
    m_state->task = std::move(task);
    if (MapRunLoop* loop = MapRunLoop::current())
        m_loop = loop->eventLoop();
    else
        m_loop = EventLoop::current();
}

MapAsyncTask::~MapAsyncTask()
{
    m_state->alive = false;
    m_state->task = nullptr;
}

void MapAsyncTask::send()
{
    if (!m_loop || m_state->queued.exchange(true))
        return;
    m_loop->post([state = m_state] {
        // Cleared before the task runs, so a send() made during the run posts another wake instead
        // of being lost.
        state->queued.store(false);
        if (state->alive && state->task)
            state->task();
    });
}

MapRunLoop::MapRunLoop() : m_loop(EventLoop::current())
{
    tCurrentMapLoop = this;
    // Made after tCurrentMapLoop is set, because the MapAsyncTask constructor looks up the current
    // map loop to find its event loop.
    m_wake = std::make_unique<MapAsyncTask>([this] { drain(); });
}

MapRunLoop::~MapRunLoop()
{
    if (tCurrentMapLoop == this)
        tCurrentMapLoop = nullptr;
    m_wake.reset();
}

MapRunLoop* MapRunLoop::current()
{
    return tCurrentMapLoop;
}

void MapRunLoop::schedule(std::function<void()> task, Priority priority)
{
    if (!task)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        (priority == Priority::High ? m_high : m_default).push_back(std::move(task));
    }
    m_wake->send();
}

// Picks the queue anew for every task, so a high-priority task scheduled by a default one runs
// next. The lock ends before the call because a task may itself call schedule().
void MapRunLoop::drain()
{
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::deque<std::function<void()>>& queue = m_high.empty() ? m_default : m_high;
            if (queue.empty())
                return;
            task = std::move(queue.front());
            queue.pop_front();
        }
        task();
    }
}

} // namespace Platform
