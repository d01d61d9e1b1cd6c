#pragma once

// Operand words shared by the selection rules.

#include "compiler/codegen/ir_expr.h"

#include <cstdint>

namespace Ruda::Isel {

// The register an expression that selected into a temp lives in; 0 (the
// scratch register) for anything else.
inline uint32_t registerOf(const IR::Expr* e)
{
    const IR::Temp* t = e ? const_cast<IR::Expr*>(e)->asTemp() : nullptr;
    return t ? t->number : 0;
}

// A pointer as the 64-bit word an instruction carries.
inline uint64_t wordOf(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

} // namespace Ruda::Isel
