/*
 * Publishes two item types to the property system and keeps the second one's four inset properties
 * in step with the item's fixed safe-area insets. Each type's meta object is built on first use,
 * by a members struct that ties property names to handle fields. A change of an inset cell leads
 * to applyInsets, which compares all four values with the stored ones before it sets them;
 * initialize takes the same step for declared values.
 */
#include "ide/items/kivo_popup.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/object/meta_object.h"

#include <algorithm>

struct KivoPopupMembers {
    static void build(MetaObject* m)
    {
        using T = KivoPopup;
        NativeMembers::Members<T> members(m);
        members.cell("enabled", &T::m_enabled, MemberFlag::ValueProperty);
    }
};

struct KivoCustomSafeAreaMembers {
    static void build(MetaObject* m)
    {
        using T = KivoCustomSafeAreaItem;
        NativeMembers::Members<T> members(m);
        members.cell("topInset", &T::m_topInset, MemberFlag::ValueProperty);
        members.cell("bottomInset", &T::m_bottomInset, MemberFlag::ValueProperty);
        members.cell("leftInset", &T::m_leftInset, MemberFlag::ValueProperty);
        members.cell("rightInset", &T::m_rightInset, MemberFlag::ValueProperty);
    }
};

// --- Popup ---

KivoPopup::KivoPopup()
{
    // The kind is a field of bits inside flags: the old kind is cleared first, since or-ing alone
    // could mix two kinds.
    flags = (flags & ~Item::KindMask) | Item::PopupKind;
    // "enabled" holds true from the start, so a first write compares with it.
    m_enabled.state |= HandleState::BoolValue;
}

MetaObject* KivoPopup::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoPopup::staticMetaObject()
{
    // The initialiser of a local static runs once, so the properties are added a single time and
    // before a caller sees the meta object.
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("Popup"));
        KivoPopupMembers::build(m);
        return m;
    }();
    return meta;
}

// --- CustomSafeAreaItem ---

MetaObject* KivoCustomSafeAreaItem::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoCustomSafeAreaItem::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("CustomSafeAreaItem"));
        KivoCustomSafeAreaMembers::build(m);
        return m;
    }();
    return meta;
}

void KivoCustomSafeAreaItem::initialize()
{
    Item::initialize();
    applyInsets();
}

void KivoCustomSafeAreaItem::setInsets(float left, float right, float top, float bottom)
{
    // Each write that changes a value runs applyInsets by itself. Going from all 0 to 1, 2, 3, 4
    // passes through (1, 0, 0, 0), (1, 2, 0, 0) and (1, 2, 3, 0) before the last write completes
    // the set.
    m_leftInset.write(this, left);
    m_rightInset.write(this, right);
    m_topInset.write(this, top);
    m_bottomInset.write(this, bottom);
}

void KivoCustomSafeAreaItem::applyInsets()
{
    // The comparison goes by index, so the order must be that of the stored insets. Once insets
    // are stored, four zeros differ from them and are set, which is how an item gets back to 0.
    const float insets[4] = {
        m_leftInset.read(this), m_rightInset.read(this), m_topInset.read(this), m_bottomInset.read(this)};
    const Item::Private* own = existingPrivateData();
    const float* stored = own ? own->fixedSafeAreaInsets : nullptr;
    if (stored ? std::equal(insets, insets + 4, stored)
               : std::all_of(insets, insets + 4, [](float v) { return v == 0; }))
        return;
    // Stores them and marks the item for relayout.
    setFixedSafeAreaInsets(insets);
}
