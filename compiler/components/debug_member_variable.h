#pragma once

#include "vm/debug/debug_data.h"

#include <cstdint>

namespace Helium::Debug {

// The debugger's record of a member variable (variable kind 2): a declared
// property shown with the instance that holds it.
struct MemberVariable : Variable {
    // The member is one the source declares.
    static constexpr uint32_t Declared = 0x1;
    // The declaration gives the member a value (its binding and value
    // records name it); the inspector watches these too.
    static constexpr uint32_t WithValue = 0x2;

    uint32_t flags = 0;
    int32_t memberIndex = -1;
    // For a static member: the module offset of its owner's class record.
    uint64_t metaObject = 0;
};

} // namespace Helium::Debug
