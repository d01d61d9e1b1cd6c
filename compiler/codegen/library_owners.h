#pragma once

// Which type or namespace a library table record belongs to: the one owner
// rule of member lookup and of member proposals.

#include "compiler/codegen/ir_types.h"
#include "vm/stdlib/stdlib_tables.h"

#include <cstdint>

namespace Ruda {

// Whether a library record belongs to the type as an instance member.
template <class Record>
bool ownedByInstanceOf(const Record& record, const IR::Typed& type)
{
    if (record.owner != VM::StdlibOwner::TypeMembers || record.staticOwnerType != 0)
        return false;
    if (type.kind == IR::TypeKind::Value)
        return record.receiverType != 0 && record.receiverType == type.a;
    return record.receiverKind != IR::TypeKind::Undefined && int32_t(record.receiverKind) == type.kind;
}

// Whether a library record belongs to the library namespace.
template <class Record>
bool ownedByNamespace(const Record& record, uint32_t id)
{
    return record.owner != VM::StdlibOwner::TypeMembers && uint32_t(record.owner) == id;
}

} // namespace Ruda
