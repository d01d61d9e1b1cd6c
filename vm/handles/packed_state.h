#pragma once

#include <cstddef>

// The packed cell state that compiled data holds (HandleOps::Pack writes it,
// a binding record's constant entry names it, HandleOps::ApplySnapshot reads
// it): PackedBytes of the image, the packed state word (HandleBits), padding,
// and from PackedValueOffset the value's bytes for plain types or, for texts,
// a slot word (0 or a constant of the module image). No live object is ever
// packed.
namespace PackedState {
constexpr size_t PackedValueOffset = 8;
constexpr size_t PackedBytes = 32;
} // namespace PackedState
