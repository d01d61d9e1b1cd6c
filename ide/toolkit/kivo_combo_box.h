#pragma once

// "ComboBoxImpl": the drop-down selector of the environment's panels. The
// interface file draws the closed box from "value" and calls popup() when it
// is clicked; native code fills the items and hears the choice. The open
// list is a toolkit menu placed with the current entry over the box.

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

#include <memory>
#include <vector>

namespace Ruda::VM {
struct JSContext;
}

class KivoComboBox : public Item {
public:
    KivoComboBox();
    void destroyCallback() override;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // Items and the selected index (-1 for an empty list; an index outside
    // the items selects 0); titles cleared; no selectionChanged.
    void setItems(const std::vector<KString>& items, int index);
    // Menu titles, one per item; a list of another length is ignored (logged once).
    void setTitles(const std::vector<KString>& titles);
    const std::vector<KString>& items();
    int selectedIndex();
    KString currentText();
    // "$leftMargin" and "$rightMargin", as the interface file writes them.
    void setMargins(float left, float right)
    {
        m_leftMargin.write(this, left);
        m_rightMargin.write(this, right);
    }
    // The "value" and "selected" properties as programs read them.
    KString value() { return m_value.read(this); }
    int selectedProperty() { return m_selectedCell.read(this); }
    // A change stores the index (outside the items: 0), emits
    // selectionChanged, then shows it.
    void setSelectedIndex(int index);
    delegate<void()>& selectionChanged();
    delegate<void()>& aboutToPopup();
    // Opens the list over the window showing the box; returns when it closed.
    void popup();

private:
    friend struct KivoComboBoxMembers;
    static void callPopup(KivoComboBox* self, Ruda::VM::JSContext*);
    void refresh();

    KHandle<KString, HandleConfig<0>> m_value;
    KHandle<int32_t, HandleConfig<0>> m_selectedCell;
    KHandle<float, HandleConfig<0>> m_leftMargin;
    KHandle<float, HandleConfig<0>> m_rightMargin;
    // The native state, made at the first native call, gone with the item.
    struct Private;
    Private* ensurePrivate();
    Private* m_d = nullptr;
};
