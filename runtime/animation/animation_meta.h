#pragma once

// Helpers of the animation types' meta-objects: member records of cells,
// methods and events, and the offsets of cells measured on a probe object.

#include "core/log/value_type.h"
#include "runtime/items/native_members.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace AnimationMeta {

using PropertyData = MetaObject::PropertyData;
using MethodData = MetaObject::MethodData;

using NativeMembers::objectTypeWordOf;
using NativeMembers::typeWordOf;

inline PropertyData cell(uint64_t offset, uint32_t dispatcher, uint64_t type, uint32_t flags)
{
    PropertyData data;
    data.offset = offset;
    data.handleOps = dispatcher;
    data.typeWord = type;
    data.flags = flags;
    return data;
}

inline MethodData* signature(
    uint64_t result, std::initializer_list<std::pair<const char*, uint64_t>> parameters, const void* options = nullptr)
{
    std::vector<MethodData::Parameter> entries;
    for (const auto& [name, type] : parameters)
        entries.push_back({TypeRegistry::encodeNativeType(name), type});
    return MethodData::createSignature(result, static_cast<uint32_t>(entries.size()), entries, options);
}

inline PropertyData method(uint32_t dispatcher, MethodData* signature, uint32_t flags)
{
    PropertyData data;
    data.offset = ~uint64_t(0);
    data.handleOps = dispatcher;
    data.typeWord = reinterpret_cast<uint64_t>(signature);
    data.flags = flags;
    return data;
}

// The byte offset of a member of class C, measured on a probe of class P
// (member access through a pointer to raw bytes is undefined); the probe is
// kept for the process.
template <class P, class C, class M>
uint64_t offsetIn(M C::*member)
{
    static const P* const probe = new P();
    return static_cast<uint64_t>(
        reinterpret_cast<const char*>(&(probe->*member)) - reinterpret_cast<const char*>(probe));
}

} // namespace AnimationMeta
