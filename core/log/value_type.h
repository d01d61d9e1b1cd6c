#pragma once

// The ids, names and frame sizes of the built-in value types, expanded from
// core/log/value_types.def. They sit in the lowest library because debugger
// values (core/log/debugger_variant.h) carry a value type id as their kind;
// the VM's type records (vm/types) are built from the same rows.

#include <cstdint>
#include <string_view>

namespace Ruda {

enum class ValueType : uint32_t {
#define KIVO_VALUE_TYPE(Id, Enumerator, ...) Enumerator = Id,
#include "core/log/value_types.def"
#undef KIVO_VALUE_TYPE
};

inline constexpr uint32_t ValueTypeCount = 0
#define KIVO_VALUE_TYPE(...) +1
#include "core/log/value_types.def"
#undef KIVO_VALUE_TYPE
    ;

// The id of a value type as it is stored in type words and records.
constexpr uint32_t idOf(ValueType type)
{
    return static_cast<uint32_t>(type);
}

// One row of the table: what every library may know of a value type.
struct ValueTypeInfo {
    ValueType type;
    std::string_view name;
    std::string_view shortName;
    uint32_t frameSize;
};

inline constexpr ValueTypeInfo valueTypeRows[ValueTypeCount] = {
#define KIVO_VALUE_TYPE(Id, Enumerator, Name, ShortName, Parent, Flags, Accessible, Cell, Compact, List, Frame, ...)   \
    {ValueType::Enumerator, Name, ShortName, Frame},
#include "core/log/value_types.def"
#undef KIVO_VALUE_TYPE
};

// The rows are in id order with no gap: a row's id is its index.
constexpr bool valueTypeRowsInOrder()
{
    for (uint32_t i = 0; i < ValueTypeCount; ++i) {
        if (idOf(valueTypeRows[i].type) != i)
            return false;
    }
    return true;
}
static_assert(valueTypeRowsInOrder(), "value_types.def: every row's id must equal its position");

// The qualified script name ("DateTime.Date") and the last component ("Date").
constexpr std::string_view valueTypeName(ValueType type)
{
    return valueTypeRows[idOf(type)].name;
}
constexpr std::string_view valueTypeShortName(ValueType type)
{
    return valueTypeRows[idOf(type)].shortName;
}
// Bytes of one value in a frame slot, a scope slot or a box.
constexpr uint32_t valueTypeFrameSize(ValueType type)
{
    return valueTypeRows[idOf(type)].frameSize;
}

} // namespace Ruda
