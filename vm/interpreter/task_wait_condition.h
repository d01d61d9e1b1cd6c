#pragma once

#include "vm/interpreter/task.h"
#include "vm/object/context.h"
#include "vm/object/object.h"

class MetaObject;

namespace Ruda {

// "Task.WaitCondition": frames wait on it until somebody wakes it. All that
// wait while it is asleep share one task, which "wake" completes.
class TaskWaitCondition : public Object {
public:
    class Private;

    TaskWaitCondition() = default;
    MetaObject* classMetaObject() const override;
    // The object goes: whoever waits is woken, then the private part goes.
    void destroyCallback() override;

    // The class (its members "wait" and "wake"), registered on first use.
    static MetaObject* staticMetaObject();

    // The task that the next wake completes (a new one when the last was
    // completed); the first call creates the private part.
    TaskVoid wait();
    // Completes the pending task, if any; nothing when nobody waits.
    void wake();

    Private* d = nullptr;
};

// Keeps the task marked while the object's context is.
class TaskWaitCondition::Private final : public Context::Mark {
public:
    explicit Private(Context* context) : Context::Mark(context), task(TaskVoid::completed()) { }
    bool mark(GC::Marker* marker) override;

    TaskVoid task;
};

} // namespace Ruda
