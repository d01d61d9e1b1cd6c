#pragma once

#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/object.h"

#include <cstring>
#include <new>

// Building the component type record of a native class T, and the factories
// the record carries. T provides a default constructor that makes the object
// known nowhere outside itself, and staticMetaObject.

// The vtable pointer of T: the first word of a T constructed in temporary
// storage, which is abandoned without destruction.
template <class T>
const void* captureNativeVtable()
{
    alignas(T) unsigned char probe[sizeof(T)];
    std::memset(probe, 0, sizeof(T));
    T* sample = new (probe) T;
    const void* vtable = nullptr;
    std::memcpy(&vtable, static_cast<void*>(sample), sizeof(void*));
    return vtable;
}

// A new instance of T as the only object of its own root context. Options
// bit 0 and bit 1 give the context flags SafeMode (0x4) and SecondOption
// (0x8). Null only when memory runs out.
template <class T>
Object* createComponentInstance(KivoModule* module, uint32_t extraBytes, int options)
{
    Context* context = Context::createNative(
        module, nullptr, sizeof(T), extraBytes, options, [](void* at) -> Object* { return new (at) T; });
    if (!context)
        return nullptr;
    return reinterpret_cast<Object*>(reinterpret_cast<char*>(context) + context->rootOffset);
}

// The attached object of class A for owner: the one already in the owner's
// extension chain, else a new one held by the owner's context and linked
// right after the owner. Null for a null owner or a dying context.
template <class A>
Object* attachedObjectOf(Object* owner)
{
    if (!owner)
        return nullptr;
    if (ExtObject* found = ExtObject::find(owner, A::staticMetaObject()))
        return found;
    A* attached = Context::NewValueImpl<A, true, false>::New(owner->context());
    if (!attached)
        return nullptr;
    attached->flags |= Object::NativeCreated;
    ExtObject::prepend(owner, attached);
    return attached;
}

// A default instance of T laid out at the end of writer's image, whose
// context is the image itself. A class with a created hook also gets an
// initialize record; the instance's type is listed for the image's fix-ups.
template <class T, bool CreatedHook>
uint64_t freezeComponentInstance(ContextImageWriter* writer)
{
    const size_t start = writer->size();
    char* at = writer->allocate(sizeof(T));
    T* instance = new (at) T;
    const int64_t offset = at - writer->data();
    instance->contextOffset = -offset;
    if constexpr (CreatedHook)
        writer->addInitialize(static_cast<uint64_t>(offset));
    if (const ComponentType* type = ComponentTypeRegistry::instance()->findByMetaObject(T::staticMetaObject()))
        writer->addTypeFixup(static_cast<uint32_t>(start), type);
    return offset < 4 ? 0 : static_cast<uint64_t>(offset) & ~uint64_t(3);
}

// The image check of a class whose native part holds words it fills at run
// time (T::runTimeWord(): the offset of one, its private part made on first
// use): a block decoded from a module holds them zero, as a default instance
// does, or the object would follow bytes of the image as its own pointer.
template <class T>
const char* runTimeWordRefusal(const char* instance, size_t available)
{
    const size_t at = T::runTimeWord();
    if (available < at + sizeof(uint64_t))
        return "native object runs past its context";
    uint64_t word;
    std::memcpy(&word, instance + at, sizeof word);
    return word ? "native object's run-time word set in the image" : nullptr;
}

template <class T>
ComponentType* makeAbstractComponentType(const KString& name, uint32_t instanceSize)
{
    auto* type = new ComponentType;
    type->name = name;
    type->metaObject = T::staticMetaObject();
    type->instanceSize = instanceSize;
    return type;
}

template <class T, bool CreatedHook = false>
ComponentType* makeComponentType(const KString& name)
{
    ComponentType* type = makeAbstractComponentType<T>(name, sizeof(T));
    type->vtable = captureNativeVtable<T>();
    type->create = &createComponentInstance<T>;
    type->freeze = &freezeComponentInstance<T, CreatedHook>;
    if constexpr (requires { T::runTimeWord(); })
        type->imageWordsRefusal = &runTimeWordRefusal<T>;
    return type;
}
