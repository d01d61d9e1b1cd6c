#pragma once

#include "runtime/items/item.h"
#include "vm/handles/handle_state.h"
#include "vm/models/system_model.h"

#include <cstdint>

class SystemModelEditable;

namespace Ruda::VM {
struct JSContext;
}

// "TabView": shows one tab at a time of the rows of a model of items (its
// default property: the items written inside it) and of tabs scripts add.
// A tab is wrapped in a container of the view's own (a plain item, or a
// stack view that lets the tab push further pages) the first time it is
// shown or asked for; tabs not shown stay, hidden and out of focus's reach.
// The bands "$topInset" and "$bottomInset" are kept free of tab content and
// painted in the colour of a current tab that is a rectangle.
class TabView : public Item {
public:
    // The offset of the word that holds the private part's address: zero in
    // a default instance and in a compiled image (checked when one loads).
    static size_t runTimeWord();
    struct Private;

    TabView() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    // The value-type word of a property that refers to a tab view: the
    // meta object's registry index times 16 plus 8.
    static uint64_t typeWord();

    int32_t tab() { return m_tab.read(this); }
    bool setTab(int32_t index) { return m_tab.write(this, index); }
    int32_t tabCount() { return m_tabCount.read(this); }
    Item* tabItem();
    SystemModel* model();
    bool setModel(Object* model) { return m_model.write(this, model); }

    // The tab of a row, made (hidden) on first use; null without that row.
    Item* tabForIndex(int32_t index);
    void addTab(Ruda::VM::JSContext* call, Item* tab);
    void removeTab(Ruda::VM::JSContext* call, Item* tab);
    // Applies model changes, lays out and shows the current tab.
    void update();
    // The container of the current tab, or null.
    Item* currentContainer();

    void initialize() override;
    void polishCallback() override;
    void sizeChanged(int axis) override;
    KRect contentRect() override;
    Item* preferredFocusDelegate() override;
    void paint(const CanvasPainter& painter) override;
    void destroyCallback() override;

private:
    friend struct TabViewMembers;
    Private* d();
    void tabChanged(void*, uint32_t flags);
    void insetChanged(void*, uint32_t flags);
    // Marks the view as painting content while a band is to be painted.
    void updateBandMark();
    void modelChanged(void*, uint32_t flags);
    void updateSafeAreaInsets();

    KHandle<int32_t, HandleConfig<0, &TabView::tabChanged>> m_tab;
    KHandle<int32_t, HandleConfig<0>> m_tabCount;
    KHandle<Object*, HandleConfig<0>> m_tabItem;
    KHandle<bool, HandleConfig<0>> m_addStackContextForTabs;
    KHandle<float, HandleConfig<0, &TabView::insetChanged>> m_insets[4]; // top, top safe, bottom, bottom safe
    KHandle<Object*, HandleConfig<0, &TabView::modelChanged>> m_model;
    Private* m_d = nullptr; // owned, made on first use
};

// The editable model over current: current itself when it is one, else a
// new one (in owner's context) holding current's rows first, with observer
// moved to it from current. The caller stores it (storeEditableModel).
// Null in a dying context.
SystemModelEditable* ensureEditableModel(SystemModel* current, SystemModel::Notifier* observer, Item* owner);

// Stores editable, made over current by ensureEditableModel, in view's model
// property and as p's observed model when it is a new one. The property is
// written without its changed callback: p has moved to the new model already.
template <class Editable, class Private, class ModelHandle>
void storeEditableModel(Item* view, SystemModel* current, Editable* editable, Private* p, ModelHandle& modelProperty)
{
    if (!editable || editable == current)
        return;
    p->observed = editable;
    modelProperty.write(view, editable, HandleState::NoChangedCallback);
}
