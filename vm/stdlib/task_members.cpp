// The static members of Task that build tasks, the Task member
// $resetPending and the Task properties; the Autotest namespace.

#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/task.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_words.h"
#include "vm/stdlib/stdlib_support.h"

#include <vector>

namespace Ruda::VM::Stdlib {

namespace {

// The cell carries the address of a TaskVoid, so the result borrows that object and copies
// nothing. A zero cell gives null, which callers test before use.
const TaskVoid* taskIn(uint64_t cell)
{
    return reinterpret_cast<const TaskVoid*>(uintptr_t(cell));
}

void returnTask(JSContext* call, const TaskVoid& task)
{
    // The task is already built when this test runs, so a call whose result is unused still
    // evaluates waitAny or delay and skips just the pooling.
    if (call->result)
        JSContext::newPooledValue(call->result, task, call);
}

// Copies the tasks in argument order, so the list does not depend on the cells afterwards. A call
// without arguments gives an empty list.
std::vector<TaskVoid> taskArguments(const JSContext* call)
{
    std::vector<TaskVoid> tasks;
    for (uint32_t i = 0; i < call->argumentCount; ++i) {
        // A null task stands for one that is already done.
        const TaskVoid* task = taskIn(call->arguments[i]);
        tasks.push_back(task ? *task : TaskVoid::completed());
    }
    return tasks;
}

void waitAnyMember(JSContext* call)
{
    returnTask(call, TaskVoid::waitAny(taskArguments(call)));
}

void waitAllMember(JSContext* call)
{
    returnTask(call, TaskVoid::waitAll(taskArguments(call)));
}

void delayMember(JSContext* call)
{
    returnTask(call, TaskVoid::delay(intAt(call, 0)));
}

void idleMember(JSContext* call)
{
    returnTask(call, TaskVoid::idle());
}

void polishMember(JSContext* call)
{
    returnTask(call, Object::polishTask());
}

void paintMember(JSContext* call)
{
    CanvasHooks* canvas = CanvasHooks::current();
    // With no current canvas the result is a default-constructed TaskVoid, not the completed() one
    // that stands in for null arguments above.
    returnTask(call, canvas ? canvas->paintTask(call) : TaskVoid());
}

void resetPendingMember(JSContext* call)
{
    // Here self is the task's own address, while the property accessors below receive the address
    // of a cell that holds it; hence no taskIn. A null self does nothing.
    if (const TaskVoid* task = reinterpret_cast<const TaskVoid*>(call->self))
        TaskVoid::resetPending(*task);
}

uint64_t isReadyGetter(JSContext*, uint64_t* receiver)
{
    const TaskVoid* task = receiver ? taskIn(*receiver) : nullptr;
    // A null task reads as not ready, the opposite of taskArguments, where null counts as done.
    return task && task->isDone() ? 1 : 0;
}

uint64_t valueGetter(JSContext* call, uint64_t* receiver)
{
    const TaskVoid* task = receiver ? taskIn(*receiver) : nullptr;
    return task ? task->privatePart()->value(&call->runtime->pool) : 0;
}

void valueSetter(JSContext*, uint64_t* receiver, const uint64_t* value)
{
    const TaskVoid* task = receiver ? taskIn(*receiver) : nullptr;
    if (task && value)
        task->privatePart()->completeWith(value);
}

bool isDeadMember(JSContext* call)
{
    const Object* object =
        call->argumentCount ? reinterpret_cast<const Object*>(uintptr_t(call->arguments[0])) : nullptr;
    // No argument or a null object answers false; it takes an object whose context is dying to
    // answer true.
    return object && object->context()->isDying();
}

void addStatic(
    std::string_view name, std::initializer_list<NativeSignatureEntry> types, void (*implementation)(JSContext*))
{
    NativeMember record;
    record.staticOwnerType = TaskType;
    appendTypeMember(record, name, NativeMember::Const, types, implementation);
}

} // namespace

void registerAutotestMembers()
{
    NativeMember record;
    record.owner = StdlibOwner::Autotest;
    record.name = "isDead";
    record.flags = NativeMember::Const;
    record.signature =
        signature({{typeWord(BoolType), 0}, {NativeMembers::objectTypeWordOf(Object::staticMetaObject()), 0}});
    record.implementation = [](JSContext* call) { returnBool(call, isDeadMember(call)); };
    nativeMemberTable().append(record);
}

void registerTaskMembers()
{
    using namespace Argument;
    const uint64_t result = taskVoidType();
    // The first signature entry is the result and the others are parameters: delay gives a task
    // and takes an Int, idle takes nothing. Rest marks the repeatable last parameter, whose values
    // taskArguments collects.
    addStatic("waitAny", {{result, 0}, {result, 0}, {result, Rest}}, waitAnyMember);
    addStatic("waitAll", {{result, 0}, {result, 0}, {result, Rest}}, waitAllMember);
    addStatic("delay", {{result, 0}, {typeWord(IntType), 0}}, delayMember);
    addStatic("idle", {{result, 0}}, idleMember);
    addStatic("polish", {{result, 0}}, polishMember);
    addStatic("paint", {{result, 0}}, paintMember);

    NativeMember reset;
    reset.receiverKind = TaskKind;
    appendTypeMember(reset, "$resetPending", NativeMember::Const | NativeMember::Hidden, {{0, 0}}, resetPendingMember);
}

void registerTaskProperties()
{
    // One record serves all three appends, so each block must overwrite what it does not want to
    // inherit: owner and receiverKind carry through, and the typeWord of 0 set for value also
    // serves $value.
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverKind = TaskKind;

    record.name = "isReady";
    record.typeWord = typeWord(BoolType);
    record.getter = isReadyGetter;
    propertyTable().append(record);

    record.name = "value";
    record.flags = NativeProperty::ReceiverResultType;
    record.typeWord = 0;
    record.getter = valueGetter;
    propertyTable().append(record);

    record.name = "$value";
    record.flags = NativeProperty::ReceiverResultType | NativeProperty::Hidden;
    // Cleared because valueGetter is still in the record; $value can only be written.
    record.getter = nullptr;
    record.setter = valueSetter;
    propertyTable().append(record);
}

} // namespace Ruda::VM::Stdlib
