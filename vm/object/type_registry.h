#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <map>
#include <vector>

struct ComponentType;
class EnumType;
using ComponentTypeNameTable = std::map<KString, ComponentType*>;
class MetaObject;
class Object;

// The class, enum and native-name tables of the component type registry.
class TypeRegistry {
public:
    static uint32_t registerClass(MetaObject* meta);
    static uint32_t classCount();
    static MetaObject* classAt(uint32_t index);

    static ComponentType* infoForMetaObject(const MetaObject* meta);
    // The same, but only a type whose parent name table is the root table or
    // one of the given namespaces' tables.
    static ComponentType* infoForMetaObject(
        const MetaObject* meta, const std::vector<const ComponentTypeNameTable*>& namespaces);
    static ComponentType* infoForObject(const Object* object);

    static EnumType* createEnum(const void* key, const KString& fullName);
    static EnumType* createFlagEnum(const void* key, const KString& fullName);
    static EnumType* findEnum(const void* key);
    static uint32_t enumCount();
    static EnumType* enumAt(uint32_t index);
    static std::vector<EnumType*> enums();

    // A name word for a native type name: index * 2 + 1 (names may repeat).
    static uint64_t encodeNativeType(const char* name);
    // 0: no name; odd: a native name; even and at least 4: a frozen string at
    // that offset from imageBase.
    static KString decodeTypeName(uint64_t word, const char* imageBase);
    // The same decoder under the name the event-connection code uses.
    static KString decodeNativeType(uint64_t word, const char* imageBase) { return decodeTypeName(word, imageBase); }

    // The id of the named built-in value type, 0 when none.
    static uint32_t valueTypeByName(const KString& name);

private:
    static EnumType* makeEnum(const void* key, const KString& fullName, bool flagSet);
};
