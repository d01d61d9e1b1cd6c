#pragma once

// The work of the interpreter's suspension instructions, kept out of the
// dispatch function (whose handlers may hold no object with a destructor).

#include "vm/interpreter/bytecode.h"

#include <cstdint>

namespace Ruda::VM {

struct JSContext;

namespace Suspension {

// Whether the task a register holds (the address of a task handle; null is
// a done task) is done.
bool isDone(uint64_t taskCell);
// Suspends the running frame on the task: the continuation {self, the frame's
// scope (one more reference), the registers the layout lists (none for a null
// layout), resumeAt} is handed to the task. With flag bit 0 and a result
// slot, the caller's result (a task handle) receives the task held at the
// start of the frame's scope: the function's own task. Answers null, or why
// the frame cannot be suspended (the caller abandons the call with it).
const char* suspend(
    JSContext* js, uint64_t taskCell, const SavedRegistersLayoutHeader* layout, const uint8_t* resumeAt, uint8_t flags);
// The same on a task that waits on all the tasks of the array a register
// holds (the address of an array reference; a negative count counts as 0).
// When they are all done already (none included), done is set and nothing
// suspends.
const char* suspendOnArray(JSContext* js, uint64_t arrayCell, const SavedRegistersLayoutHeader* layout,
    const uint8_t* resumeAt, uint8_t flags, bool* done);
// Appends the value of each task of the array a register holds to the array
// the destination holds, in order.
void unpackTaskArray(uint64_t arrayCell, uint64_t destinationCell);
// Rebinds the saved registers of the continuation in argument 0 into the
// context's (new) register file.
void rebind(JSContext* js);

} // namespace Suspension
} // namespace Ruda::VM
