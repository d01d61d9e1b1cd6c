#pragma once

namespace Ruda::VM {

struct TypeDescriptor;

// The task boxes of a value type: a pooled done task of that type with the
// default value (newOp[2], the "Task" maker) and the in-place construction of
// one in a raw cell (initOp[2]). For Task (11) and Continuation (12)
// themselves also their value boxes (newOp[0], initOp[0], destroyOp[0],
// assignOp[0]) and, for Task, equality by identity; undefined (0) stands for
// the task without value. Types whose C++ value has not landed yet are left
// untouched.
void setUpTaskBoxes(TypeDescriptor* self);

} // namespace Ruda::VM
