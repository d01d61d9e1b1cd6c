#pragma once

#include "core/eventloop/task.h"

// Runs tasks on the main thread, through the main EventLoop, in the order in
// which they became ready, interleaved with every other closure posted there.
class mainloop_scheduler_impl final : public TaskScheduler {
public:
    void schedule(TaskRunHandle handle) override;
};

// Runs tasks concurrently on the process-wide thread pool, in no set order.
class DispatchQueueScheduler final : public TaskScheduler {
public:
    void schedule(TaskRunHandle handle) override;
};

// The process-wide schedulers.
mainloop_scheduler_impl& mainLoopScheduler();
DispatchQueueScheduler& dispatchQueueScheduler();
