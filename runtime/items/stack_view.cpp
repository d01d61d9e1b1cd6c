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
    // An empty view keeps no storage: a root's view is made outside any
    // context, so no context cleanup would free it.
    if (!item)
        releaseChildStorage();
}
