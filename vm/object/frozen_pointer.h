#pragma once

#include <cstdint>

// One 64-bit word of compiled data that designates a target without an
// absolute address. Below 2 (most readers: below 4) it is null. Bit 1 set:
// the target is at (word & ~3) + the image base. Bit 1 clear: the target is at
// (word & ~3) + the address of the holder, a record whose first word is the
// image base (a Context, a writer's data pointer, the image header). Bit 0 is
// free for the user of the word.
template <class T = void>
struct KFrozenPointer {
    uint64_t word = 0;

    constexpr KFrozenPointer() = default;
    constexpr explicit KFrozenPointer(uint64_t w) : word(w) { }

    bool isNull() const { return word < 4; }
    bool isBaseRelative() const { return (word & 2) != 0; }
    uint64_t offset() const { return word & ~uint64_t(3); }

    // The target, given the holder whose first word is the image base.
    T* resolve(const void* holder) const { return static_cast<T*>(resolveWord(word, holder)); }

    static void* resolveWord(uint64_t word, const void* holder)
    {
        const char* base = (word & 2) ? *static_cast<char* const*>(holder) : static_cast<const char*>(holder);
        return const_cast<char*>(base) + (word & ~uint64_t(3));
    }
};
static_assert(sizeof(KFrozenPointer<>) == 8);

// The same rule under the name that other readers of relative words use.
struct RelativePointer {
    static void* resolve(uint64_t word, const void* holder) { return KFrozenPointer<>::resolveWord(word, holder); }
};
