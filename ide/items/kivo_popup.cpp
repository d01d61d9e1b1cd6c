#include "ide/items/kivo_popup.h"

#include "runtime/gestures/gesture_language.h"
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
        GestureLanguage::addCell(m, "enabled", NativeMembers::offsetIn(&T::m_enabled),
            decltype(T::m_enabled)::dispatcherId(), ItemLanguage::BoolType);
    }
};

struct KivoCustomSafeAreaMembers {
    static void build(MetaObject* m)
    {
        using T = KivoCustomSafeAreaItem;
        const uint32_t cell = T::InsetCell::dispatcherId();
        GestureLanguage::addCell(m, "topInset", NativeMembers::offsetIn(&T::m_topInset), cell, ItemLanguage::FloatType);
        GestureLanguage::addCell(
            m, "bottomInset", NativeMembers::offsetIn(&T::m_bottomInset), cell, ItemLanguage::FloatType);
        GestureLanguage::addCell(
            m, "leftInset", NativeMembers::offsetIn(&T::m_leftInset), cell, ItemLanguage::FloatType);
        GestureLanguage::addCell(
            m, "rightInset", NativeMembers::offsetIn(&T::m_rightInset), cell, ItemLanguage::FloatType);
    }
};

// --- Popup ---

KivoPopup::KivoPopup()
{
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
    m_leftInset.write(this, left);
    m_rightInset.write(this, right);
    m_topInset.write(this, top);
    m_bottomInset.write(this, bottom);
}

void KivoCustomSafeAreaItem::applyInsets()
{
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
