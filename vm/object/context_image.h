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

    static constexpr uint32_t NotPlaced = 0xFFFFFFFFu;

    // Encodes an image whose native objects are listed in fixups (ascending
    // offsets). Given ascending 32-bit word indexes of the image (repeats
    // allowed), placedAt receives for each the index among the encoded words
    // of its literal, or NotPlaced when the word is not written as a literal
    // (zeros, type slots).
    static std::vector<uint32_t> encode(const void* image, size_t bytes, const std::vector<ContextTypeFixup>& fixups,
        const std::vector<uint32_t>* words32 = nullptr, std::vector<uint32_t>* placedAt = nullptr);

    // N of an encoded image, or -1 when it is shorter than one word.
    static int64_t decodedWords(const void* encoded, size_t bytes);

    // The most words an encoded image of this many bytes can decode to: every
    // word after N is at best a control word of MaxZeros zeros (a typed
    // control word and its index give MaxZeros + 2 for two words).
    static uint64_t maxDecodedWords(size_t bytes);
    // N when the encoded bytes can expand to it and a block of 4N bytes can be
    // described (N below 2^30); else Corrupt (nothing is logged). Callers
    // allocate 4N bytes on its word, so nothing larger than the input allows
    // is taken.
    static KResult<int64_t> checkedDecodedWords(const void* encoded, size_t bytes);

    // Gives the vtable pointer of a component type index; null refuses the index.
    using VtableLookup = const void* (*)(uint32_t typeIndex);

    // Decodes into destination, which holds exactly destinationBytes (4N).
    // Refuses (Corrupt; nothing is logged) input that would write past the
    // destination, ends inside a run, leaves the destination short, or names a
    // type the lookup refuses.
    static KResult<void> decode(
        const void* encoded, size_t bytes, void* destination, size_t destinationBytes, VtableLookup vtableFor);
};
