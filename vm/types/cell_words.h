#pragma once

// Register and slot words that hold the address of a value.

#include <cstdint>

namespace Ruda::VM::CellWords {

// The value a word addresses (null for 0).
template <class T>
T* at(uint64_t word)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

// The value a word addresses; a null address reads as a default-made T.
template <class T>
const T& valueAt(uint64_t word)
{
    static const T empty{};
    const T* value = at<T>(word);
    return value ? *value : empty;
}

} // namespace Ruda::VM::CellWords
