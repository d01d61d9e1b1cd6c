#include "vm/interpreter/system_component.h"

#include "core/string/kstring.h"
#include "vm/object/meta_object.h"

MetaObject* SystemComponent::metaObject() const
{
    return (flags & Compiled) ? compiledMetaObject() : staticMetaObject();
}

uint64_t SystemComponent::frozenPointer() const
{
    return Object::frozenPointer();
}

MetaObject* SystemComponent::staticMetaObject()
{
    static MetaObject* meta =
        MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("SystemComponent"));
    return meta;
}
