/*
 * Describes classes at run time: a class's properties, methods and static members, its name and
 * its parent, in two forms. Native classes are built member by member through createNative,
 * addProperty and addStatic; frozen ones are read in place from records in an image. Lookups start
 * at the class and go on through its parents, and where a frozen chain reaches a native class,
 * that class's tables answer for the rest. Member indices number the parent's members before the
 * class's own, so a base has to be complete before a class derives from it. checkFrozen has to
 * accept a record before the frozen readers use it, since they follow its counts and lengths as
 * they stand.
 */
#include "vm/object/meta_object.h"

#include "vm/handles/handle_ops.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/type_registry.h"
#include "vm/object/vm_log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

namespace {
// Null until setItemClass runs; until then isItemObject answers false, because isObjectOfType
// refuses a null class.
MetaObject* g_itemClass = nullptr;
// Longest frozen chain that checkFrozenChain accepts: 256 records pass, a 257th is refused.
// propertyCount and property recurse along the chain, so this also bounds their stack use.
constexpr int MaxParentDepth = 256;
} // namespace

MetaObject::MetaObject() : m_parent(nullptr)
{
}

void MetaObject::setItemClass(MetaObject* meta)
{
    g_itemClass = meta;
}
MetaObject* MetaObject::itemClass()
{
    return g_itemClass;
}

// Scans the option list in order and returns the first entry with this id, or null when the list
// is missing or has no such id. The result points into the caller's options memory and lives as
// long as that does.
const MetaObject::MethodData::NamedOption* MetaObject::MethodData::namedOption(const void* options, uint32_t id)
{
    if (!options)
        return nullptr;
    uint32_t count = 0;
    std::memcpy(&count, options, sizeof count);
    // The count fills the first four bytes, but the entries start at byte 8; the four bytes
    // between are skipped.
    const auto* list = reinterpret_cast<const NamedOption*>(static_cast<const char*>(options) + 8);
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i].id == id)
            return &list[i];
    }
    return nullptr;
}

MetaObject::MethodData* MetaObject::MethodData::create(const void* extra)
{
    return createSignature(0, 0, {}, extra);
}

// The signature and its parameters share one allocation, so the result has to be released through
// destroy, which matches the raw operator new used here. extra is kept as a bare pointer, not
// copied.
MetaObject::MethodData* MetaObject::MethodData::createSignature(
    uint64_t resultType, uint32_t requiredCount, const std::vector<Parameter>& parameters, const void* extra)
{
    // One block: the record, then its parameter entries.
    void* memory = ::operator new(sizeof(MethodData) + parameters.size() * sizeof(Parameter));
    auto* data = new (memory) MethodData;
    data->returnType = reinterpret_cast<const void*>(static_cast<uintptr_t>(resultType));
    data->parameterCount = static_cast<uint32_t>(parameters.size());
    // Keeps requiredCount within the parameter list: 5 required of 3 parameters is stored as 3.
    data->requiredCount = std::min<uint32_t>(requiredCount, data->parameterCount);
    data->extra = extra;
    // The parameters begin right behind the record, where the extra bytes were allocated.
    auto* entries = reinterpret_cast<Parameter*>(data + 1);
    for (size_t i = 0; i < parameters.size(); ++i)
        new (entries + i) Parameter(parameters[i]);
    return data;
}

// Reads a numeric or boolean property and narrows it to float. The dispatcher writes through an
// untyped pointer, so each case passes a local of exactly the property's type before widening to
// double. A property of another type leaves out untouched. Large integers are rounded by the
// float: 16777217 arrives as 16777216.
void MetaObject::PropertyData::readNumber(Object* object, float* out) const
{
    // The record itself is handed over as the member reference, so the two layouts have to agree
    // in the fields the dispatcher reads.
    const auto* reference = reinterpret_cast<const MemberReference*>(this);
    double value = 0;
    switch (typeId()) {
    case Ruda::idOf(Ruda::ValueType::Bool): {
        bool b = false;
        HandleOps::dispatch(HandleOps::Read, object, reference, &b);
        value = b ? 1 : 0;
        break;
    }
    case Ruda::idOf(Ruda::ValueType::Int): {
        int32_t i = 0;
        HandleOps::dispatch(HandleOps::Read, object, reference, &i);
        value = i;
        break;
    }
    case Ruda::idOf(Ruda::ValueType::UInt): {
        uint32_t u = 0;
        HandleOps::dispatch(HandleOps::Read, object, reference, &u);
        value = u;
        break;
    }
    case Ruda::idOf(Ruda::ValueType::Float): {
        float f = 0;
        HandleOps::dispatch(HandleOps::Read, object, reference, &f);
        value = f;
        break;
    }
    case Ruda::idOf(Ruda::ValueType::Double):
        HandleOps::dispatch(HandleOps::Read, object, reference, &value);
        break;
    default:
        return;
    }
    if (out)
        *out = static_cast<float>(value);
}

