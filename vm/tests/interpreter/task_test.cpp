#include "vm/handles/handle_ops.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/task.h"
#include "vm/interpreter/task_wait_condition.h"
#include "vm/interpreter/typed_task.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <memory>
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

// Combined tasks that are decided at once: all of nothing or of done tasks,
// any with one done task; any of nothing never completes.
TEST(Tasks, WaitAllAndWaitAnyDecidedAtOnce)
{
    const TaskVoid done = TaskVoid::completed();
    EXPECT_TRUE(TaskVoid::waitAll({}).isDone());
    EXPECT_TRUE(TaskVoid::waitAll({done, done}).isDone());
    TaskVoid pending;
    EXPECT_TRUE(TaskVoid::waitAny({pending, done}).isDone());
    EXPECT_TRUE(pending.privatePart()->dependants.empty());
    TaskVoid never = TaskVoid::waitAny({});
    EXPECT_FALSE(never.isDone());
    // A task waited on twice in one list counts twice.
    TaskVoid both = TaskVoid::waitAll({pending, pending});
    pending.complete();
    EXPECT_TRUE(both.isDone());
}

// Typed tasks through their register cells and the value type's task boxes:
// the default of a task-typed variable is a done task holding the default
// value; completion stores the value a cell holds (inline or behind its
// address) and the value comes back in register form.
TEST(Tasks, TypedTasksThroughCellsAndBoxes)
{
    using namespace Ruda::VM;
    Runtime* runtime = Runtime::instance();
    JSContext js(runtime);
    MemoryPool::Mark mark = runtime->pool.mark();

    Ruda::Task<int32_t> number;
    const uint64_t seven = 7;
    number.privatePart()->completeWith(&seven);
    EXPECT_TRUE(number.isDone());
    EXPECT_EQ(number.value(), 7);
    EXPECT_EQ(number.privatePart()->value(&runtime->pool), 7u);

    Ruda::Task<KString> text;
    const KString hello("hello");
    const uint64_t address = reinterpret_cast<uintptr_t>(&hello);
    text.privatePart()->completeWith(&address);
    EXPECT_EQ(text.value(), hello);
    const auto* copy = reinterpret_cast<const KString*>(text.privatePart()->value(&runtime->pool));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &text.value());
    EXPECT_EQ(*copy, hello);

    for (uint32_t id : {0u, 2u, 5u, 6u, 11u, 19u}) {
        SCOPED_TRACE(id);
        const TypeDescriptor& type = TypeDescriptor::at(id);
        ASSERT_NE(type.newOp[2], TypeDescriptor::NoOperator);
        uint64_t pooled = 0;
        IntrinsicOperators::nullary()[type.newOp[2]].function(&js, &pooled);
        const auto* made = reinterpret_cast<const TaskVoid*>(pooled);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->isDone());
        alignas(TaskVoid) unsigned char storage[sizeof(TaskVoid)];
        uint64_t cell = reinterpret_cast<uintptr_t>(storage);
        IntrinsicOperators::nullary()[type.initOp[2]].function(nullptr, &cell);
        auto* inPlace = reinterpret_cast<TaskVoid*>(storage);
        EXPECT_TRUE(inPlace->isDone());
        if (id == 6) {
            EXPECT_TRUE(reinterpret_cast<const KString*>(inPlace->privatePart()->value(&runtime->pool))->isEmpty());
        }
        // Task values assign by reference and compare by identity.
        const TypeDescriptor& task = TypeDescriptor::at(11);
        uint64_t result = 0;
        IntrinsicOperators::binary()[task.equalOp].function(&js, &result, &cell, &pooled);
        EXPECT_EQ(result, 0u);
        IntrinsicOperators::unary()[task.assignOp[0]].function(&js, &cell, &pooled);
        IntrinsicOperators::binary()[task.equalOp].function(&js, &result, &cell, &pooled);
        EXPECT_EQ(result, 1u);
        IntrinsicOperators::nullary()[task.destroyOp[0]].function(nullptr, &cell);
    }
    runtime->pool.rewindTo(mark);
}

// An awaiting frame keeps its object's context alive for as long as the
// task is reachable: through a collector root holding the task, the context
// survives collections; once nothing holds the task, it goes, and the frame
// is dropped.
TEST(Tasks, AwaitedTaskMarksTheFrameContext)
{
    struct Plain : Object { };
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(Plain), 0, 0, [](void* at) -> Object* { return new (at) Plain; });
    static const uint8_t nowhere[8] = {};
    auto root = std::make_unique<GC::MarkerRef<TaskVoid>>();
    root->task.privatePart()->await(Ruda::VM::ContinuationObject(context->rootObject(), nullptr, nullptr, nowhere));
    TaskVoid task = root->task;
    GC::requestCollection();
    GC::collect();
    EXPECT_FALSE(task.privatePart()->continuation.isEmpty());
    EXPECT_EQ(task.privatePart()->context(), context);
    root.reset();
    GC::requestCollection();
    GC::collect();
    EXPECT_TRUE(task.privatePart()->continuation.isEmpty());
}

