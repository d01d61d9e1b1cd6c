#pragma once

// The type words of member records and signatures: a value type's id times
// 16; a class's registry index times 16, plus 8 (enumerations:
// MetaObject::enumTypeId).

#include "core/log/value_type.h"

#include <cstdint>

class MetaObject;

namespace NativeMembers {

constexpr uint64_t typeWordOf(uint32_t valueTypeId)
{
    return uint64_t(valueTypeId) * 16;
}

constexpr uint64_t typeWordOf(Ruda::ValueType type)
{
    return typeWordOf(Ruda::idOf(type));
}

// The type word of a member holding objects of meta's class.
uint64_t objectTypeWordOf(const MetaObject* meta);

} // namespace NativeMembers