void MetaObject::MethodData::destroy(MethodData* data)
{
    if (!data)
        return;
    data->~MethodData();
    ::operator delete(data);
}

// Decodes the type from the low four bits of typeWord. Tags 2, 10 and 8 are the class references
// that objectMetaObject resolves, and all give id 8; tag 4 gives 3; otherwise the id is the word
// without its tag, so 0x60 gives 6. Two tags stand for the relative form because it uses just the
// low two bits: an offset of 24 makes the word 0x1A, whose low four bits are 10.
uint32_t MetaObject::PropertyData::typeId() const
{
    // A method's typeWord is the address of its signature, whose low bits must not be taken for a
    // type tag.
    if (flags & Method)
        return 0;
    switch (typeWord & 0xF) {
    case 2:
    case 10:
    case 8:
        return 8;
    case 4:
        return 3;
    default:
        return static_cast<uint32_t>(typeWord >> 4);
    }
}

// Finds the class an object property refers to, in one of two encodings: a distance from this
// record, or an index into TypeRegistry. Null for methods, for other types and for an index the
// registry does not have.
MetaObject* MetaObject::PropertyData::objectMetaObject() const
{
    if (flags & Method)
        return nullptr;
    if ((typeWord & 3) == 2) {
        // The distance counts from the record's own address, so it holds wherever the image is
        // loaded, but a copy of the record at another address would resolve wrongly. A class lying
        // before the record works too, as the unsigned sum wraps around.
        return reinterpret_cast<MetaObject*>(reinterpret_cast<uintptr_t>(this) + (typeWord & ~uint64_t(3)));
    }
    if ((typeWord & 0xF) == 8) {
        const uint64_t index = typeWord >> 4;
        if (index >= TypeRegistry::classCount())
            return nullptr;
        return TypeRegistry::classAt(static_cast<uint32_t>(index));
    }
    return nullptr;
}

// True when the property's class is meta or derives from it; inherits counts a class as its own
// ancestor.
bool MetaObject::PropertyData::isObjectOfType(const MetaObject* meta) const
{
    if (!isPlainObject() || !meta)
        return false;
    const MetaObject* own = objectMetaObject();
    return own && own->inherits(meta);
}

bool MetaObject::PropertyData::isItemObject() const
{
    return isObjectOfType(g_itemClass);
}

// Creates and registers a class with no members yet. A given parent has to be native, since its
// native fields are read and written here.
MetaObject* MetaObject::createNative(MetaObject* parent, const KString& name)
{
    MetaObject* meta = new MetaObject;
    if (parent) {
        meta->m_inheritedWord = parent->m_inheritedWord;
        // The base's names are looked up through its own table, not copied:
        // a base gains no members once a class derives from it (the derived
        // numbering starts after them).
        meta->m_propertyNames.setParent(&parent->m_propertyNames);
        parent->m_hasDerived = 1;
        // Own members are numbered after all inherited ones: a parent that starts at 3 and has 4
        // members gives 7 here. The number is fixed now, so a member added to the parent later
        // would take an index that this class also uses.
        meta->m_firstOwnProperty = parent->m_firstOwnProperty + static_cast<uint32_t>(parent->m_properties.size());
    }
    meta->m_parent = parent;
    meta->m_name = name;
    meta->m_name.ensureOwned();
    // Registered last, when the parent, numbering and name are already in place.
    meta->m_typeIndex = TypeRegistry::registerClass(meta);
    return meta;
}

