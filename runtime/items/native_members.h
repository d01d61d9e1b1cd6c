#pragma once

// Helpers of the meta-object builders of native classes: where a member cell
// lies in its object, the type words of member records and the property
// record of a cell.

#include "core/log/value_type.h"
#include "vm/object/meta_object.h"

#include <cstdint>

namespace NativeMembers {

// The type word of a member of a value type: the type's id times 16.
constexpr uint64_t typeWordOf(Ruda::ValueType type)
{
    return uint64_t(Ruda::idOf(type)) * 16;
}

// The type word of a member holding objects of meta's class: its registry
// index times 16, plus 8.
inline uint64_t objectTypeWordOf(const MetaObject* meta)
{
    return uint64_t(meta->typeIndex()) * 16 + 8;
}

// The offset of a member of class C, measured on an object of class P (C or
// a class derived from it) made once for the process: member access through a
// pointer to raw bytes is undefined.
template <class P, class C, class M>
uint64_t offsetOnProbe(M C::*member)
{
    static const P* const object = new P();
    return static_cast<uint64_t>(
        reinterpret_cast<const char*>(&(object->*member)) - reinterpret_cast<const char*>(object));
}

template <class C, class M>
uint64_t offsetIn(M C::*member)
{
    return offsetOnProbe<C, C, M>(member);
}

// The record of a cell at offset, served by the dispatcher, of a type word.
inline MetaObject::PropertyData cell(uint64_t offset, uint32_t dispatcher, uint64_t type,
    uint32_t flags = MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::DesignerSimple)
{
    MetaObject::PropertyData data;
    data.offset = offset;
    data.handleOps = dispatcher;
    data.typeWord = type;
    data.flags = flags;
    return data;
}

} // namespace NativeMembers
