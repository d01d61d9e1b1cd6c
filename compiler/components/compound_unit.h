#pragma once

#include "compiler/ast/source_location.h"
#include "compiler/codegen/codegen_unit.h"
#include "compiler/codegen/ir_types.h"
#include "compiler/components/native_instances.h"
#include "core/string/kstring.h"
#include "core/string/kstring_hash.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class ContextImageWriter;

namespace Ruda::IR {
struct Environment;
}

namespace Helium {

class Compiler;
struct SourceUnit;
class CompoundUnit;
class ComponentCompoundUnit;
struct TypeRecord;
class ElementCompoundUnit;

namespace Debug {
class Compound;
}
struct TypeReference;
namespace IR {
class Object;
class Value;
struct Behavior;
} // namespace IR

struct PairHash {
    size_t operator()(const std::pair<uint64_t, int32_t>& pair) const
    {
        return std::hash<uint64_t>()(pair.first * 31 + uint64_t(uint32_t(pair.second)));
    }
};

// The allocator of a compound's tables: a node (one element) comes from the
// compiler's pool, which the compound lives as long as, so an entry costs no
// heap allocation and no free of its own (an erased entry's node stays); the
// bucket arrays, which a growing table replaces, stay on the heap so that
// the ones it gives up serve other allocations. Without a pool, the heap.
template <class T>
class CompoundAllocator {
public:
    using value_type = T;

    CompoundAllocator() noexcept = default;
    explicit CompoundAllocator(MemoryPool* pool) noexcept : m_pool(pool) { }
    template <class U>
    CompoundAllocator(const CompoundAllocator<U>& other) noexcept : m_pool(other.pool())
    {
    }

    T* allocate(size_t count)
    {
        if (count == 1 && m_pool)
            return static_cast<T*>(alignof(T) > 8 ? m_pool->allocateAligned16(sizeof(T)) : m_pool->allocate(sizeof(T)));
        if (count > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }
    void deallocate(T* p, size_t count) noexcept
    {
        if (count != 1 || !m_pool)
            ::operator delete(p);
    }

    MemoryPool* pool() const noexcept { return m_pool; }

    template <class U>
    bool operator==(const CompoundAllocator<U>& other) const noexcept
    {
        return m_pool == other.pool();
    }

private:
    MemoryPool* m_pool = nullptr;
};

template <class Key, class Value, class Hash = std::hash<Key>>
using CompoundMap =
    std::unordered_map<Key, Value, Hash, std::equal_to<Key>, CompoundAllocator<std::pair<const Key, Value>>>;
template <class Key, class Hash = std::hash<Key>>
using CompoundSet = std::unordered_set<Key, Hash, std::equal_to<Key>, CompoundAllocator<Key>>;

// One slot of a compound's environment: what a script name there stands for.
struct EnvironmentEntry {
    IR::Object* object = nullptr;
    const TypeRecord* type = nullptr;
    CompoundUnit* machine = nullptr; // the compound of a state machine
    uint64_t slot = 0; // offset in the compound's image
    bool local = false;
};

// The compiler's working record of one compound while the passes run over it:
// a type the program defines, with its own frozen image. Made in the
// compiler's pool and destroyed with it.
class CompoundUnit {
public:
    // flags
    static constexpr uint8_t Compiling = 0x1;
    static constexpr uint8_t Finished = 0x2;
    static constexpr uint8_t Started = 0x4;
    static constexpr uint8_t HiddenFromNaming = 0x8;

    explicit CompoundUnit(Compiler* compiler);
    virtual ~CompoundUnit();
    CompoundUnit(const CompoundUnit&) = delete;
    CompoundUnit& operator=(const CompoundUnit&) = delete;

    virtual ElementCompoundUnit* asElement() { return nullptr; }
    virtual const ElementCompoundUnit* asElement() const { return nullptr; }
    virtual ComponentCompoundUnit* asComponent() { return nullptr; }
    virtual const ComponentCompoundUnit* asComponent() const { return nullptr; }

