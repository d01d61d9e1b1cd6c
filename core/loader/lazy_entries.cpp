#include "core/loader/lazy_entries.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace LazyEntries {

namespace {

[[noreturn]] void missing(const char* library, const char* what)
{
    std::fprintf(stderr, "kivo: %s: %s\n", library, what);
    std::fflush(stderr);
    std::_Exit(127);
}

void* open(const char* soname)
{
    // Global, as a library linked at start-up would be: GStreamer's plugins
    // and GLib's type system find each other's symbols by name.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* why = ::dlerror();
        missing(soname, why ? why : "cannot be opened");
    }
    return handle;
}

std::mutex& bindLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

} // namespace

void bindAll(const char* const* sonames, size_t sonameCount, const Entry* entries, size_t entryCount)
{
    // Every table binds once; a second thread that met a stub meanwhile
    // finds it bound.
    std::lock_guard<std::mutex> hold(bindLock());
    static std::vector<const Entry*>* bound = new std::vector<const Entry*>;
    if (std::find(bound->begin(), bound->end(), entries) != bound->end())
        return;
    void* handles[16] = {};
    if (sonameCount > sizeof handles / sizeof *handles)
        missing(sonames[0], "too many libraries in one table");
    for (size_t i = 0; i < entryCount; ++i) {
        const Entry& entry = entries[i];
        if (size_t(entry.library) >= sonameCount)
            missing(sonames[0], "an entry names no library of its table");
        void*& handle = handles[entry.library];
        if (!handle)
            handle = open(sonames[entry.library]);
        void* address = ::dlsym(handle, entry.name);
        if (!address)
            missing(sonames[entry.library], entry.name);
        // Other threads read slots without the lock: each is one aligned word.
        std::atomic_ref<void*>(*entry.slot).store(address, std::memory_order_release);
    }
    bound->push_back(entries);
}

void* dataSymbol(const char* const* sonames, size_t sonameCount, const char* name)
{
    std::lock_guard<std::mutex> hold(bindLock());
    for (size_t i = 0; i < sonameCount; ++i) {
        if (void* address = ::dlsym(open(sonames[i]), name))
            return address;
    }
    missing(sonames[0], name);
}

} // namespace LazyEntries
