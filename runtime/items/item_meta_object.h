#pragma once

// The language interface of "Item": its meta-object (nested names, the three
// enumerations, the 57 members in order) and the method dispatchers.

#include "core/log/value_type.h"
#include "runtime/items/native_members.h"

#include <cstdint>

class EnumType;
class Item;
class MetaObject;

namespace ItemLanguage {
// The enumerations "Item.TransformOrigin", "Item.ClearFocusMode" and
// "Item.RenderHint" (bit flags), registered once.
EnumType* transformOriginEnum();
EnumType* clearFocusModeEnum();
EnumType* renderHintEnum();
// Item's object type code: its registry index times 16 plus 8.
uint64_t itemTypeCode();
// Value type codes of the member records: the value type id times 16.
constexpr uint64_t BoolType = NativeMembers::typeWordOf(Ruda::ValueType::Bool);
constexpr uint64_t IntType = NativeMembers::typeWordOf(Ruda::ValueType::Int);
constexpr uint64_t FloatType = NativeMembers::typeWordOf(Ruda::ValueType::Float);
constexpr uint64_t Vec2Type = NativeMembers::typeWordOf(Ruda::ValueType::Vec2);
constexpr uint64_t FocusEventType = NativeMembers::typeWordOf(Ruda::ValueType::FocusEvent);
// The number of members "Item" registers itself.
constexpr int MemberCount = 57;
} // namespace ItemLanguage
