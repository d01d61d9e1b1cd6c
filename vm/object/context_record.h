#pragma once

#include <cstddef>
#include <cstdint>

// The compiled record of one context image inside a module image.
struct CompiledContextRecord {
    uint32_t recordWord = 0; // copied into the context header
    uint32_t size = 0; // bytes of the raw block or of the encoded image
    uint32_t flags = 0; // bit 0: raw image (copied byte for byte)
    // Image offset of the frozen string naming the compiled unit's source
    // (the base of the context's relative URLs); 0: none.
    uint32_t sourceText = 0;
    uint64_t imageOffset = 0; // from the image base; low two bits ignored, below 4: none
    uint64_t memberListOffset = 0; // from the image base; 0: no member records

    static constexpr uint32_t Raw = 1;
    bool isRaw() const { return flags & Raw; }
};
static_assert(sizeof(CompiledContextRecord) == 32);
static_assert(offsetof(CompiledContextRecord, size) == 4);
static_assert(offsetof(CompiledContextRecord, flags) == 8);
static_assert(offsetof(CompiledContextRecord, sourceText) == 12);
static_assert(offsetof(CompiledContextRecord, imageOffset) == 16);
static_assert(offsetof(CompiledContextRecord, memberListOffset) == 24);

// One member record: what creation does with an object or binding of the context.
struct ContextMemberRecord {
    uint64_t word = 0; // target offset from the new context (kind 1: from the image base)
    uint32_t kind = 0;
    // 0, except for kind 8 (an item's anchor record, word the item): the
    // record's offset from the image base.
    uint32_t extra = 0;
};
static_assert(sizeof(ContextMemberRecord) == 16);
static_assert(offsetof(ContextMemberRecord, kind) == 8);

// A native object placed in a context image, with its type, so that encoding
// can store the type's index in place of the vtable pointer.
struct ContextTypeFixup {
    uint32_t offset = 0; // from the start of the context image
    uint32_t zero = 0;
    const struct ComponentType* type = nullptr;
};
static_assert(sizeof(ContextTypeFixup) == 16);
