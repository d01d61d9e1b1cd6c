#include "vm/interpreter/task.h"

#include "vm/object/gc.h"

#include <utility>

namespace Ruda {

namespace {
// Tasks hold garbage-collected references through their awaiting frames, so
// a change of what they hold asks the collector to look again.
void rootsChanged()
{
    GC::Detail::rootRequested();
}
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

// --- private part ---

TaskVoid::Private::Private() : Context::Cleanup(nullptr)
{
}

TaskVoid::Private::~Private()
{
    // Dependants last first; the base unlinks the cleanup entry.
    while (!dependants.empty()) {
        Private* dependant = dependants.back();
        dependants.pop_back();
        dependant->release();
    }
}

void TaskVoid::Private::run()
{
    rootsChanged();
    for (void*& word : continuation)
        word = nullptr;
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
    // Held for the duration: a dependant may drop the last handle of this task.
    retain();
    done = 1;
    std::vector<Private*> told = std::exchange(dependants, {});
    for (Private* dependant : told)
        dependant->dependencyCompleted(this);
    while (!told.empty()) {
        Private* dependant = told.back();
        told.pop_back();
        dependant->release();
    }
    // The task keeps an empty continuation (as its cleanup leaves it) and
    // leaves the context it was registered in; resuming the awaiting frame
    // joins with continuations.
    Private::run();
    setContext(nullptr);
    release();
}

} // namespace Ruda
