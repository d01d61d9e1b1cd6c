#pragma once

#include "vm/object/component_type.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class EnumType;

// The process-wide table of built-in component types, native classes and
// enumerations. Component types are found by index, by name (nested names in
// their parent type's table) and by meta-object; classes and enums by index.
class ComponentTypeRegistry {
public:
    // Created on first use; only the creation is locked.
    static ComponentTypeRegistry* instance();

    // Enters a type (and its attached type, without a name) in parent's name
    // table (null: the root table).
    void add(ComponentType* type, ComponentTypeNameTable* parent = nullptr);

    // Registers the built-in set through the routine the run time installed,
    // once per process; later calls (and calls before a routine is installed)
    // return at once.
    static void registerBuiltins();
    static void setBuiltinsRoutine(void (*routine)());
    static bool builtinsRegistered();

    uint32_t typeCount() const { return static_cast<uint32_t>(m_types.size()); }
    ComponentType* typeAt(uint32_t index) const { return m_types[index]; }
    ComponentType* find(const KString& name) const;
    ComponentType* find(const KString& name, const std::vector<const ComponentTypeNameTable*>& namespaces) const;
    // The type whose meta-object is meta (the latest one registered), or null.
    ComponentType* findByMetaObject(const MetaObject* meta) const;
    ComponentType* objectType();
    std::vector<ComponentType*> types() const { return m_types; }
    std::vector<ComponentType*> typesIn(const ComponentTypeNameTable* table) const;
    const ComponentTypeNameTable& root() const { return m_root; }
    std::vector<void (*)()> setupHooks() const;

    void addCoreName(const KString& name);
    bool isCoreName(const KString& name) const;
    std::vector<KString> coreNames() const { return m_coreNames; }

    // The vtable of a component type index, or null for an unknown or abstract
    // type (the decoder of encoded context images refuses those).
    static const void* vtableOf(uint32_t index);
    // Whether a vtable pointer is that of a registered component type.
    // The range test first: readers scan whole blocks with it.
    bool isKnownVtable(const void* vtable) const
    {
        const uintptr_t word = reinterpret_cast<uintptr_t>(vtable);
        return word && word >= m_lowestVtable && word <= m_highestVtable && vtableSlot(vtable)->vtable;
    }
    // The instance size of the registered type with this vtable (the largest
    // when several share it; at least an Object's), or 0 for an unknown one.
    size_t instanceSizeOf(const void* vtable) const
    {
        const uintptr_t word = reinterpret_cast<uintptr_t>(vtable);
        if (!word || word < m_lowestVtable || word > m_highestVtable)
            return 0;
        return vtableSlot(vtable)->size;
    }
    // The image check of the native words of the type with this vtable
    // (ComponentType::imageWordsRefusal), or null.
    auto imageWordsRefusalOf(const void* vtable) const -> const char* (*)(const char*, size_t)
    {
        const uintptr_t word = reinterpret_cast<uintptr_t>(vtable);
        if (!word || word < m_lowestVtable || word > m_highestVtable)
            return nullptr;
        return vtableSlot(vtable)->imageWordsRefusal;
    }

private:
    friend class TypeRegistry;
    ComponentTypeRegistry();
    void enter(ComponentType* type);

    std::vector<ComponentType*> m_types;
    ComponentTypeNameTable m_root;
    std::unordered_map<const MetaObject*, ComponentType*> m_typesByMetaObject;
    std::unordered_set<void (*)()> m_setupHooks;
    std::vector<MetaObject*> m_classes;
    std::vector<EnumType*> m_enums;
    std::unordered_map<const void*, uint32_t> m_enumsByKey;
    std::vector<KString> m_coreNames;
    std::vector<KString> m_nativeTypeNames;
    // Registered vtables and their instance sizes: open addressing with
    // linear probing in a power-of-two table at most half full, so a lookup
    // (every object of every context a record makes) is one or two probes.
    struct VtableSlot {
        const void* vtable = nullptr;
        size_t size = 0;
        const char* (*imageWordsRefusal)(const char* instance, size_t available) = nullptr;
    };
    // The slot of vtable, or the empty slot where it would go.
    const VtableSlot* vtableSlot(const void* vtable) const
    {
        const size_t mask = m_vtableSlots.size() - 1;
        size_t at = ((reinterpret_cast<uintptr_t>(vtable) >> 3) * 0x9E3779B97F4A7C15ull) >> m_vtableShift;
        while (m_vtableSlots[at].vtable && m_vtableSlots[at].vtable != vtable)
            at = (at + 1) & mask;
        return &m_vtableSlots[at];
    }
    void enterVtable(const void* vtable, size_t size, const char* (*imageWordsRefusal)(const char*, size_t));
    std::vector<VtableSlot> m_vtableSlots = std::vector<VtableSlot>(16);
    uint32_t m_vtableShift = 60; // 64 - log2 of the table's size
    size_t m_vtableCount = 0;
    uintptr_t m_lowestVtable = UINTPTR_MAX;
    uintptr_t m_highestVtable = 0;
    ComponentType* m_objectType = nullptr;
};
