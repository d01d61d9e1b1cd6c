#pragma once

// What the writers of binding records share: which properties may be
// animated, and the member flags that ask for a default entry.

#include "vm/object/meta_object.h"

#include <cstdint>

namespace Helium::BindingRecordRules {

// Member flags that ask for a default entry under live-instance mode: both
// bits of DefaultEntryBoth, or SimpleValueFlag.
constexpr uint32_t DefaultEntryBoth = 0x80001;
constexpr uint32_t SimpleValueFlag = MetaObject::PropertyData::DesignerSimple;

// Value types whose properties may be animated: Int, the two Floats, Color.
inline bool isAnimatable(const MetaObject::PropertyData& property)
{
    if ((property.typeWord & 0xF) != 0)
        return false;
    const uint64_t id = property.typeWord >> 4;
    return id == Ruda::idOf(Ruda::ValueType::Int) || id == Ruda::idOf(Ruda::ValueType::Float) ||
        id == Ruda::idOf(Ruda::ValueType::Double) || id == Ruda::idOf(Ruda::ValueType::Color);
}

// Whether live-instance mode keeps a default entry for the property.
inline bool keepsDefaultEntry(const MetaObject::PropertyData& property)
{
    return (property.flags & DefaultEntryBoth) == DefaultEntryBoth || (property.flags & SimpleValueFlag);
}

} // namespace Helium::BindingRecordRules
