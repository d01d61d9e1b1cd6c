#pragma once

namespace GC {
class Marker;
}

namespace Ruda::VM {

struct TypeDescriptor;

// The operations of function values beyond the box operations: "(string)"
// ("function()", or "null"), "(variant)" (kind 10 with that text) and the
// mark function, whose index the record's markOp keeps.
void setUpClosure(TypeDescriptor* self);

// Marks what a function value keeps alive: the slots of its scope chain that
// name a mark operation, then its object. value is the FunctionObject.
bool markFunctionValue(GC::Marker* marker, void* value);

} // namespace Ruda::VM
