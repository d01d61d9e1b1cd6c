#pragma once

#include "runtime/items/item.h"

// A container that presents one page at a time. A canvas root hosts its top
// item in one: the page becomes the view's child at the view's origin. While
// the view sizes its pages (a root whose size sets its content's), the page
// fills the view on each axis where it sets no size of its own (a width or
// height it assigns or binds is kept), following the view's size as it
// changes. The view holds no reference of its own to the page (the child
// relation never owns): whoever hosts a page keeps it alive.
class StackView : public Item {
public:
    StackView() = default;

    // The page shown: the view's last child, or null.
    Item* currentItem();
    // Shows item as the only page (null: none). The pages shown before leave
    // the view; the item leaves its previous container.
    void setCurrentItem(Item* item);

    // Whether pages without a size of their own take the view's size
    // (off at first). Turning it on fits the current page at once.
    void setSizesPages(bool on);
    bool sizesPages() const { return m_sizesPages; }

    void sizeChanged(int kind) override;

private:
    // Gives the page the view's width (kind 1) or height (kind 2) unless it
    // sets that size itself.
    void fitPage(Item* page, int kind);

    bool m_sizesPages = false;
};
