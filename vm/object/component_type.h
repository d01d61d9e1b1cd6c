#pragma once

#include "core/string/kstring.h"
#include "vm/object/object.h"

#include <cstdint>
#include <map>

class MetaObject;
class KivoModule;
class ContextImageWriter;
struct ComponentType;

// A native type's compile hook (see ComponentType::compileHook).
using ComponentCompileHook = void (*)(Object::MetaObjectTypePassData* data);
// A native type's instance hook (see ComponentType::instanceHook).
using ComponentInstanceHook = void (*)(Object::MetaObjectTypePassData* data, char* instance);

// A name table of component types: top-level names, or the nested names of a type.
using ComponentTypeNameTable = std::map<KString, ComponentType*>;

// The descriptor of a built-in component type, as the VM reads it. The
// component type registration fills it in and adds it to the registry.
struct ComponentType {
    uint32_t index = 0; // written by ComponentTypeRegistry::add
    KString name;
    ComponentTypeNameTable ownNames; // nested type names
    MetaObject* metaObject = nullptr;
    const void* vtable = nullptr; // written into decoded context images; null for abstract types
    const ComponentTypeNameTable* parentNames = nullptr; // written by ComponentTypeRegistry::add
    ComponentType* attachedType = nullptr;
    Object* (*create)(KivoModule* module, uint32_t extraBytes, int options) = nullptr;
    Object* (*wrap)(Object* object) = nullptr;
    // Lays out a default instance at the end of a context image and answers
    // its offset (a frozen pointer with clear tag bits); null for abstract types.
    uint64_t (*freeze)(ContextImageWriter* writer) = nullptr;
    // The attached object of this type for a target (made on first request), or null.
    Object* (*attachedObject)(Object* target) = nullptr;
    uint32_t instanceSize = 0;
    void (*setupHook)() = nullptr; // null: the empty default
    void (*moduleHook)(KivoModule* module, const KString& text) = nullptr;
    // Shapes the compiled meta-object of each instance (extra members, nested
    // datum types); called in phase 0 when the type name resolves and in
    // phase 1 by the first meta-object type pass. Null: no hook.
    ComponentCompileHook compileHook = nullptr;
    // Completes each compiled instance of the type (the object's meta-object
    // data, the instance in its image) right after it is laid out. Null: none.
    ComponentInstanceHook instanceHook = nullptr;
    // The check of an instance's native words in a block decoded from a
    // module, given the bytes from the instance to the block's end: the
    // words a default instance holds zero and the object fills at run time
    // (its private part, made on first use) must be zero there. Null when
    // sound, else the refusal; no check when null.
    const char* (*imageWordsRefusal)(const char* instance, size_t available) = nullptr;
};
