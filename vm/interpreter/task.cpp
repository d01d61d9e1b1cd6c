#include "vm/interpreter/task.h"

#include "vm/interpreter/canvas_hooks.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <utility>

namespace Ruda {

namespace {
// Tasks hold garbage-collected references through their awaiting frames, so
// a change of what they hold asks the collector to look again.
void rootsChanged()
{
    GC::Detail::rootRequested();
}

Context* contextOf(const VM::ContinuationObject& frame)
{
    return frame.self ? frame.self->context() : nullptr;
}

void releaseAll(std::vector<TaskVoid::Private*>& tasks)
{
    while (!tasks.empty()) {
        TaskVoid::Private* task = tasks.back();
        tasks.pop_back();
        task->release();
    }
}

// A delay: the root keeps the task alive until the frame that completes it.
struct DelayRecord {
    double ms = 0;
    GC::MarkerRef<TaskVoid> root;
};

VM::FrameResult delayFrame(VM::FramePhase phase, double elapsed, double, bool* done, void* data)
{
    // The notice after removal: the record is gone by then.
    if (phase != VM::FramePhase::Tick)
        return VM::FrameResult::Finished;
    auto* record = static_cast<DelayRecord*>(data);
    if (elapsed < record->ms)
        return VM::FrameResult::KeepRunning;
    TaskVoid task = record->root.task;
    delete record;
    if (done)
        *done = true;
    task.complete();
    return VM::FrameResult::Finished;
}

VM::CanvasHooks* g_canvas = nullptr;
} // namespace

// --- handle ---

TaskVoid::TaskVoid() : d(new Private)
{
}

TaskVoid TaskVoid::completed()
{
    auto* task = new Private;
    task->done = 1;
    return TaskVoid(task);
}

TaskVoid::TaskVoid(const TaskVoid& other) : d(other.d)
{
    if (d)
        d->retain();
}

TaskVoid::TaskVoid(TaskVoid&& other) noexcept : d(std::exchange(other.d, nullptr))
{
}

TaskVoid& TaskVoid::operator=(const TaskVoid& other)
{
    if (other.d)
        other.d->retain();
    Private* old = std::exchange(d, other.d);
    if (old)
        old->release();
    return *this;
}

TaskVoid& TaskVoid::operator=(TaskVoid&& other) noexcept
{
    if (this != &other) {
        Private* old = std::exchange(d, std::exchange(other.d, nullptr));
        if (old)
            old->release();
    }
    return *this;
}

TaskVoid::~TaskVoid()
{
    if (d)
        d->release();
}

bool TaskVoid::isDone() const
{
    return d && d->done;
}

void TaskVoid::complete()
{
    if (d)
        d->complete();
}

TaskVoid TaskVoid::fromPrivate(Private* task)
{
    if (task)
        task->retain();
    return TaskVoid(task);
}

void TaskVoid::resetPending(const TaskVoid& task)
{
    if (task.d)
        task.d->done = 0;
}

TaskVoid TaskVoid::waitAll(const std::vector<TaskVoid>& tasks)
{
    size_t done = 0;
    for (const TaskVoid& task : tasks)
        done += task.isDone() || !task.d ? 1 : 0;
    if (done == tasks.size())
        return completed();
    rootsChanged();
    auto* all = new WaitAll;
    all->retain(); // held during set-up: a dependant may be told at once
    for (const TaskVoid& task : tasks) {
        if (!task.d || task.d->done)
            continue;
        task.d->addDependant(all);
        ++all->awaitedCount;
    }
    all->release();
    return TaskVoid(all);
}

TaskVoid TaskVoid::waitAny(const std::vector<TaskVoid>& tasks)
{
    for (const TaskVoid& task : tasks) {
        if (task.isDone())
            return completed();
    }
    rootsChanged();
    auto* any = new WaitAny;
    any->retain();
    for (const TaskVoid& task : tasks) {
        if (!task.d)
            continue;
        task.d->addDependant(any);
    }
    any->release();
    return TaskVoid(any);
}

TaskVoid TaskVoid::delay(int32_t ms)
{
    if (ms < 0)
        return completed();
    VM::CanvasHooks* canvas = VM::CanvasHooks::current();
    if (!canvas)
        return TaskVoid();
    auto* record = new DelayRecord;
    record->ms = ms;
    TaskVoid task = record->root.task;
    canvas->startAnimation(&delayFrame, record);
    return task;
}

TaskVoid TaskVoid::idle()
{
    VM::CanvasHooks* canvas = VM::CanvasHooks::current();
    return canvas ? canvas->idleTask() : TaskVoid();
}

// --- private part ---

TaskVoid::Private::Private() : Context::Cleanup(nullptr)
{
}

TaskVoid::Private::~Private()
{
    // Extra frames newest first, the first frame, then the dependants last
    // first; the base unlinks the cleanup entry.
    while (!extraContinuations.empty()) {
        delete extraContinuations.back();
        extraContinuations.pop_back();
    }
    continuation.clear();
    releaseAll(dependants);
}

void TaskVoid::Private::run()
{
    rootsChanged();
    continuation.clear();
}

void TaskVoid::Private::appendValueTo(VM::ArrayVoid*)
{
}

uint64_t TaskVoid::Private::value(MemoryPool*)
{
    return 0;
}

void TaskVoid::Private::completeWith(const uint64_t*)
{
    complete();
}

void TaskVoid::Private::dependencyCompleted(Private*)
{
}

void TaskVoid::Private::release()
{
    if (refcount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void TaskVoid::Private::addDependant(Private* dependant)
{
    if (!dependant)
        return;
    dependant->retain();
    dependants.push_back(dependant);
}

void TaskVoid::Private::complete()
{
    // Held for the duration: a dependant or a resumed frame may drop the
    // last handle of this task.
    retain();
    rootsChanged();
    done = 1;
    std::vector<Private*> told = std::exchange(dependants, {});
    for (Private* dependant : told)
        dependant->dependencyCompleted(this);
    releaseAll(told);
    // The task keeps an empty continuation and leaves the context it was
    // registered in; the frames resume from the moved lists, so they may
    // await or complete this task again.
    VM::ContinuationObject first = std::move(continuation);
    setContext(nullptr);
    std::vector<ExtraContinuation*> extras = std::exchange(extraContinuations, {});
    first.resume();
    // A frame whose context is cleaned up meanwhile has been emptied by its
    // entry and is skipped.
    for (ExtraContinuation* extra : extras)
        extra->continuation.resume();
    while (!extras.empty()) {
        delete extras.back();
        extras.pop_back();
    }
    first.clear();
    release();
}

void TaskVoid::Private::await(const VM::ContinuationObject& frame)
{
    if (continuation.isEmpty()) {
        continuation = frame;
        setContext(contextOf(frame));
    } else {
        extraContinuations.push_back(new ExtraContinuation(this, frame));
    }
    rootsChanged();
}

bool TaskVoid::Private::mark(GC::Marker* marker)
{
    if (marking)
        return false;
    marking = 1;
    bool marked = continuation.mark(marker);
    for (ExtraContinuation* extra : extraContinuations)
        marked = extra->continuation.mark(marker) || marked;
    for (Private* dependant : dependants)
        marked = dependant->mark(marker) || marked;
    marking = 0;
    return marked;
}

TaskVoid::Private::ExtraContinuation::ExtraContinuation(Private* owner, const VM::ContinuationObject& continuation)
    : Context::Cleanup(contextOf(continuation)), owner(owner), continuation(continuation)
{
}

void TaskVoid::Private::ExtraContinuation::run()
{
    rootsChanged();
    continuation.clear();
}

// --- waiting on several tasks ---

void TaskVoid::WaitAll::dependencyCompleted(Private*)
{
    if (done)
        return;
    if (++completedCount < awaitedCount)
        return;
    complete();
}

void TaskVoid::WaitAny::dependencyCompleted(Private*)
{
    if (done)
        return;
    complete();
}

} // namespace Ruda

namespace Ruda::VM {

CanvasHooks* CanvasHooks::current()
{
    return g_canvas;
}

void CanvasHooks::install(CanvasHooks* hooks)
{
    g_canvas = hooks;
}

} // namespace Ruda::VM

namespace GC {

void MarkerRef<Ruda::TaskVoid>::mark(Marker* marker)
{
    if (Ruda::TaskVoid::Private* task = this->task.privatePart())
        task->mark(marker);
}

} // namespace GC