namespace {

// The dispatchers of type-level members, one bit each.
constexpr uint32_t TypeLevelBits = 1u << 16;
// 65536 bits in 1024 words, so that isTypeLevelDispatcher can answer without taking the
// signatures' lock.
std::atomic<uint64_t> s_typeLevel[TypeLevelBits / 64];

void markTypeLevel(uint32_t dispatcher)
{
    // Dispatcher 70 sets bit 6 of word 1. The atomic or keeps marks made by other threads in the
    // same word; relaxed order is enough for the bit itself but publishes no other data. Numbers
    // from 65536 up are ignored here and read as not type-level.
    if (dispatcher < TypeLevelBits)
        s_typeLevel[dispatcher / 64].fetch_or(uint64_t(1) << (dispatcher % 64), std::memory_order_relaxed);
}

// The signatures of type-level methods by dispatcher: a call of one reads no
// receiver, so its record cannot be found from the object it is made on.
// A dispatcher registered with different signatures keeps Ambiguous.
constexpr uint64_t AmbiguousSignature = ~uint64_t(0);
// Both the lock and the map are built on first use, so classes registered while other static
// objects are still being constructed find them ready.
std::mutex& signaturesLock()
{
    static std::mutex lock;
    return lock;
}
std::unordered_map<uint32_t, uint64_t>& typeLevelSignatures()
{
    static std::unordered_map<uint32_t, uint64_t> signatures;
    return signatures;
}

// Signatures are compared by address. Dispatcher 12 registered twice with signature A keeps A; a
// later B turns it ambiguous, and another A leaves it so, because A differs from the stored
// marker. Plain properties and methods without a signature are passed over.
void recordTypeLevelMethod(const MetaObject::PropertyData& data)
{
    if (!(data.flags & MetaObject::PropertyData::Method) || !data.typeWord)
        return;
    const std::lock_guard<std::mutex> hold(signaturesLock());
    auto [at, added] = typeLevelSignatures().emplace(data.handleOps, data.typeWord);
    if (!added && at->second != data.typeWord)
        at->second = AmbiguousSignature;
}

} // namespace

// Null has two meanings that the flag tells apart: no signature recorded (ambiguous false), or
// several different ones (ambiguous true).
const void* MetaObject::typeLevelSignature(uint32_t dispatcher, bool* ambiguous)
{
    const std::lock_guard<std::mutex> hold(signaturesLock());
    const auto found = typeLevelSignatures().find(dispatcher);
    const uint64_t word = found == typeLevelSignatures().end() ? 0 : found->second;
    if (ambiguous)
        *ambiguous = word == AmbiguousSignature;
    return word == AmbiguousSignature ? nullptr : reinterpret_cast<const void*>(word);
}

bool MetaObject::isTypeLevelDispatcher(uint32_t dispatcher)
{
    // The range test comes first and keeps the array access within bounds.
    return dispatcher < TypeLevelBits &&
        (s_typeLevel[dispatcher / 64].load(std::memory_order_relaxed) >> (dispatcher % 64) & 1);
}

// Appends a member to a native class and enters its name. Members marked TypeLevel are also
// entered in the process-wide dispatcher tables, which the static paths below do regardless of
// that flag.
MetaObject::PropertyData* MetaObject::addProperty(const KString& name, const PropertyData& data)
{
    PropertyData entry = data;
    if (entry.flags & PropertyData::TypeLevel) {
        markTypeLevel(entry.handleOps);
        recordTypeLevelMethod(entry);
    }
    // The index counts along the whole parent chain: with 7 inherited and 2 own members the next
    // one gets 9, and property(9) finds it.
    entry.index = m_firstOwnProperty + static_cast<uint32_t>(m_properties.size());
    // One hash for the lookup and the insertion.
    const KHashedString key(name);
    // Has to run before the insertion, or the method would find its own name and count as an
    // override. The lookup also reaches the base's names through the linked table.
    if ((entry.flags & PropertyData::Method) && m_propertyNames.find(key))
        entry.flags |= PropertyData::Method | PropertyData::Override;
    m_properties.push_back(entry);
    m_propertyNames.insert(key, static_cast<int32_t>(entry.index));
    return &m_properties.back();
}

// Adds a method with no declared result or parameters. TypeLevel stays unset, so its dispatcher is
// not entered in the type-level tables.
MetaObject::PropertyData* MetaObject::addMethod(const KString& name, uint32_t handleOps, const void* extra)
{
    PropertyData entry;
    entry.offset = ~uint64_t(0);
    entry.handleOps = handleOps;
    entry.typeWord = reinterpret_cast<uint64_t>(MethodData::create(extra));
    entry.flags = PropertyData::Method;
    return addProperty(name, entry);
}

// Makes an already numbered member, own or inherited, reachable by a static name; no new record is
// made. The name is entered even when no member has that index, and findStatic gives null for it
// as long as that holds.
void MetaObject::addStatic(const KString& name, uint32_t index)
{
    if (const PropertyData* data = property(static_cast<int>(index))) {
        markTypeLevel(data->handleOps);
        recordTypeLevelMethod(*data);
    }
    m_staticNames.insert(name, static_cast<int32_t>(index));
}