// A wait condition: a wake with nobody waiting does nothing; those who wait
// before a wake share one task, which the wake completes; the next wait gets
// a new one; the object going wakes whoever still waits.
TEST(Tasks, WaitCondition)
{
    using Ruda::TaskWaitCondition;
    Context* context = Context::createNative(nullptr, nullptr, sizeof(TaskWaitCondition), 0, 0,
        [](void* at) -> Object* { return new (at) TaskWaitCondition; });
    auto* condition = static_cast<TaskWaitCondition*>(context->rootObject());
    EXPECT_EQ(condition->metaObject()->name(), KString("Task.WaitCondition"));
    condition->wake();
    EXPECT_EQ(condition->d, nullptr);

    // "wait" through its member's dispatcher, as a script call makes it.
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
    const MemoryPool::Mark mark = runtime->pool.mark();
    Ruda::VM::JSContext js(runtime);
    uint64_t result = 0;
    js.result = &result;
    const MetaObject::PropertyData* wait = condition->metaObject()->findProperty(KString("wait"));
    ASSERT_NE(wait, nullptr);
    HandleOps::dispatcher(wait->handleOps)(22, condition, nullptr, &js);
    ASSERT_NE(result, 0u);
    TaskVoid first = *reinterpret_cast<TaskVoid*>(result);
    runtime->pool.rewindTo(mark);
    EXPECT_FALSE(first.isDone());
    EXPECT_EQ(condition->wait(), first);

    condition->wake();
    EXPECT_TRUE(first.isDone());
    TaskVoid second = condition->wait();
    EXPECT_NE(second, first);
    EXPECT_FALSE(second.isDone());
    GC::requestCollection();
    GC::collect();
    EXPECT_TRUE(second.isDone());
}

// The members of a wait condition answer the member comparisons and the read
// (a function value bound to the condition), as native methods do.
TEST(Tasks, WaitConditionMembersCompareAndRead)
{
    using Ruda::TaskWaitCondition;
    Context* context = Context::createNative(nullptr, nullptr, sizeof(TaskWaitCondition), 0, 0,
        [](void* at) -> Object* { return new (at) TaskWaitCondition; });
    auto* condition = static_cast<TaskWaitCondition*>(context->rootObject());
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
    for (const char* name : {"wait", "wake"}) {
        SCOPED_TRACE(name);
        const MetaObject::PropertyData* member = condition->metaObject()->findProperty(KString(name));
        ASSERT_NE(member, nullptr);
        const MemberReference reference{member->offset, member->handleOps, 0};
        const MemberReference other{member->offset + 8, member->handleOps, 0};
        HandleOps::Dispatcher dispatch = HandleOps::dispatcher(member->handleOps);

        HandleOps::MemberArgs same{condition, &reference};
        EXPECT_EQ(dispatch(HandleOps::SameMember, condition, &reference, &same), condition);
        HandleOps::MemberArgs differs{condition, &other};
        EXPECT_EQ(dispatch(HandleOps::SameMember, condition, &reference, &differs), nullptr);
        HandleOps::ClassMemberArgs ofClass{TaskWaitCondition::staticMetaObject(), &reference};
        EXPECT_EQ(dispatch(HandleOps::SameMemberOfClass, condition, &reference, &ofClass), condition);
        HandleOps::ClassMemberArgs otherMember{TaskWaitCondition::staticMetaObject(), &other};
        EXPECT_EQ(dispatch(HandleOps::SameMemberOfClass, condition, &reference, &otherMember), nullptr);

        const MemoryPool::Mark mark = runtime->pool.mark();
        Ruda::VM::JSContext js(runtime);
        uint64_t slot = 0;
        HandleOps::ReadTrackedArgs read{&slot, &js};
        dispatch(HandleOps::ReadTracked, condition, &reference, &read);
        EXPECT_NE(slot, 0u);
        runtime->pool.rewindTo(mark);
        // Operations a method has no meaning for answer null.
        EXPECT_EQ(dispatch(HandleOps::CellAddress, condition, &reference, nullptr), nullptr);
    }
}

} // namespace
