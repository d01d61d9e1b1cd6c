/*
 * Moves a frame's registers into one counted heap block and back into registers when the frame
 * resumes. The layout's entries drive each step: capture constructs and copies by them, bind
 * refills registers from them, and release and mark walk them again. After bind, registers of
 * entries without the word copy point into the block, so a reference must be held while they are
 * in use.
 */
#include "vm/interpreter/saved_registers.h"

#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/gc.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Ruda::VM {

SavedRegisters* SavedRegisters::capture(const SavedRegistersLayoutHeader* layout, JSContext* context)
{
    // Header and storage share one allocation, so release calls the destructor by hand and then
    // free.
    void* memory = std::malloc(sizeof(SavedRegisters) + layout->storageBytes);
    if (!memory)
        return nullptr;
    auto* block = new (memory) SavedRegisters;
    block->refCount.store(1);
    // Only the pointer is kept, and the later steps read the entries through it: the layout must
    // stay in memory as long as the block.
    block->layout = layout;
    std::memset(block->storage(), 0, layout->storageBytes);
    auto* registers = static_cast<uint64_t*>(context->registers);
    const SavedRegistersLayoutEntry* entries = block->entries();
    for (uint32_t i = 0; i < layout->entryCount; ++i) {
        const SavedRegistersLayoutEntry& entry = entries[i];
        // Operators take a register cell, so the value's address goes into a local one first.
        uint64_t slot = reinterpret_cast<uintptr_t>(block->storage() + entry.offset);
        if (entry.initOp != -1)
            IntrinsicOperators::nullary()[entry.initOp].function(nullptr, &slot);
        // Register n sits in word n + 1: registerNumber 4 is read from registers[5], and bind
        // writes to that same word.
        uint64_t* source = registers + entry.registerNumber + 1;
        if (entry.copyOp == WordCopyOperator)
            std::memcpy(block->storage() + entry.offset, source, 8);
        else
            IntrinsicOperators::unary()[entry.copyOp].function(context, &slot, source);
    }
    return block;
}

void SavedRegisters::bind(SavedRegisters* block, JSContext* context)
{
    auto* registers = static_cast<uint64_t*>(context->registers);
    const SavedRegistersLayoutEntry* entries = block->entries();
    for (uint32_t i = 0; i < block->layout->entryCount; ++i) {
        const SavedRegistersLayoutEntry& entry = entries[i];
        uint64_t* target = registers + entry.registerNumber + 1;
        if (entry.copyOp == WordCopyOperator)
            std::memcpy(target, block->storage() + entry.offset, 8);
        else
            *target = reinterpret_cast<uintptr_t>(block->storage() + entry.offset);
    }
}

void SavedRegisters::retain(SavedRegisters* block)
{
    if (block)
        block->refCount.fetch_add(1, std::memory_order_relaxed);
}

void SavedRegisters::release(SavedRegisters* block)
{
    // fetch_sub returns the count before the drop, so only the holder that sees 1 destroys the
    // block.
    if (!block || block->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const SavedRegistersLayoutEntry* entries = block->entries();
    for (uint32_t i = 0; i < block->layout->entryCount; ++i) {
        if (entries[i].destroyOp == -1)
            continue;
        uint64_t slot = reinterpret_cast<uintptr_t>(block->storage() + entries[i].offset);
        IntrinsicOperators::nullary()[entries[i].destroyOp].function(nullptr, &slot);
    }
    block->~SavedRegisters();
    std::free(block);
}

void SavedRegisters::mark(SavedRegisters* block, GC::Marker* marker)
{
    if (!block)
        return;
    const SavedRegistersLayoutEntry* entries = block->entries();
    for (uint32_t i = 0; i < block->layout->entryCount; ++i) {
        const int32_t op = entries[i].markOp;
        // A negative number names no mark function; the upper bound keeps the table index in
        // range.
        if (op < 0 || static_cast<uint32_t>(op) >= GC::markFunctionCount())
            continue;
        if (auto mark = GC::markFunction(static_cast<uint32_t>(op)).mark)
            mark(marker, block->storage() + entries[i].offset);
    }
}

} // namespace Ruda::VM
