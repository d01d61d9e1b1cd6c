#include "vm/interpreter/scope_block.h"

#include "vm/interpreter/intrinsic_operators.h"
#include "vm/object/gc.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Ruda::VM {

bool ScopeBlock::isPlain(const ScopeLayoutHeader* layout)
{
    auto* entries = reinterpret_cast<const ScopeLayoutEntry*>(layout + 1);
    for (uint32_t i = 0; i < layout->entryCount; ++i) {
        if (entries[i].initOp != -1 || entries[i].destroyOp != -1)
            return false;
    }
    return true;
}

ScopeBlock* ScopeBlock::createAt(void* memory, const ScopeLayoutHeader* layout, ScopeBlock* parent)
{
    auto* block = new (memory) ScopeBlock;
    block->layout = layout;
    block->parent = parent;
    std::memset(block->storage(), 0, layout->storageBytes);
    // In-place construction: the operator gets a cell holding the slot's address.
    const ScopeLayoutEntry* entries = block->entries();
    for (uint32_t i = 0; i < layout->entryCount; ++i) {
        if (entries[i].initOp == -1)
            continue;
        uint64_t slot = reinterpret_cast<uintptr_t>(block->storage() + entries[i].offset);
        IntrinsicOperators::nullary()[entries[i].initOp].function(nullptr, &slot);
    }
    return block;
}

void ScopeBlock::destroySlots()
{
    const ScopeLayoutEntry* list = entries();
    for (uint32_t i = 0; i < layout->entryCount; ++i) {
        if (list[i].destroyOp == -1)
            continue;
        uint64_t slot = reinterpret_cast<uintptr_t>(storage() + list[i].offset);
        IntrinsicOperators::nullary()[list[i].destroyOp].function(nullptr, &slot);
    }
}

void ScopeBlock::markChain(ScopeBlock* block, GC::Marker* marker)
{
    for (; block; block = block->parent) {
        const ScopeLayoutEntry* list = block->entries();
        for (uint32_t i = 0; i < block->layout->entryCount; ++i) {
            const int32_t op = list[i].markOp;
            if (op < 0 || static_cast<uint32_t>(op) >= GC::markFunctionCount())
                continue;
            if (auto mark = GC::markFunction(static_cast<uint32_t>(op)).mark)
                mark(marker, block->storage() + list[i].offset);
        }
    }
}

ScopeBlock* ScopeBlock::createHeap(const ScopeLayoutHeader* layout, ScopeBlock* parent)
{
    void* memory = std::malloc(sizeof(ScopeBlock) + layout->storageBytes);
    if (!memory)
        return nullptr;
    ScopeBlock* block = createAt(memory, layout, parent);
    block->refCount.store(1);
    if (parent)
        retain(parent);
    return block;
}

void ScopeBlock::retain(ScopeBlock* block)
{
    if (block && block->refCount.load(std::memory_order_relaxed) != 0)
        block->refCount.fetch_add(1, std::memory_order_relaxed);
}

void ScopeBlock::release(ScopeBlock* block)
{
    // A stack block (count 0) is not counted: its frame owns it.
    while (block && block->refCount.load(std::memory_order_relaxed) != 0) {
        if (block->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        ScopeBlock* parent = block->parent;
        block->destroySlots();
        block->~ScopeBlock();
        std::free(block);
        block = parent;
    }
}

} // namespace Ruda::VM
