#include "runtime/items/stack_view.h"

#include <vector>

Item* StackView::currentItem()
{
    const int32_t count = childCount();
    return count > 0 ? childAt(count - 1) : nullptr;
}

void StackView::setCurrentItem(Item* item)
{
    if (item && item == currentItem() && childCount() == 1)
        return;
    // Copied: leaving the view changes the child list.
    std::vector<Item*> previous;
    for (int32_t i = 0; i < childCount(); ++i)
        previous.push_back(childAt(i));
    for (Item* page : previous) {
        if (page && page != item && page->container() == this)
            page->setContainer(nullptr);
    }
    if (item && item->container() != this)
        item->setContainer(this);
    if (item && m_sizesPages) {
        fitPage(item, 1);
        fitPage(item, 2);
    }
    // An empty view keeps no storage: a root's view is made outside any
    // context, so no context cleanup would free it.
    if (!item)
        releaseChildStorage();
}

void StackView::setSizesPages(bool on)
{
    m_sizesPages = on;
    if (Item* page = on ? currentItem() : nullptr) {
        fitPage(page, 1);
        fitPage(page, 2);
    }
}

void StackView::sizeChanged(int kind)
{
    if (Item* page = m_sizesPages ? currentItem() : nullptr)
        fitPage(page, kind);
}

void StackView::fitPage(Item* page, int kind)
{
    // A layout write: it leaves an assigned or bound size alone, and a later
    // assignment by the program takes the axis back.
    if (kind == 1 && !page->hasExplicitSize(0))
        page->layoutWrite(2, width());
    else if (kind == 2 && !page->hasExplicitSize(1))
        page->layoutWrite(3, height());
}
