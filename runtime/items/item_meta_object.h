#pragma once

// The language interface of "Item": its meta-object (nested names, the three
// enumerations, the 57 members in order) and the method dispatchers.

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
constexpr uint64_t BoolType = 1 * 16;
constexpr uint64_t IntType = 2 * 16;
constexpr uint64_t FloatType = 4 * 16;
constexpr uint64_t Vec2Type = 24 * 16;
constexpr uint64_t FocusEventType = 44 * 16;
// The number of members "Item" registers itself.
constexpr int MemberCount = 57;
} // namespace ItemLanguage
