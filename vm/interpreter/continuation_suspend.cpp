/*
 * Suspends a running frame on one task or on a whole array of tasks, and restores its registers on
 * re-entry. Refusals are decided before a reference is taken, so a refused frame leaves nothing to
 * undo. Otherwise the scope and the captured registers go into a continuation for the awaited
 * task, and rebind() later finds that continuation in argument 0. Cells are register words that
 * hold addresses, with zero as null.
 */
#include "vm/interpreter/continuation_suspend.h"

#include "vm/containers/array_interface.h"
#include "vm/interpreter/continuation_object.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/saved_registers.h"
#include "vm/interpreter/scope_block.h"
#include "vm/interpreter/task.h"

#include <algorithm>
#include <vector>

namespace Ruda::VM::Suspension {

namespace {
const TaskVoid* taskAt(uint64_t cell)
{
    return reinterpret_cast<const TaskVoid*>(static_cast<uintptr_t>(cell));
}

const char* suspendOn(JSContext* js, const TaskVoid& task, const SavedRegistersLayoutHeader* layout,
    const uint8_t* resumeAt, uint8_t flags)
{
    ScopeBlock* scope = js->frameScope;
    // A frame scope on the native stack dies with the frame: such a frame
    // cannot outlive its call.
    if (scope && scope->refCount.load(std::memory_order_relaxed) == 0)
        return "a frame whose scope lives on the native stack cannot be suspended";
    // The result is copied from the start of the scope's storage further down, so the scope must
    // exist and have room for a TaskVoid.
    if ((flags & 1) && js->result && (!scope || scope->layout->storageBytes < sizeof(TaskVoid)))
        return "an asynchronous frame without its own task cannot be suspended";
    ScopeBlock::retain(scope);
    SavedRegisters* saved = layout ? SavedRegisters::capture(layout, js) : nullptr;
    ContinuationObject frame(js->self, scope, saved, resumeAt);
    task.privatePart()->await(frame);
    // scope is still valid here because frame holds its reference until return. The assignment
    // needs a live task handle at the address in the result slot.
    if ((flags & 1) && js->result && *js->result) {
        // The caller receives the function's own task, still pending.
        *reinterpret_cast<TaskVoid*>(static_cast<uintptr_t>(*js->result)) =
            *reinterpret_cast<const TaskVoid*>(scope->storage());
    }
    return nullptr;
}
} // namespace

// The tasks of an array of tasks, each fetched into a task value of its own.
std::vector<TaskVoid> tasksOf(uint64_t arrayCell)
{
    std::vector<TaskVoid> tasks;
    const auto* array = reinterpret_cast<const ArrayVoid*>(static_cast<uintptr_t>(arrayCell));
    ArrayInterface* elements = array ? array->get() : nullptr;
    // A count of -1 would turn into a huge size_t in reserve(), hence the floor of 0.
    const int32_t count = elements ? std::max(elements->count(), 0) : 0;
    tasks.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        TaskVoid task = TaskVoid::completed();
        elements->at(&task, i);
        tasks.push_back(std::move(task));
    }
    return tasks;
}

bool isDone(uint64_t taskCell)
{
    const TaskVoid* task = taskAt(taskCell);
    return !task || !task->privatePart() || task->isDone();
}

// The cell is dereferenced unchecked: a null one, which isDone() reports as done, must not get
// here.
const char* suspend(
    JSContext* js, uint64_t taskCell, const SavedRegistersLayoutHeader* layout, const uint8_t* resumeAt, uint8_t flags)
{
    return suspendOn(js, *taskAt(taskCell), layout, resumeAt, flags);
}

const char* suspendOnArray(JSContext* js, uint64_t arrayCell, const SavedRegistersLayoutHeader* layout,
    const uint8_t* resumeAt, uint8_t flags, bool* done)
{
    const std::vector<TaskVoid> tasks = tasksOf(arrayCell);
    TaskVoid all = TaskVoid::waitAll(tasks);
    *done = all.isDone();
    return *done ? nullptr : suspendOn(js, all, layout, resumeAt, flags);
}

void unpackTaskArray(uint64_t arrayCell, uint64_t destinationCell)
{
    auto* destination = reinterpret_cast<ArrayVoid*>(static_cast<uintptr_t>(destinationCell));
    if (!destination)
        return;
    // tasksOf() has fetched the tasks before the first append, so the loop stays the same even if
    // both cells name one array. A task without a private part adds nothing.
    for (const TaskVoid& task : tasksOf(arrayCell)) {
        if (TaskVoid::Private* held = task.privatePart())
            held->appendValueTo(destination);
    }
}

void rebind(JSContext* js)
{
    if (js->argumentCount < 1 || !js->arguments[0])
        return;
    const auto* frame = reinterpret_cast<const ContinuationObject*>(static_cast<uintptr_t>(js->arguments[0]));
    // A frame suspended with a null layout has no saved registers.
    if (frame->savedRegisters)
        SavedRegisters::bind(frame->savedRegisters, js);
}

} // namespace Ruda::VM::Suspension
