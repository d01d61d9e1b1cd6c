#pragma once

#include "vm/object/context.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Ruda {

// An asynchronous task without a value: a counted handle to its private
// part, which records whether the task is done and who waits on it.
class TaskVoid {
public:
    class Private;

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

    // Takes one more reference on an existing private part.
    static TaskVoid fromPrivate(Private* task);
    Private* privatePart() const { return d; }

    friend bool operator==(const TaskVoid& a, const TaskVoid& b) { return a.d == b.d; }
    friend bool operator!=(const TaskVoid& a, const TaskVoid& b) { return a.d != b.d; }

private:
    explicit TaskVoid(Private* adopted) : d(adopted) { }
    Private* d;
};

// The shared state of a task. Its cleanup entry is registered in the context
// of the first awaiting frame, so that a frame whose objects are gone is
// never resumed.
class TaskVoid::Private : public Context::Cleanup {
public:
    Private();
    ~Private() override;
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;

    // The context is being cleaned up: forgets the awaiting frame (the entry
    // stays with the task, which is owned by its handles).
    void run() override;
    // A task this one waits on has completed (waiting on several tasks
    // overrides it).
    virtual void dependencyCompleted(Private* completed);

    void retain() { refcount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one deletes the task.
    void release();

    // Marks the task done, tells its dependants in the order they were added
    // and releases them, then resumes the awaiting frames. Whatever runs
    // meanwhile sees the task done and its lists empty.
    void complete();
    // Adds a task that waits on this one (counted).
    void addDependant(Private* dependant);

    std::atomic<int32_t> refcount{1};
    uint8_t done = 0;
    uint8_t marking = 0;
    uint8_t reserved = 0;
    std::vector<Private*> dependants;
    // The first awaiting frame; the continuation value, its resumption and
    // further awaiting frames join with continuations. Empty: all zero.
    void* continuation[4] = {};
};

} // namespace Ruda
