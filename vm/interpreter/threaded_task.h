#pragma once

// A task that native code completes later, on the main loop: the task itself
// and a collector root that keeps it (and the frames awaiting it) alive until
// then. Made and completed on the main thread; shared between the closures
// that lead to the completion, never released on another thread (a closure
// that crosses threads moves its reference on).

#include "vm/interpreter/task.h"
#include "vm/interpreter/typed_task.h"

namespace Ruda {

template <class T>
class ThreadedTask {
public:
    ThreadedTask() { m_root.task = m_task; }
    ThreadedTask(const ThreadedTask&) = delete;
    ThreadedTask& operator=(const ThreadedTask&) = delete;

    const Task<T>& task() const { return m_task; }
    // Stores the value, completes the task and lets the root go.
    void complete(const T& value)
    {
        m_task.completeWith(value);
        m_root.task = TaskVoid::completed();
    }

private:
    Task<T> m_task;
    GC::MarkerRef<TaskVoid> m_root;
};

} // namespace Ruda
