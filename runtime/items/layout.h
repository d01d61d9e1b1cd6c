#pragma once

#include "runtime/items/item.h"

// "$Layout": an item that leaves the placing of its children to a script
// handler. Size changes, additions and removals of children queue the item
// for the next polish, which emits "layout" once however many changes came.
class Layout : public Item {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    void childChanged(int kind, Item* child, int reason, float value) override;
    void polishCallback() override;

private:
    friend struct LayoutMembers;
    uint64_t m_layout = 0; // the "layout" event: its dependents word
};
