#include "vm/types/task_setup.h"

#include "vm/containers/container_types.h"
#include "vm/interpreter/continuation_object.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/typed_task.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/cell_words.h"
#include "vm/types/type_descriptor.h"

#include <new>
#include <type_traits>

namespace Ruda::VM {

namespace {

// A Url task reads and writes its value as the KString a KUrl holds.
static_assert(sizeof(KUrl) == sizeof(KString) && std::is_standard_layout_v<KUrl>);

using CellWords::at;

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
        self->newOp[2] = IntrinsicOperators::appendNullary({0, "Task", &newPooledTask}, NullaryRole::Makes);
        self->initOp[2] = IntrinsicOperators::appendNullary({0, "Task", &initTaskCell}, NullaryRole::SetsUp);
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
    TaskVoid* target = at<TaskVoid>(*out);
    if (!target)
        return; // no value to assign into
    // A null address is a done task.
    if (const TaskVoid* value = at<TaskVoid>(*a))
        *target = *value;
    else
        *target = TaskVoid::completed();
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
    ContinuationObject* target = at<ContinuationObject>(*out);
    if (!target)
        return; // no value to assign into
    if (const ContinuationObject* value = at<ContinuationObject>(*a))
        *target = *value;
    else
        target->clear();
}

// Two continuations are equal when they resume the same frame: all four words agree.
bool sameFrame(const uint64_t* a, const uint64_t* b)
{
    static const ContinuationObject empty;
    const ContinuationObject* x = at<ContinuationObject>(*a);
    const ContinuationObject* y = at<ContinuationObject>(*b);
    x = x ? x : &empty;
    y = y ? y : &empty;
    return x->self == y->self && x->frameScope == y->frameScope && x->savedRegisters == y->savedRegisters &&
        x->resumePosition == y->resumePosition;
}
void sameContinuation(JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b)
{
    *out = sameFrame(a, b) ? 1 : 0;
}
void otherContinuation(JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b)
{
    *out = sameFrame(a, b) ? 0 : 1;
}

// The continuation members: "cont" resumes the receiver (a copy of it, so the
// frame may reassign the variable it came from); the call of the type itself
// makes an empty continuation.
void continuationCont(JSContext* call)
{
    if (const auto* receiver = reinterpret_cast<const ContinuationObject*>(call->self)) {
        const ContinuationObject frame = *receiver;
        frame.resume();
    }
}
void continuationMake(JSContext* call)
{
    if (call->result)
        newPooledContinuation(call, call->result);
}
constexpr NativeSignatureEntry NoResult[] = {{0, 0}, {0, 0}};
constexpr NativeSignatureEntry ContinuationResult[] = {{Stdlib::typeWord(idOf(ValueType::Continuation)), 0}, {0, 0}};

void registerContinuationMembers()
{
    NativeMember cont;
    cont.receiverType = idOf(ValueType::Continuation);
    cont.owner = StdlibOwner::TypeMembers;
    cont.name = "cont";
    cont.signature = NoResult;
    cont.implementation = &continuationCont;
    nativeMemberTable().append(cont);
    NativeMember make;
    make.owner = StdlibOwner::TypeMembers;
    make.staticOwnerType = idOf(ValueType::Continuation);
    make.flags = NativeMember::Const;
    make.signature = ContinuationResult;
    make.implementation = &continuationMake;
    nativeMemberTable().append(make);
}

} // namespace

void setUpTaskBoxes(TypeDescriptor* self)
{
    // The task types are those of the containers' element types; Url tasks
    // are String's, as Url arrays are (a KUrl is its text).
#define KIVO_TASK_BOX(Type, T, label)                                                                                  \
    case ValueType::Type:                                                                                              \
        TaskBox<T>::setUp(self);                                                                                       \
        break;
    switch (self->type()) {
    case ValueType::Undefined:
        TaskBox<void>::setUp(self);
        break;
    case ValueType::Url:
        TaskBox<KString>::setUp(self);
        break;
        KIVO_CONTAINER_VALUE_TYPES(KIVO_TASK_BOX)
    default:
        break;
    }
#undef KIVO_TASK_BOX
    if (self->type() == ValueType::Task) {
        self->newOp[0] =
            IntrinsicOperators::appendNullary({0, "Ruda::TaskVoid", &newPooledTaskValue}, NullaryRole::Makes);
        self->initOp[0] =
            IntrinsicOperators::appendNullary({0, "Ruda::TaskVoid", &initTaskValueCell}, NullaryRole::SetsUp);
        self->destroyOp[0] =
            IntrinsicOperators::appendNullary({0, "Ruda::TaskVoid", &destroyTaskValueCell}, NullaryRole::TearsDown);
        self->assignOp[0] = IntrinsicOperators::appendUnary({0, "=", &assignTaskValue});
        self->equalOp = IntrinsicOperators::appendBinary({0, "==", &sameTask});
        self->notEqualOp = IntrinsicOperators::appendBinary({0, "!=", &otherTask});
    } else if (self->type() == ValueType::Continuation) {
        self->newOp[0] = IntrinsicOperators::appendNullary(
            {0, "Ruda::VM::ContinuationObject", &newPooledContinuation}, NullaryRole::Makes);
        self->initOp[0] = IntrinsicOperators::appendNullary(
            {0, "Ruda::VM::ContinuationObject", &initContinuationCell}, NullaryRole::SetsUp);
        self->destroyOp[0] = IntrinsicOperators::appendNullary(
            {0, "Ruda::VM::ContinuationObject", &destroyContinuationCell}, NullaryRole::TearsDown);
        self->assignOp[0] = IntrinsicOperators::appendUnary({0, "=", &assignContinuation});
        self->equalOp = IntrinsicOperators::appendBinary({0, "==", &sameContinuation});
        self->notEqualOp = IntrinsicOperators::appendBinary({0, "!=", &otherContinuation});
        registerContinuationMembers();
    }
}

} // namespace Ruda::VM
