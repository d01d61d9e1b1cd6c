#pragma once

// Helpers of the animation types' meta-objects: member records of cells,
// methods and events, and the offsets of cells measured on a probe object.

#include "core/log/value_type.h"
#include "runtime/items/native_members.h"
#include "vm/object/meta_object.h"

namespace AnimationMeta {

using PropertyData = MetaObject::PropertyData;

using NativeMembers::objectTypeWordOf;
using NativeMembers::typeWordOf;

using NativeMembers::AllRequired;
using NativeMembers::cell;
using NativeMembers::methodRecord;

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
