#pragma once

namespace Ruda::VM {

struct TypeDescriptor;

// The value types' conversions: "(string)" for the types whose set-up gave
// none yet, and "(variant)" (a pooled DebuggerVariant whose kind is the
// type's id) for every type whose values the VM holds today.
void setUpConversions(TypeDescriptor* self);

} // namespace Ruda::VM
