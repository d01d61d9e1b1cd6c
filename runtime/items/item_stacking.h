/*
 * Walks an item's children in stacking order from either end until a visitor returns false. Both
 * walks first ask stackingOrder for a sorted list and use the children list directly when it gives
 * none.
 */
#pragma once

#include "runtime/items/item.h"

#include <type_traits>
#include <vector>

namespace ItemStacking {

template <class Visitor>
bool visit(Visitor& visitor, Item* child)
{
    // Only a visitor returning exactly bool can stop the walk; another result type, void included,
    // means go on.
    if constexpr (std::is_same_v<std::invoke_result_t<Visitor&, Item*>, bool>)
        return visitor(child);
    else {
        visitor(child);
        return true;
    }
}

} // namespace ItemStacking

template <class Visitor>
bool Item::visitChildrenBackToFront(Item* parent, Visitor&& visitor)
{
    std::vector<Item*> order;
    if (parent->stackingOrder(order)) {
        for (Item* child : order) {
            if (!ItemStacking::visit(visitor, child))
                return false;
        }
        return true;
    }
    const int32_t count = parent->childCount();
    for (int32_t i = 0; i < count; ++i) {
        if (Item* child = parent->childAt(i); child && !ItemStacking::visit(visitor, child))
            return false;
    }
    return true;
}

template <class Visitor>
bool Item::visitChildrenFrontToBack(Item* parent, Visitor&& visitor)
{
    std::vector<Item*> order;
    if (parent->stackingOrder(order)) {
        // Equal values keep list order, so A 0, B 0, C -1 sorts to C, A, B and is visited B, A, C.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            if (!ItemStacking::visit(visitor, *it))
                return false;
        }
        return true;
    }
    for (int32_t i = parent->childCount() - 1; i >= 0; --i) {
        if (Item* child = parent->childAt(i); child && !ItemStacking::visit(visitor, child))
            return false;
    }
    return true;
}
