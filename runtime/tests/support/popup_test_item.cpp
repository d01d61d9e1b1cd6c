/*
 * Builds an item of popup kind and, on the first request, a native meta object that finds the
 * "enabled" property by its byte offset inside the instance.
 */
#include "support/popup_test_item.h"

#include "runtime/items/item_meta_object.h"
#include "vm/object/meta_object.h"

PopupTestItem::PopupTestItem()
{
    // The old kind bits are cleared first, as or-ing alone would mix two kinds.
    flags = (flags & ~Item::KindMask) | Item::PopupKind;
}

MetaObject* PopupTestItem::staticMetaObject()
{
    static MetaObject* meta = nullptr;
    if (!meta) {
        meta = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("KivoPopup"));
        static const PopupTestItem* const sample = new PopupTestItem();
        MetaObject::PropertyData data;
        data.offset =
            uint64_t(reinterpret_cast<const char*>(&sample->m_enabled) - reinterpret_cast<const char*>(sample));
        data.handleOps = decltype(PopupTestItem::m_enabled)::dispatcherId();
        data.typeWord = ItemLanguage::BoolType;
        data.flags = MetaObject::PropertyData::ValueProperty;
        meta->addProperty(KString::fromLiteral("enabled"), data);
    }
    return meta;
}
