#include "runtime/controls/apple_alert.h"

#include "vm/object/meta_object.h"

MetaObject* AppleAlert::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleAlert::staticMetaObject()
{
    static MetaObject* meta = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("$AppleAlert"));
    return meta;
}
