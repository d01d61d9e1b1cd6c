/*
 * Numbers native classes and enums and finds the component types that belong to meta-objects, with
 * its tables held by the ComponentTypeRegistry instance. Reserving sets aside a run of empty class
 * rows; registration then fills a row by name or appends a new one, and classAt can have a
 * reserved class made on demand. Reservation belongs before the first registration if the reserved
 * numbers are to start at 0. Type names travel as one word, which is either an index into the
 * native names or an offset into an image.
 */
#include "vm/object/type_registry.h"

#include "core/log/klog.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/enum_type.h"
#include "vm/object/frozen_string.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <algorithm>
#include <string_view>

namespace {

// The reserved classes, sorted by name, and the number of the first.
struct ReservedClasses {
    const TypeRegistry::ReservedClass* list = nullptr;
    // A class's index is this plus its entry's number, which need not match the entry's place in
    // the name order.
    uint32_t first = 0;
    uint32_t count = 0;
};
ReservedClasses g_reserved;

const TypeRegistry::ReservedClass* reservedNamed(std::string_view name)
{
    const TypeRegistry::ReservedClass* end = g_reserved.list + g_reserved.count;
    // The binary search relies on the list being sorted by this same comparison. It yields the
    // first name not less than the wanted one, so equality still has to be checked.
    const TypeRegistry::ReservedClass* at = std::lower_bound(g_reserved.list, end, name,
        [](const TypeRegistry::ReservedClass& entry, std::string_view wanted) { return entry.name < wanted; });
    return at != end && at->name == name ? at : nullptr;
}

} // namespace

void TypeRegistry::reserveClasses(const ReservedClass* classes, uint32_t count)
{
    ComponentTypeRegistry* r = ComponentTypeRegistry::instance();
    if (g_reserved.list) {
        KLog() << "Kivo VM: class numbers were reserved twice; the second list is ignored";
        return;
    }
    const uint32_t first = static_cast<uint32_t>(r->m_classes.size());
    if (first != 0) {
        KLog() << "Kivo VM: " << first
               << " classes were made before the class numbers were reserved; the reserved ones start after them";
    }
    // Only the pointer is kept, so the array must outlive its use here. With 3 classes already
    // made and a count of 10, rows 3 to 12 are set aside as null and the next unlisted class gets
    // 13.
    g_reserved = {classes, first, count};
    r->m_classes.resize(size_t(first) + count, nullptr);
}

uint32_t TypeRegistry::registerClass(MetaObject* meta)
{
    ComponentTypeRegistry* r = ComponentTypeRegistry::instance();
    if (g_reserved.count) {
        const KString name = meta->name();
        // Reserved names are compared as bytes, so a UTF-16 name counts as unlisted. Each entry's
        // number must be below the count, since it is used as a row index without a check.
        const ReservedClass* reserved =
            name.isUtf16() ? nullptr : reservedNamed(std::string_view(name.constData(), size_t(name.length())));
        // A second class of a reserved name (made by hand, as tests do) is
        // numbered as one not listed.
        if (reserved && !r->m_classes[g_reserved.first + reserved->number]) {
            r->m_classes[g_reserved.first + reserved->number] = meta;
            return g_reserved.first + reserved->number;
        }
    }
    r->m_classes.push_back(meta);
    return static_cast<uint32_t>(r->m_classes.size() - 1);
}

uint32_t TypeRegistry::classCount()
{
    return static_cast<uint32_t>(ComponentTypeRegistry::instance()->m_classes.size());
}

MetaObject* TypeRegistry::classAt(uint32_t index)
{
    ComponentTypeRegistry* r = ComponentTypeRegistry::instance();
    // The index must be below classCount(). A null row is a reserved class that has not been
    // registered.
    if (MetaObject* meta = r->m_classes[index])
        return meta;
    // The first test keeps the unsigned subtraction from wrapping. With first 3 and count 10,
    // index 12 passes as 9 and index 13 is refused as 10.
    if (index < g_reserved.first || index - g_reserved.first >= g_reserved.count)
        return nullptr;
    // Not made yet: a rare path (the table makes every row at registration).
    for (uint32_t i = 0; i < g_reserved.count; ++i) {
        // Searched one by one, because the list is ordered by name and not by number.
        if (g_reserved.list[i].number == index - g_reserved.first) {
            g_reserved.list[i].make();
            break;
        }
    }
    // Read again from the table, since making the class may have filled the row through
    // registerClass; if it did not, the result is null.
    return r->m_classes[index];
}