// The member shares the class's index sequence with the instance members, but its name goes into
// the static table alone, so property finds it by index while findProperty does not find it by
// name.
MetaObject::PropertyData* MetaObject::addStaticProperty(const KString& name, const PropertyData& data)
{
    PropertyData entry = data;
    markTypeLevel(entry.handleOps);
    recordTypeLevelMethod(entry);
    entry.index = m_firstOwnProperty + static_cast<uint32_t>(m_properties.size());
    const KHashedString key(name);
    if ((entry.flags & PropertyData::Method) && m_staticNames.find(key))
        entry.flags |= PropertyData::Override;
    m_properties.push_back(entry);
    m_staticNames.insert(key, static_cast<int32_t>(entry.index));
    return &m_properties.back();
}

// createNative links the property names to the base's, not the static names, so the classes are
// walked here, the nearest one winning. The walk ends at a frozen class, whose statics are reached
// through staticMembers.
MetaObject::PropertyData* MetaObject::findStatic(const KString& name) const
{
    for (const MetaObject* meta = this; meta && !meta->isFrozen(); meta = meta->m_parent) {
        if (const int32_t* index = meta->m_staticNames.find(name))
            return meta->property(*index);
    }
    return nullptr;
}

// Looks at this class alone, not its parents. The result points into the class's own list.
const MetaObject::NameEntry* MetaObject::findNestedName(const KString& name) const
{
    for (const NameEntry& entry : m_nestedNames) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

MetaObject* MetaObject::parent() const
{
    return isFrozen() ? frozenParent() : m_parent;
}

// Bit 1 of the parent word picks the encoding. Set, the rest is a distance from this record: 0x103
// means 256 bytes further on. Clear, the word above its two low bits is a component type index:
// 0x15 means type 5. Records are aligned to 8 bytes, so adding the word with its tag bits cannot
// carry into the address, and the mask removes them.
MetaObject* MetaObject::frozenParent() const
{
    const uint64_t word = m_parentWord;
    if (word & 2) {
        return reinterpret_cast<MetaObject*>((reinterpret_cast<uintptr_t>(this) + word) & ~uintptr_t(3));
    }
    const uint64_t index = word >> 2;
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    // An unknown index ends the chain here, as if the class had no parent.
    if (index >= registry->typeCount())
        return nullptr;
    return registry->typeAt(static_cast<uint32_t>(index))->metaObject;
}

bool MetaObject::inherits(const MetaObject* other) const
{
    if (!other)
        return false;
    for (const MetaObject* meta = this; meta; meta = meta->parent()) {
        if (meta == other)
            return true;
    }
    return false;
}

// A frozen record is laid out as header, member entries, one 32-bit name length per entry, the
// member names, then the class name. In the entries, lengths and names alike, properties come
// before statics.
const MetaObject::PropertyData* MetaObject::frozenEntries() const
{
    return reinterpret_cast<const PropertyData*>(reinterpret_cast<const char*>(this) + sizeof(FrozenHeader));
}

const uint32_t* MetaObject::frozenNameLengths() const
{
    const FrozenHeader* h = frozen();
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(frozenEntries()) +
        size_t(h->ownProperties + h->ownStatics) * sizeof(PropertyData));
}

// The names are run together without terminators, so the start of one is the sum of the lengths
// before it.
const char* MetaObject::frozenNames() const
{
    const FrozenHeader* h = frozen();
    return reinterpret_cast<const char*>(frozenNameLengths() + (h->ownProperties + h->ownStatics));
}

KString MetaObject::name() const
{
    if (!isFrozen())
        return m_name;
    const FrozenHeader* h = frozen();
    // The class name follows the nameBytes bytes of member names.
    return KString(frozenNames() + h->nameBytes, static_cast<int>(h->classNameLength));
}

uint16_t MetaObject::componentId() const
{
    return isFrozen() ? frozen()->componentId : AnyComponent;
}

// Counts inherited members and statics too. A native class has its base's count stored; a frozen
// one asks its parent each time: 3 properties and 2 statics over a base of 10 give 15.
int MetaObject::propertyCount() const
{
    if (!isFrozen())
        return static_cast<int>(m_firstOwnProperty + m_properties.size());
    const MetaObject* p = parent();
    const FrozenHeader* h = frozen();
    return (p ? p->propertyCount() : 0) + static_cast<int>(h->ownProperties + h->ownStatics);
}

