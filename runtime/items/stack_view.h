#pragma once

#include "runtime/items/item.h"

// A container that presents one page at a time. A canvas root hosts its top
// item in one: the page becomes the view's child at the view's origin and
// keeps its own size. The view holds no reference of its own to the page
// (the child relation never owns): whoever hosts a page keeps it alive.
class StackView : public Item {
public:
    StackView() = default;

    // The page shown: the view's last child, or null.
    Item* currentItem();
    // Shows item as the only page (null: none). The pages shown before leave
    // the view; the item leaves its previous container.
    void setCurrentItem(Item* item);
};
