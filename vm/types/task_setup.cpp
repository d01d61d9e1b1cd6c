#include "vm/types/task_setup.h"

#include "core/color/color.h"
#include "core/eventloop/opaque_id.h"
#include "core/fs/kurl.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/string/kstring.h"
#include "core/time/kdatetime.h"
#include "vm/interpreter/continuation_object.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/typed_task.h"
#include "vm/object/gc.h"
#include "vm/types/type_descriptor.h"

#include <new>

namespace Ruda::VM {

namespace {

template <class T>
T* at(uint64_t word)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

MemoryPool& poolOf(JSContext* js)
{
    return (js && js->runtime ? js->runtime : Runtime::instance())->pool;
}

// The default of a task-typed variable: a task already done, holding the
// type's default value. V is void for the task without value.
template <class V>
TaskVoid doneTask()
{
    if constexpr (std::is_void_v<V>)
        return TaskVoid::completed();
    else
        return Task<V>::completed();
}

template <class V>
struct TaskBox {
    static void newPooledTask(JSContext* js, uint64_t* out)
    {
        *out = reinterpret_cast<uintptr_t>(poolOf(js).make<TaskVoid>(doneTask<V>()));
    }
    static void initTaskCell(JSContext*, uint64_t* out) { new (at<void>(*out)) TaskVoid(doneTask<V>()); }

    static void setUp(TypeDescriptor* self)
    {
        self->newOp[2] = IntrinsicOperators::appendNullary({0, "Task", &newPooledTask});
        self->initOp[2] = IntrinsicOperators::appendNullary({0, "Task", &initTaskCell});
    }
};

// The value boxes of Task values (a handle of any task type) and of
// continuations.
void newPooledTaskValue(JSContext* js, uint64_t* out)
{
    *out = reinterpret_cast<uintptr_t>(poolOf(js).make<TaskVoid>(TaskVoid::completed()));
}
void initTaskValueCell(JSContext*, uint64_t* out)
{
    new (at<void>(*out)) TaskVoid(TaskVoid::completed());
}
void destroyTaskValueCell(JSContext*, uint64_t* out)
{
    at<TaskVoid>(*out)->~TaskVoid();
}
void assignTaskValue(JSContext*, uint64_t* out, const uint64_t* a)
{
    // A null address is a done task.
    if (const TaskVoid* value = at<TaskVoid>(*a))
        *at<TaskVoid>(*out) = *value;
    else
        *at<TaskVoid>(*out) = TaskVoid::completed();
}
void sameTask(JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b)
{
    const TaskVoid* x = at<TaskVoid>(*a);
    const TaskVoid* y = at<TaskVoid>(*b);
    *out = (x ? x->privatePart() : nullptr) == (y ? y->privatePart() : nullptr) ? 1 : 0;
}
void otherTask(JSContext* js, uint64_t* out, const uint64_t* a, const uint64_t* b)
{
    sameTask(js, out, a, b);
    *out = !*out;
}

// Collector marking of task and continuation slots.
bool markTaskSlot(GC::Marker* marker, void* slot)
{
    TaskVoid::Private* task = static_cast<TaskVoid*>(slot)->privatePart();
    return task && task->mark(marker);
}
bool markContinuationSlot(GC::Marker* marker, void* slot)
{
    return static_cast<ContinuationObject*>(slot)->mark(marker);
}

void newPooledContinuation(JSContext* js, uint64_t* out)
{
    *out = reinterpret_cast<uintptr_t>(poolOf(js).make<ContinuationObject>());
}
void initContinuationCell(JSContext*, uint64_t* out)
{
    new (at<void>(*out)) ContinuationObject();
}
void destroyContinuationCell(JSContext*, uint64_t* out)
{
    at<ContinuationObject>(*out)->~ContinuationObject();
}
void assignContinuation(JSContext*, uint64_t* out, const uint64_t* a)
{
    if (const ContinuationObject* value = at<ContinuationObject>(*a))
        *at<ContinuationObject>(*out) = *value;
    else
        at<ContinuationObject>(*out)->clear();
}

} // namespace

void setUpTaskBoxes(TypeDescriptor* self)
{
    switch (self->id) {
    case 0:
        TaskBox<void>::setUp(self);
        break;
    case 1:
        TaskBox<bool>::setUp(self);
        break;
    case 2:
        TaskBox<int32_t>::setUp(self);
        break;
    case 3:
        TaskBox<uint32_t>::setUp(self);
        break;
    case 4:
        TaskBox<float>::setUp(self);
        break;
    case 5:
        TaskBox<double>::setUp(self);
        break;
    case 6:
        TaskBox<KString>::setUp(self);
        break;
    case 7:
        TaskBox<KUrl>::setUp(self);
        break;
    case 8:
        TaskBox<Object*>::setUp(self);
        break;
    case 11:
        TaskBox<TaskVoid>::setUp(self);
        self->newOp[0] = IntrinsicOperators::appendNullary({0, "Ruda::TaskVoid", &newPooledTaskValue});
        self->initOp[0] = IntrinsicOperators::appendNullary({0, "Ruda::TaskVoid", &initTaskValueCell});
        self->destroyOp[0] = IntrinsicOperators::appendNullary({0, "Ruda::TaskVoid", &destroyTaskValueCell});
        self->assignOp[0] = IntrinsicOperators::appendUnary({0, "=", &assignTaskValue});
        self->equalOp = IntrinsicOperators::appendBinary({0, "==", &sameTask});
        self->notEqualOp = IntrinsicOperators::appendBinary({0, "!=", &otherTask});
        self->markOp = GC::registerMarkFunction({11, &markTaskSlot});
        break;
    case 12:
        TaskBox<ContinuationObject>::setUp(self);
        self->newOp[0] = IntrinsicOperators::appendNullary({0, "Ruda::VM::ContinuationObject", &newPooledContinuation});
        self->initOp[0] = IntrinsicOperators::appendNullary({0, "Ruda::VM::ContinuationObject", &initContinuationCell});
        self->destroyOp[0] =
            IntrinsicOperators::appendNullary({0, "Ruda::VM::ContinuationObject", &destroyContinuationCell});
        self->assignOp[0] = IntrinsicOperators::appendUnary({0, "=", &assignContinuation});
        self->markOp = GC::registerMarkFunction({12, &markContinuationSlot});
        break;
    case 15:
        TaskBox<DebuggerVariant>::setUp(self);
        break;
    case 16:
        TaskBox<KDateTime>::setUp(self);
        break;
    case 17:
        TaskBox<KDateTime::Date>::setUp(self);
        break;
    case 18:
        TaskBox<KDateTime::TimeZone>::setUp(self);
        break;
    case 19:
        TaskBox<JsonValue>::setUp(self);
        break;
    case 23:
        TaskBox<Color>::setUp(self);
        break;
    case 24:
        TaskBox<_Vector2<float>>::setUp(self);
        break;
    case 25:
        TaskBox<KRect>::setUp(self);
        break;
    case 28:
        TaskBox<Range>::setUp(self);
        break;
    case 29:
        TaskBox<OpaqueId>::setUp(self);
        break;
    default:
        break;
    }
}

} // namespace Ruda::VM
