#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

struct ComponentType;
class EnumType;
using ComponentTypeNameTable = std::map<KString, ComponentType*>;
class MetaObject;
class Object;

// The class, enum and native-name tables of the component type registry.
class TypeRegistry {
public:
    // A class whose number is fixed: its meta-object's name, its number less
    // the first reserved one, and the function that makes the meta-object
    // (its class's staticMetaObject).
    struct ReservedClass {
        std::string_view name;
        uint32_t number;
        MetaObject* (*make)();
    };

    // Class numbers are type words' indexes, which compiled modules and packs
    // hold, so they must not depend on the order classes are made in. The
    // classes listed (sorted by name, numbered 0 to count - 1 once each) take
    // the numbers first + number whenever they are made; classes not listed
    // are numbered after them in the order they are made. Call once, before
    // any class is made (first is then 0); a later call logs and numbers the
    // list after the classes made. The list must outlive the process.
    static void reserveClasses(const ReservedClass* classes, uint32_t count);
    static uint32_t registerClass(MetaObject* meta);
    static uint32_t classCount();
    // The class numbered index; a reserved class not yet made is made here.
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
