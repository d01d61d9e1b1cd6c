#pragma once

// Helpers of the language side of the input and gesture elements: member
// records, events with arguments and their handlers.

#include "core/geometry/vector2.h"
#include "runtime/items/native_members.h"
#include "vm/object/meta_object.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

class Object;

namespace InputLanguage {

using NativeMembers::Parameters;

// The object type code of "Object" (for parameters taking any object).
uint64_t objectTypeCode();
// A value cell; flags as in the member records (read only adds 0x1000).
void addCell(MetaObject* m, const char* name, uint64_t offset, uint32_t dispatcher, uint64_t type,
    uint32_t flags = MetaObject::PropertyData::ValueProperty);
// An event whose storage is a dependents word at offset.
void addEvent(MetaObject* m, const char* name, uint64_t offset, Parameters parameters);
// A handler slot the program fills with a function returning result.
void addHandler(MetaObject* m, const char* name, uint64_t offset, uint64_t result, Parameters parameters);
// Method records come from the builder of every native class.
using NativeMembers::methodRecord;
// Notifies an event's handlers with one Vec2 argument.
void emitPoint(Object* object, uint64_t dependents, _Vector2<float> point);
// Notifies an event's handlers with Float arguments (registers hold floats
// as doubles).
void emitNumbers(Object* object, uint64_t dependents, std::initializer_list<double> values);
inline void emitNumber(Object* object, uint64_t dependents, double value)
{
    emitNumbers(object, dependents, {value});
}
// Notifies an event's handlers without arguments.
void emit(Object* object, uint64_t dependents);
// Whether an event or handler word has a handler connected.
bool hasHandlers(uint64_t dependents);

} // namespace InputLanguage
