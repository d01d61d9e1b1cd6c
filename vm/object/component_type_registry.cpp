/*
 * Records each component type once and indexes it for the lookups the VM makes later. add() puts
 * the type in a name table, then enter() gives it an index and files its meta-object, setup hook
 * and vtable. Those fields are read only at that moment, so a descriptor must be filled in before
 * it is added. The registry stores the pointers it is given, so descriptors must outlive it.
 */
#include "vm/object/component_type_registry.h"

#include "vm/object/object.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {
std::atomic<ComponentTypeRegistry*> g_registry{nullptr};
std::mutex g_registryMutex;
// Main thread only: set on entry to the first registration, never cleared.
bool g_builtinsRegistered = false;
void (*g_builtinsRoutine)() = nullptr;
} // namespace

ComponentTypeRegistry::ComponentTypeRegistry()
{
    m_typesByMetaObject.max_load_factor(1.0f);
    m_setupHooks.max_load_factor(1.0f);
    m_enumsByKey.max_load_factor(1.0f);
}

ComponentTypeRegistry* ComponentTypeRegistry::instance()
{
    ComponentTypeRegistry* registry = g_registry.load(std::memory_order_acquire);
    if (registry)
        return registry;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // Another thread may have made the registry while this one waited for the lock. The mutex
    // already orders this load, so relaxed is enough.
    registry = g_registry.load(std::memory_order_relaxed);
    if (!registry) {
        registry = new ComponentTypeRegistry;
        g_registry.store(registry, std::memory_order_release);
    }
    return registry;
}

void ComponentTypeRegistry::enter(ComponentType* type)
{
    // The index is the position the type is about to take, so typeAt(index) leads back to it.
    type->index = static_cast<uint32_t>(m_types.size());
    if (type->metaObject)
        m_typesByMetaObject[type->metaObject] = type;
    m_types.push_back(type);
    if (type->setupHook)
        m_setupHooks.insert(type->setupHook);
    if (type->vtable) {
        // An instanceSize left at 0 counts as the size of a plain Object.
        enterVtable(type->vtable, std::max(sizeof(Object), size_t(type->instanceSize)), type->imageWordsRefusal);
        const uintptr_t word = reinterpret_cast<uintptr_t>(type->vtable);
        m_lowestVtable = std::min(m_lowestVtable, word);
        m_highestVtable = std::max(m_highestVtable, word);
    }
}

void ComponentTypeRegistry::add(ComponentType* type, ComponentTypeNameTable* parent)
{
    ComponentTypeNameTable* table = parent ? parent : &m_root;
    type->parentNames = table;
    if (!type->name.isEmpty()) {
        KString key = type->name;
        key.ensureOwned();
        (*table)[key] = type;
    }
    enter(type);
    // An attached type is entered right after its owner: if the owner has index 5, it gets 6.
    if (type->attachedType) {
        type->attachedType->parentNames = table;
        enter(type->attachedType);
    }
}

ComponentType* ComponentTypeRegistry::find(const KString& name) const
{
    auto found = m_root.find(name);
    return found == m_root.end() ? nullptr : found->second;
}

ComponentType* ComponentTypeRegistry::find(
    const KString& name, const std::vector<const ComponentTypeNameTable*>& namespaces) const
{
    for (const ComponentTypeNameTable* table : namespaces) {
        if (!table)
            continue;
        auto found = table->find(name);
        if (found != table->end())
            return found->second;
    }
    return find(name);
}

void ComponentTypeRegistry::registerBuiltins()
{
    if (g_builtinsRegistered || !g_builtinsRoutine)
        return;
    // Set before the call, so a nested registerBuiltins() inside the routine returns at once.
    g_builtinsRegistered = true;
    g_builtinsRoutine();
}

void ComponentTypeRegistry::setBuiltinsRoutine(void (*routine)())
{
    g_builtinsRoutine = routine;
}

bool ComponentTypeRegistry::builtinsRegistered()
{
    return g_builtinsRegistered;
}

ComponentType* ComponentTypeRegistry::findByMetaObject(const MetaObject* meta) const
{
    auto found = m_typesByMetaObject.find(meta);
    return found == m_typesByMetaObject.end() ? nullptr : found->second;
}

ComponentType* ComponentTypeRegistry::objectType()
{
    // Only a successful lookup is kept; while "Object" is not registered, each call searches
    // again.
    if (!m_objectType)
        m_objectType = find(KString::fromLiteral("Object"));
    return m_objectType;
}

std::vector<ComponentType*> ComponentTypeRegistry::typesIn(const ComponentTypeNameTable* table) const
{
    const ComponentTypeNameTable& t = table ? *table : m_root;
    std::vector<ComponentType*> out;
    for (const auto& entry : t)
        out.push_back(entry.second);
    return out;
}

std::vector<void (*)()> ComponentTypeRegistry::setupHooks() const
{
    return std::vector<void (*)()>(m_setupHooks.begin(), m_setupHooks.end());
}

void ComponentTypeRegistry::addCoreName(const KString& name)
{
    KString owned = name;
    owned.ensureOwned();
    m_coreNames.push_back(owned);
}

bool ComponentTypeRegistry::isCoreName(const KString& name) const
{
    for (const KString& core : m_coreNames) {
        if (core == name)
            return true;
    }
    return false;
}

void ComponentTypeRegistry::enterVtable(
    const void* vtable, size_t size, const char* (*imageWordsRefusal)(const char*, size_t))
{
    // Keeps the table at most half full, so a probe always meets an empty slot. With 16 slots, a
    // call that finds 8 vtables gives 18 > 16 and doubles the table to 32.
    if ((m_vtableCount + 1) * 2 > m_vtableSlots.size()) {
        std::vector<VtableSlot> old(m_vtableSlots.size() * 2);
        old.swap(m_vtableSlots);
        // Must drop before the slots are put back, because vtableSlot() hashes with it: 60 for 16
        // slots, 59 for 32.
        --m_vtableShift;
        for (const VtableSlot& slot : old) {
            if (slot.vtable)
                *const_cast<VtableSlot*>(vtableSlot(slot.vtable)) = slot;
        }
    }
    VtableSlot* slot = const_cast<VtableSlot*>(vtableSlot(vtable));
    if (!slot->vtable) {
        slot->vtable = vtable;
        ++m_vtableCount;
    }
    // Types that share a vtable share this slot, so sizes 64 and 96 leave 96.
    slot->size = std::max(slot->size, size);
    // A type without a check leaves an earlier type's check in place; a later non-null one
    // replaces it.
    if (imageWordsRefusal)
        slot->imageWordsRefusal = imageWordsRefusal;
}

const void* ComponentTypeRegistry::vtableOf(uint32_t index)
{
    ComponentTypeRegistry* registry = instance();
    // The image decoder calls this with indexes read from image bytes, so the range is tested
    // before the access.
    if (index >= registry->typeCount())
        return nullptr;
    return registry->m_types[index]->vtable;
}
