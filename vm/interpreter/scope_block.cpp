#include "vm/interpreter/scope_block.h"

#include "vm/interpreter/intrinsic_operators.h"
#include "vm/object/gc.h"
#include "vm/types/closure_setup.h"
#include "vm/types/type_descriptor.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace Ruda::VM {

namespace {

// Heap blocks sit behind a link of the list of all heap blocks, which the
// cycle collection walks.
struct HeapLink {
    HeapLink* prev = nullptr;
    HeapLink* next = nullptr;
};
static_assert(sizeof(HeapLink) == 16);

std::mutex g_heapMutex;
HeapLink g_heapList{&g_heapList, &g_heapList};
size_t g_heapCount = 0;

HeapLink* linkOf(ScopeBlock* block)
{
    return reinterpret_cast<HeapLink*>(block) - 1;
}

ScopeBlock* blockOf(HeapLink* link)
{
    return reinterpret_cast<ScopeBlock*>(link + 1);
}

// The function value in a slot, when the slot's mark operation is the closure
// type's (type 10; scope slots hold the value itself).
FunctionObject* closureIn(ScopeBlock* block, const ScopeLayoutEntry& entry)
{
    const int32_t op = entry.markOp;
    if (op < 0 || static_cast<uint32_t>(op) >= GC::markFunctionCount())
        return nullptr;
    if (static_cast<uint32_t>(op) != TypeDescriptor::at(ValueType::Closure).markOp &&
        GC::markFunction(static_cast<uint32_t>(op)).mark != &markFunctionValue)
        return nullptr;
    return reinterpret_cast<FunctionObject*>(block->storage() + entry.offset);
}

} // namespace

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
    // A heap block may outlive the module whose code laid it out (a closure
    // kept after its module is unloaded): it carries a copy of its layout
    // behind its storage, so that releasing, marking or collecting it never
    // reads the module's memory.
    const size_t layoutAt = (size_t(layout->storageBytes) + 7) & ~size_t(7);
    const size_t layoutBytes = sizeof(ScopeLayoutHeader) + size_t(layout->entryCount) * sizeof(ScopeLayoutEntry);
    void* memory = std::malloc(sizeof(HeapLink) + sizeof(ScopeBlock) + layoutAt + layoutBytes);
    if (!memory)
        return nullptr;
    auto* link = new (memory) HeapLink;
    char* copy = static_cast<char*>(memory) + sizeof(HeapLink) + sizeof(ScopeBlock) + layoutAt;
    std::memcpy(copy, layout, layoutBytes);
    ScopeBlock* block = createAt(link + 1, reinterpret_cast<const ScopeLayoutHeader*>(copy), parent);
    block->refCount.store(1);
    {
        std::lock_guard lock(g_heapMutex);
        link->prev = g_heapList.prev;
        link->next = &g_heapList;
        g_heapList.prev->next = link;
        g_heapList.prev = link;
        ++g_heapCount;
    }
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
        HeapLink* link = linkOf(block);
        {
            std::lock_guard lock(g_heapMutex);
            link->prev->next = link->next;
            link->next->prev = link->prev;
            --g_heapCount;
        }
        std::free(link);
        block = parent;
    }
}

size_t ScopeBlock::heapBlockCount()
{
    std::lock_guard lock(g_heapMutex);
    return g_heapCount;
}

void ScopeBlock::collectCycles()
{
    // Trial deletion: each block's count less the references other heap
    // blocks hold on it leaves what the rest of the program holds. Blocks
    // with such a reference, and all they reach, stay.
    std::vector<ScopeBlock*> garbage;
    {
        std::lock_guard lock(g_heapMutex);
        if (g_heapCount == 0)
            return;
        std::unordered_map<ScopeBlock*, int64_t> outside;
        outside.reserve(g_heapCount);
        for (HeapLink* link = g_heapList.next; link != &g_heapList; link = link->next) {
            ScopeBlock* block = blockOf(link);
            outside.emplace(block, block->refCount.load(std::memory_order_relaxed));
        }
        auto forEachEdge = [](ScopeBlock* block, auto&& visit) {
            if (block->parent)
                visit(block->parent);
            const ScopeLayoutEntry* list = block->entries();
            for (uint32_t i = 0; i < block->layout->entryCount; ++i) {
                if (FunctionObject* function = closureIn(block, list[i]); function && function->scope)
                    visit(function->scope);
            }
        };
        for (auto& [block, count] : outside) {
            forEachEdge(block, [&](ScopeBlock* target) {
                if (auto it = outside.find(target); it != outside.end())
                    --it->second;
            });
        }
        std::vector<ScopeBlock*> pending;
        for (auto& [block, count] : outside) {
            if (count > 0)
                pending.push_back(block);
        }
        // A kept block is one with a count above zero.
        while (!pending.empty()) {
            ScopeBlock* block = pending.back();
            pending.pop_back();
            forEachEdge(block, [&](ScopeBlock* target) {
                auto it = outside.find(target);
                if (it != outside.end() && it->second <= 0) {
                    it->second = 1;
                    pending.push_back(target);
                }
            });
        }
        for (auto& [block, count] : outside) {
            if (count <= 0) {
                block->refCount.fetch_add(1, std::memory_order_relaxed);
                garbage.push_back(block);
            }
        }
    }
    // Each garbage block is held once more here, so clearing the closure
    // slots frees none of them; the last release of each then frees it and
    // lets its parent go.
    for (ScopeBlock* block : garbage) {
        const ScopeLayoutEntry* list = block->entries();
        for (uint32_t i = 0; i < block->layout->entryCount; ++i) {
            if (FunctionObject* function = closureIn(block, list[i]); function && function->scope) {
                ScopeBlock* scope = function->scope;
                function->scope = nullptr;
                release(scope);
            }
        }
    }
    for (ScopeBlock* block : garbage)
        release(block);
}

} // namespace Ruda::VM
