#pragma once

#include <cstdint>

namespace Vador {

// A packed state reference: id in bits 0-9, subtree count in bits 10-19,
// first slot in bits 20-29; the two top bits are the holder's. A state is
// active in a configuration c exactly when id <= c[slot] < id + count. A
// binding's state test packs a region's first state, its state count and the
// region the same way.
using StateRef = uint32_t;

// The largest id, subtree count or slot a packed reference holds.
constexpr uint32_t MaxPackedField = 1023;

constexpr StateRef packStateRef(uint32_t id, uint32_t count, uint32_t slot)
{
    return (id & MaxPackedField) | ((count & MaxPackedField) << 10) | ((slot & MaxPackedField) << 20);
}
constexpr uint32_t refId(StateRef ref)
{
    return ref & MaxPackedField;
}
constexpr uint32_t refCount(StateRef ref)
{
    return (ref >> 10) & MaxPackedField;
}
constexpr uint32_t refSlot(StateRef ref)
{
    return (ref >> 20) & MaxPackedField;
}

} // namespace Vador