    CompoundUnit* firstChild() const { return reinterpret_cast<CompoundUnit*>(firstChildWord & ~uintptr_t(3)); }
    // Pushes child at the head of this unit's child list (tag bits kept).
    void attachChild(CompoundUnit* child);

    Compiler* compiler = nullptr;
    CompoundImage image;
    uint32_t cleared = 0;
    int32_t serial = 0;
    SourceUnit* source = nullptr;
    uint8_t flags = 0;
    KString namePrefix;
    KString name;
    std::vector<IR::Object*> roots;
    // The unit's inline components (foreach delegates, implicit components).
    std::vector<IR::Object*> inlineComponents;
    std::vector<void*> handlers; // IR::EventHandler records
    std::vector<IR::Behavior*> behaviors;
    CompoundUnit* attachment = nullptr;
    Debug::Compound* debug = nullptr;
    std::vector<EnvironmentEntry> environment;
    // The slot of each symbol in environment (its object, type record or
    // machine unit), kept by Compiler::appendEnvironmentEntry and
    // Compiler::removeEnvironmentEntries.
    CompoundMap<const void*, uint64_t> environmentSlots;
    CompoundMap<uint64_t, uint64_t> objectSlots;
    CompoundSet<std::pair<uint64_t, int32_t>, PairHash> animatedProperties;
    int32_t stateMachine = -1;
    uint64_t stateMachineSlot = 0;
    uint64_t reserved = 0;
    std::vector<uint64_t> multiEntryHolders;
    // Change handlers on value properties: (instance's frozen pointer, member
    // index), appended by the property assignment pass; their cells are
    // registered when the unit's image is finished.
    std::vector<std::pair<uint64_t, int32_t>> changeHandlers;
    CompoundUnit* nextSibling = nullptr;
    uintptr_t firstChildWord = 0;

    // Meta-object types and aliases: the image the compound's instances are
    // laid out in, and each compiled object's instance there (a frozen
    // pointer into it); filled by the object layout.
    ContextImageWriter* instanceImage = nullptr;
    CompoundMap<const IR::Object*, uint64_t> instances;

    // Object layout: the image instanceImage points at unless a caller set
    // its own, made by the layout pass; the reverse of objectSlots (the
    // first object of a slot stays); each laid-out slot's parent slot; the
    // data offsets of root objects by compound id; and the (slot, object)
    // pairs of the SystemComponent records made for defined components.
    std::unique_ptr<ContextImageWriter> ownedInstanceImage;
    CompoundMap<uint64_t, IR::Object*> slotObjects;
    CompoundMap<uint64_t, uint64_t> childParents;
    std::map<int32_t, std::vector<uint64_t>> rootPositions;
    std::vector<std::pair<uint64_t, IR::Object*>> localComponents;
    std::vector<std::pair<uint64_t, IR::Object*>> instantiations;
    // Set when a use inside this compound passed the instance-image bound
    // (reported there); users of this compound then lay out placeholders
    // without a further report.
    bool instanceImageTooLarge = false;

    // The name of the compound's segment: its file and its qualified name in
    // it ("<path>#<prefix>.<name>").
    KString segmentName() const;

    // Words of the instance image (environment cells, record words); a word
    // outside the image reads 0 and is not written.
    uint64_t readInstanceWord(uint64_t offset) const;
    void writeInstanceWord(uint64_t offset, uint64_t value);
    // The same for a word holding a module offset (tag bits kept), noted as
    // one for relocation.
    void writeInstanceOffsetWord(uint64_t offset, uint64_t value);
    // Notes the word at `word`, written through a raw pointer, as holding a
    // module offset, when it lies inside the instance image.
    void noteInstanceOffsetAt(const char* word);
    // Appends a zeroed 8-byte cell to the instance image: its offset, 0 when none.
    uint64_t allocateInstanceWord();