ComponentType* TypeRegistry::infoForMetaObject(const MetaObject* meta)
{
    ComponentTypeRegistry* r = ComponentTypeRegistry::instance();
    // An exact match: the parents of meta are not tried.
    auto found = r->m_typesByMetaObject.find(meta);
    return found == r->m_typesByMetaObject.end() ? nullptr : found->second;
}

ComponentType* TypeRegistry::infoForMetaObject(
    const MetaObject* meta, const std::vector<const ComponentTypeNameTable*>& namespaces)
{
    ComponentType* type = infoForMetaObject(meta);
    if (!type)
        return nullptr;
    // A type whose names sit in the root table is visible everywhere; any other needs its table
    // among the given namespaces.
    const ComponentTypeNameTable* names = type->parentNames;
    if (names == &ComponentTypeRegistry::instance()->root())
        return type;
    for (const ComponentTypeNameTable* table : namespaces) {
        if (table && table == names)
            return type;
    }
    return nullptr;
}

ComponentType* TypeRegistry::infoForObject(const Object* object)
{
    return object ? infoForMetaObject(object->metaObject()) : nullptr;
}

EnumType* TypeRegistry::makeEnum(const void* key, const KString& fullName, bool flagSet)
{
    ComponentTypeRegistry* r = ComponentTypeRegistry::instance();
    // The enum's index is the table size before the push, so the push must follow with nothing
    // added in between.
    EnumType* type = new EnumType(static_cast<uint32_t>(r->m_enums.size()), fullName, flagSet);
    r->m_enums.push_back(type);
    // Using a key again redirects it to the new enum; the earlier one can still be reached by its
    // index.
    r->m_enumsByKey[key] = type->index();
    return type;
}

EnumType* TypeRegistry::createEnum(const void* key, const KString& fullName)
{
    return makeEnum(key, fullName, false);
}
EnumType* TypeRegistry::createFlagEnum(const void* key, const KString& fullName)
{
    return makeEnum(key, fullName, true);
}

EnumType* TypeRegistry::findEnum(const void* key)
{
    ComponentTypeRegistry* r = ComponentTypeRegistry::instance();
    auto found = r->m_enumsByKey.find(key);
    return found == r->m_enumsByKey.end() ? nullptr : r->m_enums[found->second];
}

uint32_t TypeRegistry::enumCount()
{
    return static_cast<uint32_t>(ComponentTypeRegistry::instance()->m_enums.size());
}
EnumType* TypeRegistry::enumAt(uint32_t index)
{
    // The index must be below enumCount().
    return ComponentTypeRegistry::instance()->m_enums[index];
}
std::vector<EnumType*> TypeRegistry::enums()
{
    return ComponentTypeRegistry::instance()->m_enums;
}

uint64_t TypeRegistry::encodeNativeType(const char* name)
{
    ComponentTypeRegistry* r = ComponentTypeRegistry::instance();
    r->m_nativeTypeNames.push_back(KString(name));
    // The first name gets 1 and the third gets 5, which decodeTypeName halves back to index 2.
    // Names are not compared, so the same name encoded twice gets two different words.
    return (r->m_nativeTypeNames.size() - 1) * 2 + 1;
}

KString TypeRegistry::decodeTypeName(uint64_t word, const char* imageBase)
{
    if (word == 0)
        return KString();
    // An odd word is a native name's index, and one past the end gives an empty string.
    if (word & 1) {
        ComponentTypeRegistry* r = ComponentTypeRegistry::instance();
        const uint64_t index = word >> 1;
        return index < r->m_nativeTypeNames.size() ? r->m_nativeTypeNames[index] : KString();
    }
    if (word < 4 || !imageBase)
        return KString();
    // An even word is an image offset with its low bits masked off, so 0x42 reads the string at
    // 0x40.
    return *reinterpret_cast<const KString*>(imageBase + (word & ~uint64_t(3)));
}

uint32_t TypeRegistry::valueTypeByName(const KString& name)
{
    return Ruda::VM::TypeDescriptor::findByName(name);
}