MetaObject::PropertyData* MetaObject::property(int index) const
{
    if (index < 0)
        return nullptr;
    if (!isFrozen()) {
        if (static_cast<uint32_t>(index) < m_firstOwnProperty)
            return m_parent ? m_parent->property(index) : nullptr;
        const size_t own = static_cast<size_t>(index) - m_firstOwnProperty;
        return own < m_properties.size() ? const_cast<PropertyData*>(&m_properties[own]) : nullptr;
    }
    const MetaObject* p = parent();
    const int base = p ? p->propertyCount() : 0;
    // Without a parent base is 0 and index is not negative, so p is set whenever this holds.
    if (index < base)
        return p->property(index);
    const FrozenHeader* h = frozen();
    const uint32_t own = static_cast<uint32_t>(index - base);
    if (own >= h->ownProperties + h->ownStatics)
        return nullptr;
    return const_cast<PropertyData*>(frozenEntries() + own);
}

// Looks a name up along the chain, the nearest class first, and skips members private to another
// component. AnyComponent sees them all. Statics are not searched.
MetaObject::PropertyData* MetaObject::findProperty(const KString& name, uint16_t componentId) const
{
    // Frozen classes are searched by their name table. A narrow name, and a
    // wide one of ASCII units, are compared in place with the stored names;
    // any other is made narrow once for the whole chain.
    enum class Form {
        Unknown,
        Narrow,
        WideAscii,
        Converted
    };
    Form form = Form::Unknown;
    std::string converted;
    std::string_view wanted;
    const KChar* units = nullptr;
    const auto matches = [&](const char* text, uint32_t length) {
        if (form == Form::WideAscii) {
            if (length != uint32_t(name.length()))
                return false;
            for (uint32_t k = 0; k < length; ++k) {
                // Compared as unsigned, so that a stored byte of 0x80 or more is not
                // sign-extended.
                if (units[k].ucs != static_cast<unsigned char>(text[k]))
                    return false;
            }
            return true;
        }
        return length == wanted.size() && (length == 0 || std::memcmp(text, wanted.data(), length) == 0);
    };
    for (const MetaObject* meta = this; meta; meta = meta->parent()) {
        // A native class's table is linked to those of its bases, so one lookup answers for the
        // rest of the chain and the walk ends.
        if (!meta->isFrozen()) {
            const int32_t* index = meta->m_propertyNames.find(name);
            return index ? meta->property(*index) : nullptr;
        }
        // Prepared at the first frozen class, so a lookup in a native class pays for no
        // conversion.
        if (form == Form::Unknown) {
            if (!name.isUtf16()) {
                wanted = std::string_view(name.constData(), size_t(name.length()));
                form = Form::Narrow;
            } else if (name.isAscii()) {
                units = name.constUtf16Data();
                form = Form::WideAscii;
            } else {
                converted = name.toStdString();
                // wanted is a view into converted, which therefore lives outside the loop.
                wanted = converted;
                form = Form::Converted;
            }
        }
        const FrozenHeader* h = meta->frozen();
        const PropertyData* entries = meta->frozenEntries();
        const uint32_t* lengths = meta->frozenNameLengths();
        const char* names = meta->frozenNames();
        size_t at = 0;
        for (uint32_t i = 0; i < h->ownProperties; ++i) {
            const uint32_t length = lengths[i];
            const bool match = matches(names + at, length);
            // Advanced before any continue, or the later names would be read from the wrong place.
            at += length;
            if (!match)
                continue;
            // A hidden match does not end the search: a later entry or a parent may still have a
            // visible member of that name.
            if ((entries[i].flags & PropertyData::ComponentPrivate) && componentId != AnyComponent &&
                componentId != h->componentId)
                continue;
            // Overrides are stored right behind the member they replace, and the last one counts:
            // if entry 2 matches and entries 3 and 4 are marked Override, entry 4 is returned.
            uint32_t last = i;
            while (last + 1 < h->ownProperties && (entries[last + 1].flags & PropertyData::Override))
                ++last;
            return const_cast<PropertyData*>(entries + last);
        }
    }
    return nullptr;
}

namespace {

// The 32-bit FNV-1a constants. The hashes live just in memory, but memberNameHash and
// wideAsciiHash have to use the same ones to find each other's names.
constexpr uint32_t MemberHashSeed = 2166136261u;
constexpr uint32_t MemberHashPrime = 16777619u;

uint32_t memberNameHash(const char* text, uint32_t length)
{
    uint32_t hash = MemberHashSeed;
    for (uint32_t k = 0; k < length; ++k)
        hash = (hash ^ static_cast<unsigned char>(text[k])) * MemberHashPrime;
    return hash;
}

// The hash of wide units as of their bytes, false when one is not ASCII.
bool wideAsciiHash(const KChar* units, int length, uint32_t* out)
{
    uint32_t hash = MemberHashSeed;
    for (int k = 0; k < length; ++k) {
        const uint16_t unit = units[k].ucs;
        // Below 0x80 a unit equals its single byte in the stored name, so both hashes agree.
        // Beyond that the caller has to convert the name first, and out is left unset.
        if (unit >= 0x80)
            return false;
        hash = (hash ^ unit) * MemberHashPrime;
    }
    *out = hash;
    return true;
}

} // namespace

