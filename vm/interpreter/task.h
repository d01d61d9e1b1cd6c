#pragma once

#include "vm/containers/element_tag.h"
#include "vm/interpreter/continuation_object.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <atomic>
#include <cstdint>
#include <vector>

class MemoryPool;

namespace Ruda {

namespace VM {
class ArrayVoid;
}

// An asynchronous task without a value: a counted handle to its private
// part, which records whether the task is done and who waits on it.
class TaskVoid {
public:
    class Private;
    class WaitAll;
    class WaitAny;

    // A new pending task.
    TaskVoid();
    // A new task that is already done.
    static TaskVoid completed();

    TaskVoid(const TaskVoid& other);
    TaskVoid(TaskVoid&& other) noexcept;
    TaskVoid& operator=(const TaskVoid& other);
    TaskVoid& operator=(TaskVoid&& other) noexcept;
    ~TaskVoid();

    bool isDone() const;
    // Completes the task (see Private::complete).
    void complete();

    // A task that completes when every task of the list has; done at once
    // when all are (the empty list included).
    static TaskVoid waitAll(const std::vector<TaskVoid>& tasks);
    // A task that completes when any task of the list has; done at once when
    // one is. Nothing completes it for the empty list.
    static TaskVoid waitAny(const std::vector<TaskVoid>& tasks);
    // A task the canvas's frame loop completes once ms milliseconds have
    // passed (on the next frame for 0); done at once for a negative time, and
    // pending for good while no canvas is registered.
    static TaskVoid delay(int32_t ms);
    // The canvas's shared idle task; a pending task nothing completes while
    // no canvas is registered.
    static TaskVoid idle();
    // Clears the done flag (the entry of every asynchronous function).
    static void resetPending(const TaskVoid& task);

    // Takes one more reference on an existing private part.
    static TaskVoid fromPrivate(Private* task);
    // Adopts a private part whose one reference the caller hands over.
    static TaskVoid adopt(Private* task) { return TaskVoid(task); }
    Private* privatePart() const { return d; }

    friend bool operator==(const TaskVoid& a, const TaskVoid& b) { return a.d == b.d; }
    friend bool operator!=(const TaskVoid& a, const TaskVoid& b) { return a.d != b.d; }

protected:
    explicit TaskVoid(Private* adopted) : d(adopted) { }
    Private* d;
};
static_assert(sizeof(TaskVoid) == 8);

// The shared state of a task. Its cleanup entry is registered in the context
// of the first awaiting frame, so that a frame whose objects are gone is
// never resumed.
class TaskVoid::Private : public Context::Cleanup {
public:
    // A further awaiting frame, registered in the context of its own object.
    class ExtraContinuation final : public Context::Cleanup {
    public:
        ExtraContinuation(Private* owner, const VM::ContinuationObject& continuation);
        // The context is being cleaned up: forgets the frame.
        void run() override;

        Private* owner; // not counted
        VM::ContinuationObject continuation;
    };

    Private();
    ~Private() override;
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;

    // The context is being cleaned up: forgets the awaiting frame (the entry
    // stays with the task, which is owned by its handles).
    void run() override;
    // Appends the value to an array (typed tasks only; a task without value
    // appends nothing).
    virtual void appendValueTo(VM::ArrayVoid* array);
    // The value in register form (typed tasks only; 0 here).
    virtual uint64_t value(MemoryPool* pool);
    // Stores the value a register cell holds (typed tasks), then completes.
    virtual void completeWith(const uint64_t* cell);
    // The tag of the value's native type (null for a task without value).
    virtual const VM::ElementTag* valueTag() const { return nullptr; }
    // A task this one waits on has completed (waiting on several tasks
    // overrides it).
    virtual void dependencyCompleted(Private* completed);

    void retain() { refcount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one deletes the task.
    void release();

    // Marks the task done, tells its dependants in the order they were added
    // and releases them, then resumes the awaiting frames in the order they
    // awaited. Whatever runs meanwhile sees the task done and its lists empty.
    void complete();
    // Adds a task that waits on this one (counted).
    void addDependant(Private* dependant);
    // Registers a suspended frame to resume at completion (the task is not
    // done): the first in the task itself, further ones as extra entries,
    // each registered as a cleanup of the context of its object.
    void await(const VM::ContinuationObject& frame);
    // Marks the awaiting frames and the dependants; whether anything was marked.
    bool mark(GC::Marker* marker);

    std::atomic<int32_t> refcount{1};
    uint8_t done = 0;
    uint8_t marking = 0;
    uint8_t reserved = 0;
    std::vector<Private*> dependants;
    // The first awaiting frame, or empty.
    VM::ContinuationObject continuation;
    std::vector<ExtraContinuation*> extraContinuations;
};

// Waits on every task of a list: completes when the last of them has. The
// awaited tasks hold it (as a dependant); it does not hold them, so that a
// task that never completes and its waiter, both dropped, are freed together
// rather than keeping each other.
class TaskVoid::WaitAll final : public TaskVoid::Private {
public:
    void dependencyCompleted(Private* completed) override;
    int32_t completedCount = 0;
    int32_t awaitedCount = 0;
};

// Waits on any task of a list: completes when the first of them has.
class TaskVoid::WaitAny final : public TaskVoid::Private {
public:
    void dependencyCompleted(Private* completed) override;
};

} // namespace Ruda

namespace GC {
// A collector root that holds one task (constructed holding a new pending
// task) and marks it at every collection.
template <class T>
class MarkerRef;

template <>
class MarkerRef<Ruda::TaskVoid> final : public MarkerBaseRef {
public:
    MarkerRef() = default;
    void mark(Marker* marker) override;

    Ruda::TaskVoid task;
};
} // namespace GC
