#pragma once

#include "compiler/codegen/ir_types.h"
#include "compiler/common/error.h"
#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <unordered_map>
#include <vector>

namespace Vador {
class MachineCompiler;
}

namespace Helium {

struct SourceUnit;
struct TypeReference;

// The records of the compiler's unit and pass tables, and the lookups that
// hold them.

// A one-entry cache in front of a map that only grows: asking for the last
// key again answers without touching the map. Values keep their addresses.
// The entries stand in chunks that never move, in the order of their keys'
// first use; an open-addressing table (linear probing, at most half full) of
// entry numbers + 1 finds them, so an entry costs no node of its own and the
// whole map goes in a few frees.
template <class Key, class Value>
class MemoLookup {
public:
    MemoLookup() = default;
    ~MemoLookup() { release(); }
    MemoLookup(const MemoLookup&) = delete;
    MemoLookup& operator=(const MemoLookup&) = delete;

    // The value of key, made (default-constructed) on first use.
    Value& get(const Key& key)
    {
        if (m_last && m_lastKey == key)
            return *m_last;
        ++m_mapAccesses;
        if ((m_size + 1) * 2 > m_slots.size())
            rehash();
        const size_t mask = m_slots.size() - 1;
        for (size_t at = slotOf(key, mask);; at = (at + 1) & mask) {
            uint32_t& slot = m_slots[at];
            if (!slot) {
                Entry* made = append(key);
                slot = uint32_t(m_size);
                return remember(key, made);
            }
            Entry& held = entry(slot - 1);
            if (held.key == key)
                return remember(key, &held);
        }
    }
    uint64_t mapAccesses() const { return m_mapAccesses; }
    template <class F>
    void forEach(F&& visit) const
    {
        for (size_t i = 0; i < m_size; ++i) {
            const Entry& held = entry(i);
            visit(held.key, held.value);
        }
    }
    size_t size() const { return m_size; }
    // Drops every value and the table.
    void release()
    {
        for (size_t i = m_size; i > 0; --i)
            entry(i - 1).~Entry();
        for (Entry* chunk : m_chunks)
            ::operator delete(static_cast<void*>(chunk));
        std::vector<Entry*>().swap(m_chunks);
        std::vector<uint32_t>().swap(m_slots);
        m_size = 0;
        m_last = nullptr;
        m_lastKey = Key{};
    }

private:
    static constexpr size_t ChunkShift = 6; // 64 entries a chunk
    static constexpr size_t ChunkSize = size_t(1) << ChunkShift;

    struct Entry {
        explicit Entry(const Key& k) : key(k) { }
        Key key;
        Value value{};
    };

    Value& remember(const Key& key, Entry* held)
    {
        m_last = &held->value;
        m_lastKey = key;
        return held->value;
    }
    Entry& entry(size_t index) const { return m_chunks[index >> ChunkShift][index & (ChunkSize - 1)]; }
    Entry* append(const Key& key)
    {
        if ((m_size >> ChunkShift) == m_chunks.size())
            m_chunks.push_back(static_cast<Entry*>(::operator new(sizeof(Entry) * ChunkSize)));
        Entry* made = new (&m_chunks[m_size >> ChunkShift][m_size & (ChunkSize - 1)]) Entry(key);
        ++m_size;
        return made;
    }
    // The keys are addresses. Records are asked for in runs of nearby keys
    // (one file's declarations, parsed into one pool after each other), so
    // nearby keys take nearby slots: a 16-byte step of the address is one
    // slot, and a run's slots share cache lines and pages instead of each
    // being a miss in a table of millions. The bits above 64 MB choose an
    // offset by a multiplication, so that heaps of the same layout (each
    // thread's arena is a 64 MB-aligned heap) do not fall on the same slots.
    static size_t slotOf(const Key& key, size_t mask)
    {
        const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(key));
        const uint64_t region = ((address >> 26) * 0x9e3779b97f4a7c15ull) >> 32;
        return size_t((address >> 4) + region) & mask;
    }
    void rehash()
    {
        size_t size = 64;
        while (size < (m_size + 1) * 2)
            size *= 2;
        m_slots.assign(size, 0);
        const size_t mask = size - 1;
        for (size_t i = 0; i < m_size; ++i) {
            size_t at = slotOf(entry(i).key, mask);
            while (m_slots[at])
                at = (at + 1) & mask;
            m_slots[at] = uint32_t(i + 1);
        }
    }

