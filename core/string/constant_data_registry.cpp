/*
 * Keeps one block of constant data per script context and answers, by context or by address, which
 * block applies and whether it stays for good. A map ordered by running number holds the entries,
 * and a hash map leads from a context to its number; both change together under the registry's
 * mutex. The memory-debugging flag stands apart as an atomic.
 */
#include "core/string/constant_data_registry.h"

#include "core/string/kstring.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

struct Entry {
    KContextHandle context;
    KString block;
    bool keep;
};

// The entries in registration order (by a running number), and each
// context's number: a context is found without a walk over all entries, and
// containment is still asked in registration order.
struct Registry {
    std::mutex mutex;
    std::map<uint64_t, Entry> entries;
    std::unordered_map<const void*, uint64_t> numbers;
    uint64_t next = 0;
};

// Made on first use and never destroyed, so strings released during exit
// can still ask.
Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

std::atomic<bool> memoryDebugging{false};

// The caller must hold the mutex, also for as long as it uses the returned pointer, since
// unregisterBlock may erase the entry.
Entry* findEntry(Registry& r, KContextHandle context)
{
    const auto number = r.numbers.find(context.id);
    return number == r.numbers.end() ? nullptr : &r.entries.at(number->second);
}

} // namespace

void KConstantDataRegistry::registerBlock(KContextHandle context, const KString& block, bool keep)
{
    if (!context)
        return;
    Registry& r = registry();
    // Declared before the lock guard, so it is destroyed after it: dropping the last reference to
    // a block may free its buffer, and that happens outside the mutex.
    KString old;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Entry* e = findEntry(r, context)) {
        old = e->block; // released after the lock
        e->block = block;
        e->keep = keep;
        return;
    }
    // Numbers are not reused, so a new context goes to the end of the order, while replacing the
    // block of a known one keeps its place.
    const uint64_t number = r.next++;
    r.entries.emplace(number, Entry{context, block, keep});
    r.numbers.emplace(context.id, number);
}

void KConstantDataRegistry::unregisterBlock(KContextHandle context)
{
    Registry& r = registry();
    KString old;
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto number = r.numbers.find(context.id);
    if (number == r.numbers.end())
        return;
    const auto entry = r.entries.find(number->second);
    old = entry->second.block;
    r.entries.erase(entry);
    r.numbers.erase(number);
}

void KConstantDataRegistry::setKeep(KContextHandle context, bool keep)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Entry* e = findEntry(r, context))
        e->keep = keep;
}

bool KConstantDataRegistry::blockOf(KContextHandle context, KString* block, bool* keep)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Entry* e = findEntry(r, context);
    if (!e)
        return false;
    if (block)
        *block = e->block;
    if (keep)
        *keep = e->keep;
    return true;
}

bool KConstantDataRegistry::keepsData(KContextHandle context)
{
    bool keep = false;
    return blockOf(context, nullptr, &keep) && keep;
}

bool KConstantDataRegistry::findContaining(const void* units, int bytes, bool* keep)
{
    const char* begin = static_cast<const char*>(units);
    // A negative byte count is treated as an empty range.
    const char* end = begin + (bytes > 0 ? bytes : 0);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& [number, e] : r.entries) {
        const char* blockBegin = e.block.constData();
        // The length counts units, so a UTF-16 block of 10 units spans 20 bytes.
        const char* blockEnd = blockBegin + static_cast<size_t>(e.block.length()) * (e.block.isUtf16() ? 2 : 1);
        // The whole range must lie inside one block; a range that runs past the end is not
        // contained. An empty range exactly at the block's end still counts. If blocks overlap,
        // the one registered first answers.
        if (blockBegin && begin >= blockBegin && end <= blockEnd) {
            if (keep)
                *keep = e.keep;
            return true;
        }
    }
    return false;
}

void KConstantDataRegistry::setMemoryDebugging(bool on)
{
    // Relaxed order is enough because the flag publishes no other data.
    memoryDebugging.store(on, std::memory_order_relaxed);
}

bool KConstantDataRegistry::isMemoryDebugging()
{
    return memoryDebugging.load(std::memory_order_relaxed);
}
