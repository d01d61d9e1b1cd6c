#include "runtime/controls/apple_alert.h"

#include "runtime/registry/builtin_component_types.h"

#include "vm/object/meta_object.h"

MetaObject* AppleAlert::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleAlert::staticMetaObject()
{
    return BuiltinComponentTypes::metaObject<AppleAlert>(nullptr);
}