    std::vector<Entry*> m_chunks;
    std::vector<uint32_t> m_slots;
    size_t m_size = 0;
    Key m_lastKey{};
    Value* m_last = nullptr;
    uint64_t m_mapAccesses = 0;
};

// The types a base-chain walk has visited, to stop at a type met again.
template <class T>
class VisitList {
public:
    struct Found {
        bool found = false;
        int position = -1;
    };
    Found contains(const T& item) const
    {
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i] == item)
                return {true, int(i)};
        }
        return {};
    }
    void append(const T& item)
    {
        if (m_items.size() == m_items.capacity())
            m_items.reserve(m_items.empty() ? 8 : m_items.capacity() * 2);
        m_items.push_back(item);
    }
    size_t size() const { return m_items.size(); }

private:
    std::vector<T> m_items;
};

// The compile record of one unit: the error list of its source file, its
// name and its 16-bit source file id, and for a component file its states
// companion with the companion's machine compiler.
struct UnitRecord {
    ErrorList errors;
    KString name;
    KString relativePath;
    uint16_t sourceFileId = 0;
    UnitRecord* enclosing = nullptr;
    uint32_t flags = 0;
    uint32_t fileFlags = 0;
    Vador::MachineCompiler* machine = nullptr;
    SourceUnit* statesUnit = nullptr;
};

// What a type reference names. For a component the target is the
// SourceUnit of its file.
struct TypeRecord {
    enum Kind : int32_t {
        Unresolved = 0,
        NativeType = 1, // a built-in native type
        Enumeration = 2,
        EnumerationValue = 3,
        Component = 4,
        Element = 5, // an element declared in a component
        Value = 6, // a value type
        Folder = 7, // a namespace folder
        Datum = 8, // a model datum type
    };
    int32_t kind = Unresolved;
    const void* target = nullptr;
    KString name;
    // Value 3 (RecursiveUse) is set when the type was used inside itself;
    // later passes test bit 0 (Failed) and treat the type as failed.
    static constexpr uint32_t RecursiveUse = 0x3;
    static constexpr uint32_t Failed = 0x1;
    // The errors of a component's file were reported where it is used.
    static constexpr uint32_t ErrorsReported = 0x4;
    uint32_t flags = 0;
    const TypeReference* key = nullptr;
    uint64_t number = 0; // a value type's id, an enumeration value's number
    uint64_t enumId = 0; // an enumeration or its value: odd for a built-in enumeration, else its record's image offset
};

// A datum type descriptor: its type word and flags.
struct DatumDescriptor {
    uint64_t typeWord = 0;
    uint32_t flags = 0;
};

// One entry of a meta-object's list of nested datum types.
struct NestedDatumType {
    KString name;
    const DatumDescriptor* descriptor = nullptr;
};

// One state a condition set resolves to: how many enclosing compounds were
// walked outwards before a state machine knew the name, and the state id.
struct StatePair {
    uint32_t depth = 0;
    uint32_t stateId = 0;

    // The low 10 bits of a state id are the state's index in its machine.
    static constexpr uint32_t IndexMask = 0x3ff;
    // Nearer machines first; within one depth, higher state indexes first.
    bool precedes(const StatePair& other) const
    {
        if (depth != other.depth)
            return depth < other.depth;
        return (stateId & IndexMask) > (other.stateId & IndexMask);
    }
    bool operator==(const StatePair& other) const { return depth == other.depth && stateId == other.stateId; }
};

// The compile record of one condition set: its resolved states and the
// device bits it adds within its group. Zero-filled on first lookup.
struct ConditionSetRecord {
    std::vector<StatePair> pairs;
    uint32_t effectiveDeviceMask = 0;
};

// A plain record type whose fields are declared by name and type, laid out
// as a meta-object of model datums.
struct DatumTypeDefinition {
    struct Field {
        Ruda::IR::Typed type;
        KString name;
    };
    KString name;
    std::vector<Field> fields;
};

} // namespace Helium
