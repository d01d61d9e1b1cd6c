#pragma once

#include "vm/interpreter/bytecode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace GC {
class Marker;
}

namespace Ruda::VM {

// The declared local variables of one call: a header, then the layout's
// storage. Heap blocks are counted and may outlive the call (closures and
// suspended frames keep them); stack blocks live in the caller's native frame
// with count 0 and are never freed.
class ScopeBlock {
public:
    std::atomic<uint32_t> refCount{0};
    const ScopeLayoutHeader* layout = nullptr;
    ScopeBlock* parent = nullptr;

    char* storage() { return reinterpret_cast<char*>(this + 1); }
    const ScopeLayoutEntry* entries() const { return reinterpret_cast<const ScopeLayoutEntry*>(layout + 1); }

    // Whether the layout's entries all do without constructing or destroying
    // operators (the operator tables join later; until then a layout that
    // needs them cannot be made).
    static bool isPlain(const ScopeLayoutHeader* layout);
    // A heap block (count 1) with the storage zero-filled; the parent gains a
    // reference. Null when memory runs out.
    static ScopeBlock* createHeap(const ScopeLayoutHeader* layout, ScopeBlock* parent);
    // A stack block in memory of sizeof(ScopeBlock) + storage bytes.
    static ScopeBlock* createAt(void* memory, const ScopeLayoutHeader* layout, ScopeBlock* parent);
    static void retain(ScopeBlock* block);
    // Drops one reference of a heap block; at zero destroys its slots,
    // releases the parent and frees it.
    static void release(ScopeBlock* block);
    // Runs the destroying operator of each slot that names one (a stack
    // block's slots when its frame returns).
    void destroySlots();
    // Marks the slots of this block and of its parents that name a mark
    // operation.
    static void markChain(ScopeBlock* block, GC::Marker* marker);
    // Frees the heap blocks that only references among heap blocks keep: the
    // function values in their closure slots and their children's parent
    // links. A block that anything else counts (a frame, a continuation, a
    // value outside the blocks) keeps itself and what it reaches. Main thread,
    // while no script runs.
    static void collectCycles();
    // The heap blocks not freed yet.
    static size_t heapBlockCount();
};
static_assert(sizeof(ScopeBlock) == 24);

} // namespace Ruda::VM
