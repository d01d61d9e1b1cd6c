#pragma once

#include "core/log/value_type.h"
#include "core/string/kstring.h"
#include "core/string/kstring_hash.h"
#include "vm/object/member_flags.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class EnumType;
class Object;

// The run-time type of a script-visible object. Native records (bit 0 of the
// first word clear) are built once by registration code; frozen records (bit 0
// set) are plain data inside a module image and are read in place.
class MetaObject {
public:
    // One member entry, 40 bytes, the same in both forms.
    // The flag bits (MemberFlag) are named on the record too.
    struct PropertyData : MemberFlag {
        uint64_t offset = 0; // storage offset inside the object; all ones for methods
        uint32_t handleOps = 0; // handle-operation dispatcher id
        uint32_t reserved0 = 0;
        uint32_t index = 0; // position in the inherited numbering
        uint32_t reserved1 = 0;
        uint64_t typeWord = 0; // value type, enum, object class; for methods the MethodData
        uint32_t flags = 0;
        uint32_t reserved2 = 0;

        uint32_t typeId() const;
        bool isPlainObject() const { return (flags & ObjectMask) == ObjectValue; }
        bool isBool() const { return !isPlainObject() && typeId() == Ruda::idOf(Ruda::ValueType::Bool); }
        bool isInt() const { return !isPlainObject() && typeId() == Ruda::idOf(Ruda::ValueType::Int); }
        bool isColor() const { return !isPlainObject() && typeId() == Ruda::idOf(Ruda::ValueType::Color); }
        MetaObject* objectMetaObject() const;
        bool isObjectOfType(const MetaObject* meta) const;
        bool isItemObject() const;
        // Reads the member of object as a number (bool, Int, UInt, float or
        // double cells), narrowed to float into out when out is not null.
        void readNumber(Object* object, float* out) const;
    };
    static_assert(sizeof(PropertyData) == 40);

    // Method record, the signature of a callable member: the return type
    // (null, or a type word: a static type-word record has its low two bits
    // set to 3), the required and total parameter counts, one word given at
    // creation (for script-visible members the named-options record, or
    // null), then one {encoded name word, type word} entry per parameter.
    struct MethodData {
        uint64_t reserved0 = 0;
        const void* returnType = nullptr;
        uint32_t requiredCount = 0; // parameters at this index and above are optional
        uint32_t parameterCount = 0;
        const void* extra = nullptr;

        struct Parameter {
            uint64_t name = 0; // encoded name word
            uint64_t typeWord = 0;
        };
        // One named option of the record extra points to: {u32 count, options}.
        struct NamedOption {
            uint32_t id = 0; // the name id a call carries it under
            uint32_t reserved = 0;
            uint64_t name = 0;
            uint64_t typeWord = 0;
        };

        const Parameter* parameters() const { return reinterpret_cast<const Parameter*>(this + 1); }
        // The option with the id in a record of named options ({u32 count,
        // u32 reserved, options}, the form extra and the library's member
        // tables use), or null when options is null or holds none with it.
        static const NamedOption* namedOption(const void* options, uint32_t id);
        // A record without parameters.
        static MethodData* create(const void* extra);
        // A record with parameters (kept for the life of the process).
        static MethodData* createSignature(uint64_t resultType, uint32_t requiredCount,
            const std::vector<Parameter>& parameters, const void* extra = nullptr);
        // Frees a record that no member keeps (members keep theirs for the process).
        static void destroy(MethodData* data);
    };
    static_assert(sizeof(MethodData) == 32);
    static_assert(sizeof(MethodData::Parameter) == 16);
    static_assert(sizeof(MethodData::NamedOption) == 24);

    // The byte layout of a frozen record's fixed part.
    struct FrozenHeader {
        uint64_t parentWord;
        uint64_t reserved0;
        uint16_t componentId;
        uint16_t reserved1;
        uint32_t ownProperties; // A
        uint32_t ownStatics; // B
        uint32_t nameBytes; // C
        uint32_t classNameLength;
        uint32_t staticNamesOffset;
    };
    static_assert(sizeof(FrozenHeader) == 40);
    static_assert(offsetof(FrozenHeader, componentId) == 16);
    static_assert(offsetof(FrozenHeader, ownProperties) == 20);
    static_assert(offsetof(FrozenHeader, ownStatics) == 24);
    static_assert(offsetof(FrozenHeader, nameBytes) == 28);
    static_assert(offsetof(FrozenHeader, classNameLength) == 32);
    static_assert(offsetof(FrozenHeader, staticNamesOffset) == 36);

    static constexpr uint16_t AnyComponent = 0xFFFF;

    MetaObject();
    MetaObject(const MetaObject&) = delete;
    MetaObject& operator=(const MetaObject&) = delete;

    // Native registration: a class deriving from parent (null for the root).
    static MetaObject* createNative(MetaObject* parent, const KString& name);
    // Appends an own instance member; a method whose name exists already
    // overrides it (flags 0x300) and takes the name.
    PropertyData* addProperty(const KString& name, const PropertyData& data);
    PropertyData* addMethod(const KString& name, uint32_t handleOps, const void* extra = nullptr);
    void addStatic(const KString& name, uint32_t index);
    // Appends an own static member: its record joins the member array (and
    // the numbering), its name the static-member names. A static method
    // whose name exists among the statics overrides it (flags 0x300).
    PropertyData* addStaticProperty(const KString& name, const PropertyData& data);
    // Whether native code registered the dispatcher for a type-level member
    // (a static one, or one flagged TypeLevel): its calls read no receiver
    // of the class.
    static bool isTypeLevelDispatcher(uint32_t dispatcher);
    // The signature (MethodData) a type-level method of the dispatcher was
    // registered with; null for none, and for a dispatcher registered with
    // different signatures (ambiguous is then set).
    static const void* typeLevelSignature(uint32_t dispatcher, bool* ambiguous = nullptr);
    // The static member of that name along the class chain, or null.
    PropertyData* findStatic(const KString& name) const;

