#pragma once

#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

// "Popup": an item the canvas treats as an open popup while "enabled" (true
// at first): the search for the item under a pointer stops at it when the
// point lies inside, so nothing below receives the point, and the render
// graph places its subtree under a popup node of its own. A change of
// "enabled" repaints it.
class KivoPopup : public Item {
public:
    KivoPopup();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    bool enabled() { return m_enabled.read(this); }
    bool setEnabled(bool on) { return m_enabled.write(this, on); }

private:
    friend struct KivoPopupMembers;
    void enabledChanged(void*, uint32_t) { update(); }
    void trueRead(void*, bool* out, uint32_t) { *out = true; }

    KHandle<bool, HandleConfig<0, &KivoPopup::enabledChanged, &KivoPopup::trueRead>> m_enabled;
};

// "CustomSafeAreaItem": an item whose own safe-area insets are the four
// properties "leftInset", "rightInset", "topInset" and "bottomInset" (0 at
// first), set when the item is made and again at each change. Insets
// that are all 0 on an item without fixed insets set nothing.
class KivoCustomSafeAreaItem : public Item {
public:
    KivoCustomSafeAreaItem() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    // Made from a compiled image: the declared insets apply once the
    // instance is in place.
    void initialize() override;

    // Left, right, top, bottom.
    void setInsets(float left, float right, float top, float bottom);

private:
    friend struct KivoCustomSafeAreaMembers;
    void applyInsets();
    void insetChanged(void*, uint32_t) { applyInsets(); }

    using InsetCell = KHandle<float, HandleConfig<0, &KivoCustomSafeAreaItem::insetChanged>>;
    InsetCell m_topInset;
    InsetCell m_bottomInset;
    InsetCell m_leftInset;
    InsetCell m_rightInset;
};
