#pragma once

#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

#include <cstdint>
#include <vector>

struct KivoIDEStackPrivate;

// "IDEStack": a stack of pages of which the one at "index" shows. The
// environment's native code adds its panels' root items; each gets a page
// of its own (a plain focus-scope item in the stack's context), which is
// visible and focused only while it is current, and every added item takes
// the stack's size, shown or not. The stack is a focus scope.
class KivoIDEStack : public Item {
public:
    KivoIDEStack();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void destroyCallback() override;
    void sizeChanged(int axis) override;

    // Adds a page for item and lays out. The stack itself, an ancestor of it
    // and an item added before are refused (logged); so is a null item and
    // a stack without a context to make the page in.
    bool addItem(Item* item);
    int32_t count() const;
    // The added item at "index"; null when it is negative or past the end.
    Item* currentItem();
    int32_t index() { return m_index.read(this); }
    void setIndex(int32_t index) { m_index.write(this, index); }
    // Makes item current; nothing when it was never added.
    void setCurrentItem(Item* item);
    // The added items, in order (the pages' contents).
    const std::vector<Item*>& addedItems() const;
    // The page that holds the added item at position, or null.
    Item* pageAt(int32_t position) const;

private:
    friend struct KivoIDEStackMembers;
    KivoIDEStackPrivate* d();
    void layout();
    void indexChanged(void*, uint32_t) { layout(); }

    KHandle<int32_t, HandleConfig<0, &KivoIDEStack::indexChanged>> m_index;
    KivoIDEStackPrivate* m_private = nullptr;
};
