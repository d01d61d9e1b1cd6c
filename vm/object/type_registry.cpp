#include "vm/object/type_registry.h"

#include "vm/object/component_type_registry.h"
#include "vm/object/enum_type.h"
#include "vm/object/frozen_string.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

uint32_t TypeRegistry::registerClass(MetaObject* meta)
{
    ComponentTypeRegistry* r = ComponentTypeRegistry::instance();
    r->m_classes.push_back(meta);
    return static_cast<uint32_t>(r->m_classes.size() - 1);
}

uint32_t TypeRegistry::classCount()
{
    return static_cast<uint32_t>(ComponentTypeRegistry::instance()->m_classes.size());
}

MetaObject* TypeRegistry::classAt(uint32_t index)
{
    return ComponentTypeRegistry::instance()->m_classes[index];
}

ComponentType* TypeRegistry::infoForMetaObject(const MetaObject* meta)
{
    ComponentTypeRegistry* r = ComponentTypeRegistry::instance();
    auto found = r->m_typesByMetaObject.find(meta);
    return found == r->m_typesByMetaObject.end() ? nullptr : found->second;
}

ComponentType* TypeRegistry::infoForMetaObject(
    const MetaObject* meta, const std::vector<const ComponentTypeNameTable*>& namespaces)
{
    ComponentType* type = infoForMetaObject(meta);
    if (!type)
        return nullptr;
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
    EnumType* type = new EnumType(static_cast<uint32_t>(r->m_enums.size()), fullName, flagSet);
    r->m_enums.push_back(type);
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
    return (r->m_nativeTypeNames.size() - 1) * 2 + 1;
}

KString TypeRegistry::decodeTypeName(uint64_t word, const char* imageBase)
{
    if (word == 0)
        return KString();
    if (word & 1) {
        ComponentTypeRegistry* r = ComponentTypeRegistry::instance();
        const uint64_t index = word >> 1;
        return index < r->m_nativeTypeNames.size() ? r->m_nativeTypeNames[index] : KString();
    }
    if (word < 4 || !imageBase)
        return KString();
    return *reinterpret_cast<const KString*>(imageBase + (word & ~uint64_t(3)));
}

uint32_t TypeRegistry::valueTypeByName(const KString& name)
{
    return Ruda::VM::TypeDescriptor::findByName(name);
}
