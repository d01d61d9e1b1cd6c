/*
 * Supplies the meta object of AppleAlert through rowMetaObject, with no callback to add members.
 */
#include "runtime/controls/apple_alert.h"

#include "runtime/items/row_meta_object.h"

#include "vm/object/meta_object.h"

MetaObject* AppleAlert::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleAlert::staticMetaObject()
{
    return rowMetaObject<AppleAlert>(nullptr);
}