// Flattens the frozen part of a chain into one hash table that gives the same answers as
// findProperty for this component. The slots point at the names and entries inside the records, so
// the index must not outlive them.
void MetaObject::MemberIndex::build(const MetaObject* meta, uint16_t componentId)
{
    m_meta = meta;
    m_componentId = componentId;
    m_native = nullptr;
    m_slots.clear();
    size_t count = 0;
    const MetaObject* at = meta;
    for (; at && at->isFrozen(); at = at->parent())
        count += at->frozen()->ownProperties;
    // The first native class on the chain, or null. Its members stay out of the table, and find
    // asks it directly.
    m_native = at;
    if (!count)
        return;
    size_t capacity = 8;
    // Keeps the table at most half full: 5 members need 10 slots and get 16. Probing relies on
    // there being an empty slot to stop at. The power of two lets a mask replace the division.
    while (capacity < count * 2)
        capacity *= 2;
    m_slots.assign(capacity, Slot());
    const size_t mask = capacity - 1;
    // The scan's order: a class before its parents, a class's members in
    // their order, the first member of a name that the component may see
    // taking it, answered by the last of the overrides that follow it.
    for (at = meta; at && at->isFrozen(); at = at->parent()) {
        const FrozenHeader* h = at->frozen();
        const PropertyData* entries = at->frozenEntries();
        const uint32_t* lengths = at->frozenNameLengths();
        const char* names = at->frozenNames();
        size_t offset = 0;
        for (uint32_t i = 0; i < h->ownProperties; ++i) {
            const char* text = names + offset;
            const uint32_t length = lengths[i];
            offset += length;
            // Left out before the name claims a slot, so that a visible member of the same name
            // further up can still take it.
            if ((entries[i].flags & PropertyData::ComponentPrivate) && componentId != AnyComponent &&
                componentId != h->componentId)
                continue;
            const uint32_t hash = memberNameHash(text, length);
            size_t slot = hash & mask;
            bool taken = false;
            for (; m_slots[slot].data; slot = (slot + 1) & mask) {
                const Slot& s = m_slots[slot];
                if (s.hash == hash && s.length == length && (length == 0 || std::memcmp(s.text, text, length) == 0)) {
                    taken = true;
                    break;
                }
            }
            // A nearer class, or an earlier entry of this one, already owns the name.
            if (taken)
                continue;
            uint32_t last = i;
            while (last + 1 < h->ownProperties && (entries[last + 1].flags & PropertyData::Override))
                ++last;
            m_slots[slot] = Slot{text, length, hash, const_cast<PropertyData*>(entries + last)};
        }
    }
}

// Linear probing up to the first empty slot. Hash and length are compared first, so the bytes are
// read for likely matches alone. An empty table, from a chain without frozen members, has no slots
// to mask with and misses at once.
MetaObject::PropertyData* MetaObject::MemberIndex::probe(const char* text, uint32_t length, uint32_t hash) const
{
    if (m_slots.empty())
        return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask; m_slots[slot].data; slot = (slot + 1) & mask) {
        const Slot& s = m_slots[slot];
        if (s.hash == hash && s.length == length && (length == 0 || std::memcmp(s.text, text, length) == 0))
            return s.data;
    }
    return nullptr;
}

// The same probe for a wide name; hash has to come from wideAsciiHash, which has also established
// that the units are ASCII.
MetaObject::PropertyData* MetaObject::MemberIndex::probeUnits(const KChar* units, uint32_t length, uint32_t hash) const
{
    if (m_slots.empty())
        return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask; m_slots[slot].data; slot = (slot + 1) & mask) {
        const Slot& s = m_slots[slot];
        if (s.hash != hash || s.length != length)
            continue;
        uint32_t k = 0;
        while (k < length && units[k].ucs == static_cast<unsigned char>(s.text[k]))
            ++k;
        if (k == length)
            return s.data;
    }
    return nullptr;
}

