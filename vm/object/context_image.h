#pragma once

#include "core/result/kresult.h"
#include "vm/object/context_record.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The encoded form of context images: word 0 is N, the decoded size in 32-bit
// words; then control words, each followed by its literal words. A control
// word holds L literals (bits 0-15), M zero words (bits 16-30) written after
// them, and in bit 31 a component type index that follows and stands for the
// type's 8-byte vtable pointer.
class ContextImage {
public:
    static constexpr uint32_t MaxLiterals = 65535;
    static constexpr uint32_t MaxZeros = 32767;
    static constexpr uint32_t TypeBit = 0x80000000u;

    // Encodes an image whose native objects are listed in fixups (ascending offsets).
    static std::vector<uint32_t> encode(const void* image, size_t bytes, const std::vector<ContextTypeFixup>& fixups);

    // N of an encoded image, or -1 when it is shorter than one word.
    static int64_t decodedWords(const void* encoded, size_t bytes);

    // Gives the vtable pointer of a component type index; null refuses the index.
    using VtableLookup = const void* (*)(uint32_t typeIndex);

    // Decodes into destination, which holds exactly destinationBytes (4N).
    // Refuses (Corrupt; nothing is logged) input that would write past the
    // destination, ends inside a run, leaves the destination short, or names a
    // type the lookup refuses.
    static KResult<void> decode(const void* encoded, size_t bytes, void* destination, size_t destinationBytes,
                       VtableLookup vtableFor);
};