    // A nested name of a native class: a value type (meta null) or a nested
    // component type (valueType 8, its meta-object).
    struct NameEntry {
        KString name;
        uint32_t valueType = 0;
        MetaObject* meta = nullptr;
    };
    void addNestedName(const NameEntry& entry) { m_nestedNames.push_back(entry); }
    const std::vector<NameEntry>& nestedNames() const { return m_nestedNames; }
    const NameEntry* findNestedName(const KString& name) const;
    // The enumerations a native class registers, in registration order.
    void addEnum(EnumType* type) { m_enums.push_back(type); }
    const std::vector<EnumType*>& enums() const { return m_enums; }
    // The index of the class's default property (inherited; all ones when none).
    uint32_t defaultPropertyIndex() const { return m_inheritedWord; }
    void setDefaultPropertyIndex(uint32_t index) { m_inheritedWord = index; }
    // Whether a class derives from this one (its names are then looked up
    // through this class's table).
    bool namesCopied() const { return m_hasDerived; }
    // The number of members of the ancestors (the first own member's index).
    uint32_t indexBase() const { return m_firstOwnProperty; }

    bool isFrozen() const { return m_parentWord & 1; }
    MetaObject* parent() const;
    MetaObject* frozenParent() const;
    bool inherits(const MetaObject* other) const;
    KString name() const;
    uint32_t typeIndex() const { return m_typeIndex; }
    uint16_t componentId() const;

    int propertyCount() const;
    PropertyData* property(int index) const;
    PropertyData* findProperty(const KString& name, uint16_t componentId = AnyComponent) const;
    std::vector<std::pair<KString, PropertyData*>> properties(uint16_t componentId = AnyComponent) const;
    std::vector<std::pair<KString, PropertyData*>> staticMembers(uint16_t componentId = AnyComponent) const;

    // The instance members of a class chain as findProperty answers them for
    // one component id, in a hash table over the frozen records' names: for a
    // class asked many names (an object's assignments), built once so that each
    // lookup is a probe instead of a scan of the names. Names the frozen records
    // do not hold are looked up in the first native class of the chain.
    class MemberIndex {
    public:
        // Indexes meta's chain for componentId (a native meta indexes nothing).
        void build(const MetaObject* meta, uint16_t componentId);
        bool covers(const MetaObject* meta, uint16_t componentId) const
        {
            return meta && meta == m_meta && componentId == m_componentId;
        }
        // The same member as findProperty(name, componentId) on the indexed class.
        PropertyData* find(const KString& name) const;

    private:
        struct Slot {
            const char* text = nullptr;
            uint32_t length = 0;
            uint32_t hash = 0;
            PropertyData* data = nullptr;
        };
        PropertyData* probe(const char* text, uint32_t length, uint32_t hash) const;
        PropertyData* probeUnits(const KChar* units, uint32_t length, uint32_t hash) const;

        std::vector<Slot> m_slots; // open addressing, a power of two long
        const MetaObject* m_meta = nullptr;
        const MetaObject* m_native = nullptr;
        uint16_t m_componentId = AnyComponent;
    };

    // The class of items, registered by the item layer (null until then).
    static void setItemClass(MetaObject* meta);
    static MetaObject* itemClass();

    // The enum type word of an enum index.
    static uint64_t enumTypeId(uint32_t enumIndex) { return uint64_t(enumIndex) * 16 + 4; }

    // Checks a frozen record at offset of a module image of size bytes: the
    // record, its entries and names lie inside, the name lengths fit the name
    // area, and its parents check too. The cache remembers verdicts by offset.
    static bool checkFrozen(const char* image, size_t size, uint64_t offset, std::unordered_map<uint64_t, bool>& cache);

private:
    const FrozenHeader* frozen() const { return reinterpret_cast<const FrozenHeader*>(this); }
    const PropertyData* frozenEntries() const;
    const uint32_t* frozenNameLengths() const;
    const char* frozenNames() const;
    std::vector<std::pair<KString, PropertyData*>> listing(uint16_t componentId, bool statics) const;
    // A native class's instance-member names with their indexes, in listing order.
    void nativeNames(std::vector<std::pair<KString, int32_t>>* out) const;

    // Native form. The first word doubles as the frozen parent word: a native
    // parent pointer always has bit 0 clear.
    union {
        MetaObject* m_parent;
        uint64_t m_parentWord;
    };
    KString m_name;
    uint32_t m_typeIndex = 0;
    uint32_t m_inheritedWord = 0xFFFFFFFF;
    uint32_t m_firstOwnProperty = 0;
    KStringHash m_propertyNames;
    KStringHash m_staticNames;
    uint8_t m_hasDerived = 0;
    std::vector<PropertyData> m_properties;
    std::vector<NameEntry> m_nestedNames;
    std::vector<EnumType*> m_enums;
};