MetaObject::PropertyData* MetaObject::MemberIndex::find(const KString& name) const
{
    if (!m_meta)
        return nullptr;
    PropertyData* found = nullptr;
    uint32_t hash = 0;
    if (!name.isUtf16()) {
        found =
            probe(name.constData(), uint32_t(name.length()), memberNameHash(name.constData(), uint32_t(name.length())));
    } else if (const KChar* units = name.constUtf16Data(); wideAsciiHash(units, name.length(), &hash)) {
        // Wide units of ASCII are compared in place with the stored bytes.
        found = probeUnits(units, uint32_t(name.length()), hash);
    } else {
        const std::string converted = name.toStdString();
        const uint32_t length = uint32_t(converted.size());
        found = probe(converted.data(), length, memberNameHash(converted.data(), length));
    }
    if (found)
        return found;
    // The native class lies behind all the indexed ones, so it is asked after the table has
    // missed.
    return m_native ? m_native->findProperty(name, m_componentId) : nullptr;
}

// Lists the visible members of the whole chain, frozen classes first. Names are not merged across
// frozen classes, so an overridden or shadowed name appears more than once, each time with its own
// entry.
std::vector<std::pair<KString, MetaObject::PropertyData*>> MetaObject::listing(uint16_t componentId, bool statics) const
{
    std::vector<std::pair<KString, PropertyData*>> out;
    const MetaObject* meta = this;
    for (int depth = 0; meta && meta->isFrozen() && depth < MaxParentDepth; ++depth, meta = meta->parent()) {
        const FrozenHeader* h = meta->frozen();
        const PropertyData* entries = meta->frozenEntries();
        const uint32_t* lengths = meta->frozenNameLengths();
        const char* names = meta->frozenNames();
        size_t at = 0;
        for (uint32_t i = 0; i < h->ownProperties + h->ownStatics; ++i) {
            const uint32_t length = lengths[i];
            const char* text = names + at;
            at += length;
            // Keeps one half of the entries: skips the properties when statics are wanted, and the
            // statics otherwise.
            if ((i < h->ownProperties) == statics)
                continue;
            const uint32_t flags = entries[i].flags;
            if (!length || (flags & PropertyData::Hidden))
                continue;
            if ((flags & PropertyData::ComponentPrivate) && componentId != AnyComponent &&
                componentId != h->componentId)
                continue;
            out.emplace_back(KString(text, static_cast<int>(length)), const_cast<PropertyData*>(entries + i));
        }
    }
    if (meta && !meta->isFrozen()) {
        if (statics) {
            // Static names of a native class come with a null record, so callers have to test the
            // pointer. They are this one class's names, without those of its bases.
            meta->m_staticNames.forEach([&](const KStringHash::Node& node) { out.emplace_back(node.key, nullptr); });
        } else {
            std::vector<std::pair<KString, int32_t>> names;
            meta->nativeNames(&names);
            for (const auto& [name, index] : names)
                out.emplace_back(name, meta->property(index));
        }
    }
    return out;
}

// The order is the one each class's flat copy of its base's names gave: the
// class's own new names, newest first, then its base's listing reversed, every
// name with the value nearest the class (an override keeps the base's place).
void MetaObject::nativeNames(std::vector<std::pair<KString, int32_t>>* out) const
{
    const bool derived = m_parent && !m_parent->isFrozen();
    std::vector<std::pair<KString, int32_t>> base;
    if (derived)
        m_parent->nativeNames(&base);
    m_propertyNames.forEachOwn([&](const KStringHash::Node& node) {
        if (!derived || !m_parent->m_propertyNames.find(KHashedString(node.key)))
            out->emplace_back(node.key, node.value);
    });
    // With a base listing of a, b and new names d, c, the result is d, c, b, a. A name the class
    // redefines keeps its place from the base but gets the class's own index.
    for (auto it = base.rbegin(); it != base.rend(); ++it) {
        const int32_t* own = m_propertyNames.findOwn(KHashedString(it->first));
        out->emplace_back(it->first, own ? *own : it->second);
    }
}

std::vector<std::pair<KString, MetaObject::PropertyData*>> MetaObject::properties(uint16_t componentId) const
{
    return listing(componentId, false);
}

std::vector<std::pair<KString, MetaObject::PropertyData*>> MetaObject::staticMembers(uint16_t componentId) const
{
    return listing(componentId, true);
}

