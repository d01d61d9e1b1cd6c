#pragma once

#include "vm/interpreter/bytecode.h"

#include <atomic>
#include <cstdint>

namespace GC {
class Marker;
}

namespace Ruda::VM {

struct JSContext;

// The live registers of a suspended frame: a counted heap block of a header
// and the layout's storage. Registers of by-value types (copy operator 31)
// keep their 8-byte value in the block; the others are constructed in it and
// get back a pointer into it when the frame resumes.
class SavedRegisters {
public:
    std::atomic<uint32_t> refCount{0};
    const SavedRegistersLayoutHeader* layout = nullptr;

    char* storage() { return reinterpret_cast<char*>(this + 1); }
    const SavedRegistersLayoutEntry* entries() const
    {
        return reinterpret_cast<const SavedRegistersLayoutEntry*>(layout + 1);
    }

    // A block with count 1 holding the context's registers as the layout
    // lists them: storage zeroed, each entry initialised, then copied. Null
    // when memory runs out.
    static SavedRegisters* capture(const SavedRegistersLayoutHeader* layout, JSContext* context);
    // Points the context's registers back at the block (or copies the words
    // of by-value entries).
    static void bind(SavedRegisters* block, JSContext* context);
    static void retain(SavedRegisters* block);
    // Drops one reference; the last destroys the entries in layout order and
    // frees the block.
    static void release(SavedRegisters* block);
    // Marks the entries that name a mark operation.
    static void mark(SavedRegisters* block, GC::Marker* marker);
};
static_assert(sizeof(SavedRegisters) == 16);

} // namespace Ruda::VM
