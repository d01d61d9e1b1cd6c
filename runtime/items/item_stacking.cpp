// The stacking order of an item's children: derived when a traversal needs
// it, never written back into the children list.

#include "runtime/items/item_stacking.h"

#include <algorithm>

bool Item::stackingOrder(std::vector<Item*>& order)
{
    const int32_t count = childCount();
    if (count <= 1 || !(flags & NeedsStackingSort))
        return false;
    struct Entry {
        Item* item;
        int32_t stacking;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    bool anyStacking = false;
    for (int32_t i = 0; i < count; ++i) {
        if (Item* child = childAt(i)) {
            const int32_t stacking = child->stacking();
            anyStacking |= stacking != 0;
            entries.push_back({child, stacking});
        }
    }
    std::vector<Entry> sorted = entries;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.stacking < b.stacking; });
    if (!anyStacking) {
        flags &= ~(NeedsStackingSort | StackingOrdered);
    } else {
        flags |= StackingOrdered;
        const bool inOrder = std::equal(sorted.begin(), sorted.end(), entries.begin(),
            [](const Entry& a, const Entry& b) { return a.item == b.item; });
        // Until the list agrees with the stacking order every traversal sorts.
        if (inOrder)
            flags &= ~NeedsStackingSort;
    }
    order.clear();
    order.reserve(sorted.size());
    for (const Entry& entry : sorted)
        order.push_back(entry.item);
    return true;
}
