#include "vm/interpreter/task.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

using Ruda::TaskVoid;

// A task that waits on others and records when it is told.
struct Waiter final : TaskVoid::Private {
    std::vector<int>* log = nullptr;
    int id = 0;
    bool sawDone = false;
    TaskVoid* dropOnCompletion = nullptr;
    void (*onCompleted)(Waiter* self) = nullptr;
    TaskVoid requested;

    void dependencyCompleted(Private* completed) override
    {
        if (log)
            log->push_back(id);
        sawDone = completed->done;
        if (dropOnCompletion)
            *dropOnCompletion = TaskVoid::completed();
        if (onCompleted)
            onCompleted(this);
    }
};

TEST(Tasks, HandlesCountTheirPrivatePart)
{
    TaskVoid task;
    EXPECT_FALSE(task.isDone());
    EXPECT_EQ(task.privatePart()->refcount.load(), 1);
    {
        TaskVoid copy = task;
        TaskVoid assigned;
        assigned = copy;
        EXPECT_EQ(task.privatePart()->refcount.load(), 3);
        EXPECT_EQ(assigned, task);
        TaskVoid moved = std::move(copy);
        EXPECT_EQ(task.privatePart()->refcount.load(), 3);
    }
    EXPECT_EQ(task.privatePart()->refcount.load(), 1);
    EXPECT_TRUE(TaskVoid::completed().isDone());
    EXPECT_NE(TaskVoid(), TaskVoid());
}

// Dependants are told in the order they were added, see the task done, and
// are released; a second completion tells nobody again.
TEST(Tasks, CompletionTellsDependantsInOrderOnce)
{
    std::vector<int> log;
    Waiter* waiters[3];
    TaskVoid task;
    for (int i = 0; i < 3; ++i) {
        waiters[i] = new Waiter;
        waiters[i]->log = &log;
        waiters[i]->id = i;
        task.privatePart()->addDependant(waiters[i]);
        EXPECT_EQ(waiters[i]->refcount.load(), 2);
    }
    task.complete();
    EXPECT_TRUE(task.isDone());
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(task.privatePart()->dependants.empty());
    task.complete();
    EXPECT_EQ(log.size(), 3u);
    for (Waiter* waiter : waiters) {
        EXPECT_TRUE(waiter->sawDone);
        EXPECT_EQ(waiter->refcount.load(), 1);
        waiter->release();
    }
}

// A dependant that drops the last handle of the task while being told: the
// completion still ends on a live task.
TEST(Tasks, DependantDroppingTheLastHandleDuringCompletion)
{
    auto* holder = new TaskVoid;
    TaskVoid::Private* task = holder->privatePart();
    auto* waiter = new Waiter;
    waiter->dropOnCompletion = holder;
    task->addDependant(waiter);
    task->complete();
    EXPECT_TRUE(holder->isDone()); // the replacement, already done
    EXPECT_NE(holder->privatePart(), task);
    delete holder;
    waiter->release();
}

// The cleanup entry registered in a context survives the context: the
// context's destruction only empties the task's continuation.
TEST(Tasks, ContextCleanupLeavesTheTaskUsable)
{
    struct Plain : Object { };
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(Plain), 0, 0, [](void* at) -> Object* { return new (at) Plain; });
    TaskVoid task;
    // A frame of the context's object awaits the task (it is never run: the
    // position only has to be set).
    static const uint8_t nowhere[8] = {};
    task.privatePart()->await(Ruda::VM::ContinuationObject(context->rootObject(), nullptr, nullptr, nowhere));
    EXPECT_EQ(task.privatePart()->context(), context);
    GC::requestCollection();
    GC::collect();
    EXPECT_TRUE(task.privatePart()->continuation.isEmpty());
    EXPECT_FALSE(task.privatePart()->link.isLinked());
    task.complete();
    EXPECT_TRUE(task.isDone());
}

// The polish task: one shared task until the end of the next flush, after
// the late callbacks; then a new one.
TEST(Tasks, PolishTaskCompletesAtTheEndOfTheNextFlush)
{
    Object::flushPolish();
    TaskVoid first = Object::polishTask();
    TaskVoid again = Object::polishTask();
    EXPECT_EQ(first, again);
    EXPECT_FALSE(first.isDone());

    static TaskVoid* watched;
    static bool doneInLateCallback;
    watched = &first;
    doneInLateCallback = true;
    Context::addPendingCallback([] { doneInLateCallback = watched->isDone(); }, 1);
    Object::flushPolish();
    EXPECT_FALSE(doneInLateCallback);
    EXPECT_TRUE(first.isDone());

    TaskVoid second = Object::polishTask();
    EXPECT_NE(second, first);
    EXPECT_FALSE(second.isDone());
    Object::flushPolish();
    EXPECT_TRUE(second.isDone());
    // A flush without a request makes no task.
    Object::flushPolish();
    EXPECT_EQ(second.privatePart()->refcount.load(), 1);
}

// What the completion of the polish task sets off asks for the next flush's
// task, not for the one completing; a task nobody holds any more is freed.
TEST(Tasks, PolishTaskRequestedDuringItsCompletionIsANewOne)
{
    Object::flushPolish();
    auto* waiter = new Waiter;
    waiter->onCompleted = [](Waiter* self) { self->requested = Object::polishTask(); };
    TaskVoid first = Object::polishTask();
    first.privatePart()->addDependant(waiter);
    Object::flushPolish();
    EXPECT_TRUE(first.isDone());
    EXPECT_NE(waiter->requested, first);
    EXPECT_FALSE(waiter->requested.isDone());
    Object::flushPolish();
    EXPECT_TRUE(waiter->requested.isDone());
    waiter->release();

    Object::polishTask();
    Object::flushPolish();
}

} // namespace
