/*
 * Lets script frames sleep on an object until it is woken: the native members "wait" and "wake"
 * cast their receiver and forward to the C++ methods. Waits made while a task is pending share it;
 * wake completes it, which resumes the awaiting frames, and the next wait starts a fresh one.
 */
#include "vm/interpreter/task_wait_condition.h"

#include "vm/handles/handle_ops.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/register_types.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_support.h"

#include <utility>

namespace Ruda {

namespace {

TaskWaitCondition* receiver(Object* object)
{
    return static_cast<TaskWaitCondition*>(Object::castTo(object, TaskWaitCondition::staticMetaObject()));
}

void callWait(Object* object, VM::JSContext* js)
{
    TaskWaitCondition* condition = receiver(object);
    // Without a result cell the wait is not begun at all, so no task or private part is made.
    if (!condition || !js || !js->result)
        return;
    // The result cell receives the address of a pool-held handle, the register form of a task.
    VM::Runtime* runtime = js->runtime ? js->runtime : VM::Runtime::instance();
    *js->result = reinterpret_cast<uintptr_t>(runtime->pool.make<TaskVoid>(condition->wait()));
}

void callWake(Object* object, VM::JSContext*)
{
    if (TaskWaitCondition* condition = receiver(object))
        condition->wake();
}

// The members' dispatchers, those of native methods: a call runs the member,
// the member comparisons and the read (a bound function value) are answered.
void* dispatchWait(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    return nativeMethodDispatch(op, object, reference, argument, &callWait);
}

void* dispatchWake(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    return nativeMethodDispatch(op, object, reference, argument, &callWake);
}

// A method's dispatcher: a read binds it to its object, a function value.
uint32_t methodDispatcher(HandleOps::Dispatcher dispatch)
{
    return HandleOps::registerDispatcher(dispatch, idOf(ValueType::Closure));
}

} // namespace

bool TaskWaitCondition::Private::mark(GC::Marker* marker)
{
    if (TaskVoid::Private* held = task.privatePart())
        held->mark(marker);
    return true;
}

MetaObject* TaskWaitCondition::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* TaskWaitCondition::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m =
            MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Task.WaitCondition"));
        MetaObject::PropertyData* wait = m->addMethod(KString::fromLiteral("wait"), methodDispatcher(&dispatchWait));
        // "wait" answers a Task without a value, so that scripts can await it.
        reinterpret_cast<MetaObject::MethodData*>(wait->typeWord)->returnType =
            reinterpret_cast<const void*>(static_cast<uintptr_t>(VM::Stdlib::taskVoidType()));
        m->addMethod(KString::fromLiteral("wake"), methodDispatcher(&dispatchWake));
        return m;
    }();
    return meta;
}

TaskVoid TaskWaitCondition::wait()
{
    if (!d) {
        d = new Private(context());
        registerDestroyCallback();
    }
    // A new private part starts with a completed task, so the first wait passes here too. The
    // calls wait, wait, wake, wait return tasks A, A and B.
    if (d->task.isDone()) {
        d->setContext(context());
        d->task = TaskVoid();
    }
    return d->task;
}

void TaskWaitCondition::wake()
{
    if (!d || d->task.isDone())
        return;
    // Must precede complete(): a resumed frame may call wait() at once, which registers the mark
    // again for its new task, and unregistering afterwards would leave that task unmarked.
    d->setContext(nullptr);
    TaskVoid task = d->task;
    task.complete();
}

void TaskWaitCondition::destroyCallback()
{
    Object::destroyCallback();
    // Needs d, so it runs before the delete. If nobody ever waited, d is null and both steps do
    // nothing.
    wake();
    delete std::exchange(d, nullptr);
}

} // namespace Ruda
