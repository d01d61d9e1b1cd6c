#include "core/eventloop/task_scheduler.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/thread_pool.h"

#include <memory>

namespace {

// Owns released work inside a copyable closure: the work runs at most once,
// and work whose closure is destroyed without running is abandoned rather
// than leaked.
struct ReleasedWork {
    explicit ReleasedWork(void* pointer) : pointer(pointer) { }
    ~ReleasedWork()
    {
        if (pointer)
            TaskRunHandle::fromVoidPointer(pointer);
    }
    void run()
    {
        void* p = pointer;
        pointer = nullptr;
        if (p)
            TaskRunHandle::fromVoidPointer(p).run();
    }
    void* pointer;
};

} // namespace

void mainloop_scheduler_impl::schedule(TaskRunHandle handle)
{
    EventLoop* main = EventLoop::mainLoop();
    if (!main || !handle)
        return; // no main loop: the work is destroyed and its task abandoned
    auto work = std::make_shared<ReleasedWork>(handle.toVoidPointer());
    main->post([work] { work->run(); });
}

void DispatchQueueScheduler::schedule(TaskRunHandle handle)
{
    if (!handle)
        return;
    Platform::ThreadPool::global().dispatch(
        [](void* pointer) { TaskRunHandle::fromVoidPointer(pointer).run(); }, handle.toVoidPointer());
}

mainloop_scheduler_impl& mainLoopScheduler()
{
    static mainloop_scheduler_impl scheduler;
    return scheduler;
}

DispatchQueueScheduler& dispatchQueueScheduler()
{
    static DispatchQueueScheduler scheduler;
    return scheduler;
}
