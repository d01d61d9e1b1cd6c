#include "core/string/constant_data_registry.h"

#include "core/string/kstring.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct Entry {
    KContextHandle context;
    KString block;
    bool keep;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
};

// Made on first use and never destroyed, so strings released during exit
// can still ask.
Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

std::atomic<bool> memoryDebugging{false};

Entry* findEntry(Registry& r, KContextHandle context)
{
    for (Entry& e : r.entries)
        if (e.context == context)
            return &e;
    return nullptr;
}

} // namespace

void KConstantDataRegistry::registerBlock(KContextHandle context, const KString& block, bool keep)
{
    if (!context)
        return;
    Registry& r = registry();
    KString old;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Entry* e = findEntry(r, context)) {
        old = e->block; // released after the lock
        e->block = block;
        e->keep = keep;
        return;
    }
    r.entries.push_back({context, block, keep});
}

void KConstantDataRegistry::unregisterBlock(KContextHandle context)
{
    Registry& r = registry();
    KString old;
    std::lock_guard<std::mutex> lock(r.mutex);
    for (size_t i = 0; i < r.entries.size(); ++i) {
        if (r.entries[i].context == context) {
            old = r.entries[i].block;
            r.entries.erase(r.entries.begin() + static_cast<ptrdiff_t>(i));
            return;
        }
    }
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
    const char* end = begin + (bytes > 0 ? bytes : 0);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const Entry& e : r.entries) {
        const char* blockBegin = e.block.constData();
        const char* blockEnd = blockBegin + static_cast<size_t>(e.block.length()) * (e.block.isUtf16() ? 2 : 1);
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
    memoryDebugging.store(on, std::memory_order_relaxed);
}

bool KConstantDataRegistry::isMemoryDebugging()
{
    return memoryDebugging.load(std::memory_order_relaxed);
}
