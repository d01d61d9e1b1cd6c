#include "vm/containers/list_words.h"

#include "vm/handles/handle_bits.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace Ruda::VM::ListWords {

namespace {

uint64_t mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Made on first use, so that no list sealed during static start-up sees
// another key later.
uint64_t processKey()
{
    static const uint64_t key = [] {
        std::random_device device;
        return (uint64_t(device()) << 32) ^ device() ^ mix(reinterpret_cast<uintptr_t>(&device));
    }();
    return key;
}

// The module image of a context, or false when it has none to bound words by.
bool imageOf(const Context* context, const char** base, size_t* size)
{
    if (!context || !context->module || !context->imageBase)
        return false;
    *base = context->imageBase;
    *size = context->module->imageSize();
    return true;
}

} // namespace

namespace {

std::mutex& kindsLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<uint32_t>& kinds()
{
    static std::vector<uint32_t> keys;
    return keys;
}

} // namespace

uint32_t kindKey(const void* kind)
{
    uint32_t key = static_cast<uint32_t>(mix(processKey() ^ mix(reinterpret_cast<uintptr_t>(kind))));
    const std::lock_guard<std::mutex> hold(kindsLock());
    std::vector<uint32_t>& keys = kinds();
    // Distinct and nonzero, so that no kind seals as another.
    while (key == 0 || std::find(keys.begin(), keys.end(), key) != keys.end())
        key = static_cast<uint32_t>(mix(key + 1));
    keys.push_back(key);
    return key;
}

bool isKindKey(uint32_t key)
{
    const std::lock_guard<std::mutex> hold(kindsLock());
    const std::vector<uint32_t>& keys = kinds();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

uint32_t seal(const void* cell, uint64_t storage, uint64_t slots)
{
    const uint64_t x = mix(mix(processKey() ^ reinterpret_cast<uintptr_t>(cell)) ^ storage) ^ slots;
    return static_cast<uint32_t>(mix(x));
}

const char* storageBoundsRefusal(const Context* context, uint64_t offset, uint64_t slotBytes)
{
    const char* base;
    size_t size;
    if (!imageOf(context, &base, &size))
        return "list storage in an image without its module";
    if (offset % 8 != 0 || offset < 8 || offset > size || size - offset < 8)
        return "list storage outside the module image";
    uint32_t count;
    std::memcpy(&count, base + offset, 4);
    if (uint64_t(count) * slotBytes > size - offset - 8)
        return "list storage runs past the module image";
    return nullptr;
}

const char* objectStorageRefusal(const Context* context, const Object* owner, uint64_t offset)
{
    if (const char* refusal = storageBoundsRefusal(context, offset, 8))
        return refusal;
    if (!owner || owner->context() != context)
        return "list storage of an object outside its context";
    const uintptr_t start = reinterpret_cast<uintptr_t>(context) + Context::HeaderSize;
    const uintptr_t end = reinterpret_cast<uintptr_t>(context) + context->blockBytes;
    const uintptr_t from = reinterpret_cast<uintptr_t>(owner);
    const ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    uint32_t count;
    std::memcpy(&count, context->imageBase + offset, 4);
    for (uint32_t i = 0; i < count; ++i) {
        int64_t distance;
        std::memcpy(&distance, context->imageBase + offset + 8 + size_t(i) * 8, 8);
        if (distance == 0)
            continue;
        const uintptr_t at = from + static_cast<uintptr_t>(distance);
        if (at % 8 != 0 || at < start || at > end || end - at < sizeof(Object))
            return "list element outside its context";
        const void* vtable;
        std::memcpy(&vtable, reinterpret_cast<const void*>(at), sizeof vtable);
        const size_t instance = registry->isKnownVtable(vtable) ? registry->instanceSizeOf(vtable) : 0;
        if (instance == 0 || end - at < instance)
            return "list element is not an object inside its context";
    }
    return nullptr;
}

const char* slotTableRefusal(const Context* context, uint64_t offset)
{
    const char* base;
    size_t size;
    if (!imageOf(context, &base, &size))
        return "element-slot table in an image without its module";
    if (offset % 4 != 0 || offset < 8 || offset > size || size - offset < 4)
        return "element-slot table outside the module image";
    uint32_t count;
    std::memcpy(&count, base + offset, 4);
    if (uint64_t(count) * 4 > size - offset - 4)
        return "element-slot table runs past the module image";
    return nullptr;
}

} // namespace Ruda::VM::ListWords
