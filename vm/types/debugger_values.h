#pragma once

#include "core/log/debugger_variant.h"

#include <cstddef>
#include <cstdint>

class Object;

// The VM's side of debugger values: values of objects, and reading the link's
// form back with every length checked against the bytes that hold it.
namespace Ruda::VM::DebuggerValues {

// Kind 8: the class name of the object's meta-object, or "null".
DebuggerVariant ofObject(const Object* object);

// Sets the value's location from the debug data of the object's module and a
// location id; empties it when there is no debug data or the id is 0.
void setLocation(DebuggerVariant& value, const Object* object, uint32_t locationId);

// Reads one value at *offset of size bytes (the form DebuggerVariant::write
// produces) and advances *offset. A kind above 48 reads as an empty value
// with one log line; a truncated item or a string longer than the rest of the
// payload is refused (false, one log line), leaving out and *offset alone.
bool read(const char* bytes, size_t size, size_t* offset, DebuggerVariant* out);

} // namespace Ruda::VM::DebuggerValues