    // Property assignment: the value that first wrote each storage key (a
    // second write, say through an alias, is reported). A table of open
    // addressing: one entry per assignment, no node each.
    struct AssignedStorage {
        // Records value (not null) for key when key has none: null then, else
        // the value that claimed key first.
        [[nodiscard]] const IR::Value* claim(uint64_t key, const IR::Value* value);
        // Frees the table: the compound's own property assignment is its only
        // reader, and every compound kept one to the end (a kilobyte or more
        // each).
        void release()
        {
            std::vector<std::pair<uint64_t, const IR::Value*>>().swap(m_slots);
            m_count = 0;
        }

    private:
        std::vector<std::pair<uint64_t, const IR::Value*>> m_slots; // a power of two long; null values are empty
        size_t m_count = 0;
    };
    AssignedStorage assignedStorage;

    // State-machine binding: the machine table's module-data offset with tag
    // bit 1 (0 when the compound has no machine). The machine's index is
    // stateMachine and its instance record's position stateMachineSlot.
    uint64_t machineTableReference = 0;

    // State-dependent values: the module-image positions of the table
    // records written for this compound's state-dependent values, in the
    // order they were written. After the machine is bound they are listed in
    // a table the machine reaches (Compiler::bindStateMachine).
    std::vector<uint64_t> stateValueRecords;

    // Module offsets of this compound's data that words of the module's own
    // tables name (a machine entry's condition code, a machine table's list
    // of state-dependent values): written while the compound is bound, so
    // they are its exported places (see ModuleSplitInput::Compound::named).
    std::vector<uint64_t> moduleNamedData;
};

// The compound of a type defined by an object inside a file.
class ComponentCompoundUnit final : public CompoundUnit {
public:
    struct Location {
        int32_t offset = -1;
        int32_t length = -1;
        int32_t line = 0;
        int32_t column = 0;
    };

    explicit ComponentCompoundUnit(Compiler* compiler);

    ComponentCompoundUnit* asComponent() override { return this; }
    const ComponentCompoundUnit* asComponent() const override { return this; }

    CompoundUnit* outer = nullptr;
    Location location;
    IR::Object* definition = nullptr;
    // A member the compound declares for its code (such as the loop variable
    // of a for-each object expression). Its storage slot in the instance
    // image is allocated at the first use that has a base, with the cell
    // size and dispatcher of its type.
    struct Member {
        KString name;
        Ruda::IR::Typed type;
        uint64_t slot = 0; // 0 until allocated
        uint64_t cellSize = 0;
        uint32_t dispatcher = 0;
        const void* declaration = nullptr; // the declaring syntax node, if any
        // Non-zero when type names a frozen meta-object of the module image
        // being written: its image offset, from which the type is made again
        // at each use (the image moves as it grows).
        uint64_t imageType = 0;
    };
    std::vector<Member> members;
    // The environment of the function the compound's definition is written
    // in (an object definition inside script code), null when none; its
    // variables are the compound's script declarations.
    Ruda::IR::Environment* scriptEnvironment = nullptr;
    // The slots of the used top-level script declarations, by name.
    KStringHash declarationSlots;
    // One record per parameter of the definition, with its resolved type.
    struct Parameter {
        int32_t index = 0;
        KString name;
        Ruda::IR::Typed type;
        Silver::SourceLocation location;
    };
    std::vector<Parameter> parameters;
    std::unordered_set<const void*> referencedDeclarations;
    uint64_t mainSlot = 0;

    // For-each bodies
    // The formals reserved for the compound by the function scan: the loop
    // variable of the for-each object expression that repeats it, typed by
    // the code generator when it translates that expression.
    std::vector<Ruda::ComponentServices::FormalReservation> formalReservations;

    // Element construction
    // The module-data position of the constructor code that stores the
    // arguments of a `new` into the parameters' cells; 0 when there is none.
    uint64_t constructorCode = 0;
};

// The compound of a component file.
class ElementCompoundUnit final : public CompoundUnit {
public:
    explicit ElementCompoundUnit(Compiler* compiler);

    ElementCompoundUnit* asElement() override { return this; }
    const ElementCompoundUnit* asElement() const override { return this; }

    // The implicit static component made for each type named as a value.
    std::unordered_map<const TypeReference*, IR::Object*> implicitComponents;
};

} // namespace Helium
