#pragma once

// Values in register form, as the interpreter's handlers and the operator
// table read and write 8-byte cells: 32-bit integers zero-extended, doubles
// bit for bit, bools as 0 or 1.

#include <algorithm>
#include <bit>
#include <cstdint>

namespace Ruda::VM::Cells {

inline uint32_t u32(uint64_t cell)
{
    return static_cast<uint32_t>(cell);
}
inline int32_t i32(uint64_t cell)
{
    return static_cast<int32_t>(static_cast<uint32_t>(cell));
}
inline double f64(uint64_t cell)
{
    return std::bit_cast<double>(cell);
}
// A 32-bit integer in its cell: zero-extended.
inline uint64_t fromI32(int32_t value)
{
    return static_cast<uint32_t>(value);
}
// The result of 32-bit integer arithmetic computed exactly in 64 bits: one
// that overflows saturates to INT32_MAX or INT32_MIN.
inline uint64_t saturatedI32(int64_t exact)
{
    return fromI32(static_cast<int32_t>(std::clamp<int64_t>(exact, INT32_MIN, INT32_MAX)));
}
inline uint64_t fromF64(double value)
{
    return std::bit_cast<uint64_t>(value);
}
inline uint64_t fromBool(bool value)
{
    return value ? 1 : 0;
}

} // namespace Ruda::VM::Cells
