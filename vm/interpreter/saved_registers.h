#pragma once

#include "vm/interpreter/bytecode.h"

#include <atomic>
#include <cstdint>

namespace GC {
class Marker;
}

namespace Ruda::VM {

struct JSContext;

// The live registers of a suspended frame: a counted heap block holding its
// layout and the layout's storage. Registers of word types keep their 8-byte
// cell here; the others keep a copy of their value, and after the frame
// resumes they point at it.
class SavedRegisters {
public:
    std::atomic<uint32_t> refCount{1};
    const SavedRegistersLayoutHeader* layout = nullptr;

    char* storage() { return reinterpret_cast<char*>(this + 1); }
    const SavedRegistersLayoutEntry* entries() const
    {
        return reinterpret_cast<const SavedRegistersLayoutEntry*>(layout + 1);
    }

    // A new block (count 1) with the registers of the context's register file
    // that the layout lists: a word copy for copy operation 31, else the
    // value copied in place with the layout's operators.
    static SavedRegisters* capture(const SavedRegistersLayoutHeader* layout, JSContext* context);
    // Points each listed register of the context's register file back at its
    // saved value (word types get the word itself).
    static void bind(SavedRegisters* block, JSContext* context);
    static void retain(SavedRegisters* block);
    // Drops one reference; the last destroys the saved values and frees the block.
    static void release(SavedRegisters* block);
    // Marks the saved values through their mark functions; whether any has one.
    static bool mark(SavedRegisters* block, GC::Marker* marker);
};
static_assert(sizeof(SavedRegisters) == 16);

} // namespace Ruda::VM
