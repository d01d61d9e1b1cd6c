#include "vm/interpreter/task_wait_condition.h"

#include "vm/handles/handle_ops.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"

#include <utility>

namespace Ruda {

namespace {

// The members' dispatchers: a call (operations 21 and 22) runs the member;
// the other operations have no meaning for them yet.
TaskWaitCondition* receiver(Object* object)
{
    return static_cast<TaskWaitCondition*>(Object::castTo(object, TaskWaitCondition::staticMetaObject()));
}

void* dispatchWait(uint32_t op, Object* object, const MemberReference*, void* argument)
{
    if (op != 21 && op != 22)
        return nullptr;
    auto* js = static_cast<VM::JSContext*>(argument);
    TaskWaitCondition* condition = receiver(object);
    if (!condition || !js || !js->result)
        return nullptr;
    VM::Runtime* runtime = js->runtime ? js->runtime : VM::Runtime::instance();
    *js->result = reinterpret_cast<uintptr_t>(runtime->pool.make<TaskVoid>(condition->wait()));
    return nullptr;
}

void* dispatchWake(uint32_t op, Object* object, const MemberReference*, void*)
{
    if (op != 21 && op != 22)
        return nullptr;
    if (TaskWaitCondition* condition = receiver(object))
        condition->wake();
    return nullptr;
}

} // namespace

bool TaskWaitCondition::Private::mark(GC::Marker* marker)
{
    if (TaskVoid::Private* held = task.privatePart())
        held->mark(marker);
    return true;
}

MetaObject* TaskWaitCondition::metaObject() const
{
    return staticMetaObject();
}

MetaObject* TaskWaitCondition::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m =
            MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Task.WaitCondition"));
        m->addMethod(KString::fromLiteral("wait"), HandleOps::registerDispatcher(&dispatchWait));
        m->addMethod(KString::fromLiteral("wake"), HandleOps::registerDispatcher(&dispatchWake));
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
    d->setContext(nullptr);
    TaskVoid task = d->task;
    task.complete();
}

void TaskWaitCondition::destroyCallback()
{
    Object::destroyCallback();
    wake();
    delete std::exchange(d, nullptr);
}

} // namespace Ruda
