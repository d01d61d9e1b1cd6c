#pragma once

#include "core/log/debugger_variant.h"
#include "vm/debug/source_position.h"

#include <cstddef>
#include <cstdint>

class Object;
namespace Helium::Debug {
class Data;
}

// The VM's side of debugger values: values of objects, their source
// locations, and reading the link's form back with every length checked
// against the bytes that hold it.
namespace Ruda::VM::DebuggerValues {

// Kind 8: the class name of the object's meta-object, or "null", with the
// object's source location when its module's debug data has a record for it.
DebuggerVariant ofObject(const Object* object);
// Makes value the object's value, as ofObject does.
void setObject(DebuggerVariant& value, const Object* object);

// Empties the value's location; then, with debug data and a location id that
// is not 0, sets it to the data's name and the id. (Data without a name gives
// no location: the name is what finds the data again.)
void setLocation(DebuggerVariant& value, const Helium::Debug::Data* data, uint32_t locationId);
// The same with the debug data of the object's module. Items pass their
// object base.
void setLocation(DebuggerVariant& value, const Object* object, uint32_t locationId);

// The file id, line and column of the value's location in data; file id 0
// and -1s when the value has no location or names other data.
Helium::Debug::Position locationIn(const DebuggerVariant& value, const Helium::Debug::Data* data);

// Reads one value at *offset of size bytes (the form DebuggerVariant::write
// produces) and advances *offset. A kind that is no value type reads as an
// empty value with one log line; a truncated item or a string longer than the
// rest of the payload is refused (false, one log line), leaving out and
// *offset alone.
bool read(const char* bytes, size_t size, size_t* offset, DebuggerVariant* out);

} // namespace Ruda::VM::DebuggerValues