namespace {

// The checks of one frozen record that need nothing but the record: null when
// it is sound, else the refusal.
const char* frozenRecordFault(const char* image, size_t size, uint64_t offset, MetaObject::FrozenHeader* header)
{
    // Readers access the record in place, hence the alignment. offset is compared with size before
    // the subtraction, which would otherwise wrap around.
    if (offset % 8 || offset > size || size - offset < sizeof(MetaObject::FrozenHeader))
        return "frozen class record outside the image";
    MetaObject::FrozenHeader& h = *header;
    std::memcpy(&h, image + offset, sizeof h);
    if (!(h.parentWord & 1))
        return "frozen class record without its frozen mark";
    // Summed in 64 bits, so that large counts in the header cannot wrap to a small record size.
    const uint64_t entries = uint64_t(h.ownProperties) + h.ownStatics;
    const uint64_t fixed = sizeof h + entries * (sizeof(MetaObject::PropertyData) + 4);
    const uint64_t room = size - offset;
    // The first test guards room - fixed in the second against wrapping.
    if (fixed > room || uint64_t(h.nameBytes) + h.classNameLength > room - fixed)
        return "frozen class record runs past the image";
    const char* lengths = image + offset + sizeof h + entries * sizeof(MetaObject::PropertyData);
    uint64_t total = 0;
    uint64_t propertyNames = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        uint32_t length;
        std::memcpy(&length, lengths + i * 4, 4);
        total += length;
        if (i < h.ownProperties)
            propertyNames += length;
    }
    // Two properties with names of 3 and 4 bytes and a static of 5 need staticNamesOffset 7 and
    // nameBytes of at least 12.
    if (total > h.nameBytes || h.staticNamesOffset != propertyNames)
        return "frozen class name lengths run past the record";
    return nullptr;
}

} // namespace

// A record is valid only with its whole parent chain: every frozen record up
// to a native parent is sound, the chain has no cycle and at most
// MaxParentDepth frozen records (the readers recurse along it). Verdicts are
// cached once the whole chain is known; a record met on the way that was
// cached valid is still walked through, so that a long chain cannot be built
// from checked pieces.
static bool checkFrozenChain(const char* image, size_t size, uint64_t offset, std::unordered_map<uint64_t, bool>& cache)
{
    // A known verdict is returned without walking the chain or logging the refusal again.
    auto known = cache.find(offset);
    if (known != cache.end())
        return known->second;
    std::vector<uint64_t> chain;
    const char* refusal = nullptr;
    bool deep = false;
    for (uint64_t at = offset;;) {
        // Chains hold at most 256 offsets, so a plain search is enough to catch a cycle.
        if (std::find(chain.begin(), chain.end(), at) != chain.end()) {
            refusal = "frozen class is its own ancestor";
            break;
        }
        if (chain.size() >= static_cast<size_t>(MaxParentDepth)) {
            refusal = "frozen class chain too deep";
            deep = true;
            break;
        }
        auto verdict = cache.find(at);
        if (verdict != cache.end() && !verdict->second) {
            refusal = "frozen class parent is not a valid record";
            break;
        }
        chain.push_back(at);
        MetaObject::FrozenHeader h;
        if ((refusal = frozenRecordFault(image, size, at, &h)))
            break;
        // A parent given by component type ends the walk. It has to be registered, with its meta
        // object, by the time of this check.
        if (!(h.parentWord & 2)) {
            ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
            if ((h.parentWord >> 2) >= registry->typeCount() ||
                !registry->typeAt(static_cast<uint32_t>(h.parentWord >> 2))->metaObject)
                refusal = "frozen class parent names an unknown component type";
            break;
        }
        // Signed arithmetic lets a parent lie before its child: at 512 with a word of -253
        // (distance -256 plus both tag bits) the sum 259 is masked to 256. A target past the end
        // is refused by frozenRecordFault in the next round.
        const int64_t target = (static_cast<int64_t>(at) + static_cast<int64_t>(h.parentWord)) & ~int64_t(3);
        if (target < 0) {
            refusal = "frozen class parent is not a valid record";
            break;
        }
        at = static_cast<uint64_t>(target);
    }
    if (refusal) {
        Ruda::VM::logRefusal(refusal);
        // Every record walked leads to the fault, except when the walk merely
        // ran out of depth: records far along may have a short enough chain.
        if (deep) {
            // Just the starting record is known to be too deep.
            cache[offset] = false;
        } else {
            for (uint64_t at : chain)
                cache[at] = false;
        }
        return false;
    }
    // Each record of a sound chain heads a shorter sound chain.
    for (uint64_t at : chain)
        cache[at] = true;
    return true;
}

// The cache is keyed by offset alone, so one cache must serve one image.
bool MetaObject::checkFrozen(const char* image, size_t size, uint64_t offset, std::unordered_map<uint64_t, bool>& cache)
{
    return checkFrozenChain(image, size, offset, cache);
}
