// Searches over a root's items: its top-level layers and generic subtree
// walks in stacking order.

#include "core/device/device_info.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "runtime/items/item_stacking.h"
#include "runtime/views/scroll_view.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/meta_object.h"

#include <limits>
#include <string>

namespace {

// An item that fails here is cut from the walk together with its subtree, because search returns
// before it visits the item or its children. Without includeTransparent an effective opacity of 0
// fails too.
bool shown(Item* item, bool includeTransparent)
{
    if (!item->visible())
        return false;
    if (const Item::Private* data = item->existingPrivateData(); data && (data->flags & Item::Private::HiddenByView))
        return false;
    return includeTransparent || item->effectiveOpacity() > 0;
}

// Returns 2 when the search was ended.
int search(Item* item, const std::function<int(Item*)>& visitor, int flags, bool boolForm, bool start)
{
    // IncludeTransparent counts only for the bool form; the int form leaves fully transparent
    // items out whatever flags it is given.
    if (!shown(item, boolForm && (flags & Canvas::IncludeTransparent)))
        return 0;
    // SkipExcluded: the designer's exclusion mark comes with the designer;
    // no item carries it yet.
    (void)start;
    // Going down, the visitor sees a parent before its children, so its answer can still steer the
    // walk: 2 ends the whole search, 1 skips this item's children but lets the siblings go on, and
    // any other value descends.
    if (!(flags & Canvas::VisitAfterChildren)) {
        const int answer = visitor(item);
        if (answer == 2)
            return 2;
        if (answer == 1)
            return 0;
    }
    int result = 0;
    auto child = [&](Item* c) -> bool {
        // The result is kept outside the lambda's own answer: only a 2 from below stops the
        // sibling walk, and it then travels up through each level as 2.
        result = search(c, visitor, flags, boolForm, false);
        return result != 2;
    };
    const bool completed = (flags & Canvas::TopMostFirst) ? Item::visitChildrenFrontToBack(item, child)
                                                          : Item::visitChildrenBackToFront(item, child);
    if (!completed)
        return 2;
    // In this order the children are already done, so an answer of 1 has nothing left to skip and
    // only 2 has an effect.
    if ((flags & Canvas::VisitAfterChildren) && visitor(item) == 2)
        return 2;
    return 0;
}

// Appends the nearest active popups below the item, back to front. It does not look inside a popup
// it has found; findToplevels does that when its own walk gets to that popup. Hidden or fully
// transparent children are dropped with all they hold.
void collectPopups(Item* item, std::vector<Item*>& result)
{
    Item::visitChildrenBackToFront(item, [&](Item* child) {
        if (!child->effectiveVisible() || !(child->effectiveOpacity() > 0))
            return;
        if (Item::isActivePopup(child))
            result.push_back(child);
        else
            collectPopups(child, result);
    });
}

} // namespace

// The result starts with the content item, then has the popups level by level, then the overlay.
// If content C shows popups A and B, and A holds popup A1, the loop gives C, A, B, A1. The loop
// must use an index, since collectPopups appends to the same vector and may reallocate it.
std::vector<Item*> Canvas::findToplevels(Root* root)
{
    std::vector<Item*> result;
    if (!root)
        return result;
    if (Item* content = root->contentItem())
        result.push_back(content);
    // The list grows while it is walked: each popup's own subtree is searched
    // when the walk reaches it.
    for (size_t i = 0; i < result.size(); ++i)
        collectPopups(result[i], result);
    // Added after the loop, so the overlay comes last and its subtree is not searched for popups.
    if (Item* overlay = root->overlayItem())
        result.push_back(overlay);
    return result;
}

// Turns the visitor's yes or no into the answers search knows. The result is false only when a
// refusal ended the walk; a null start, an empty visitor or a hidden start item gives true.
bool Canvas::visitSubtree(Item* start, const std::function<bool(Item*)>& visitor, int flags)
{
    if (!start || !visitor)
        return true;
    const bool skipOnRefusal = flags & RefusalSkipsSubtree;
    const bool after = flags & VisitAfterChildren;
    const std::function<int(Item*)> adapted = [&](Item* item) -> int {
        if (visitor(item))
            return 0;
        // A refusal skips the subtree only when parents are visited first. With VisitAfterChildren
        // the children were already seen, so a refusal ends the walk even if RefusalSkipsSubtree
        // is set.
        return skipOnRefusal && !after ? 1 : 2;
    };
    return search(start, adapted, flags, true, true) != 2;
}

// Here the visitor answers with search's own numbers, so a subtree is skipped by returning 1 and
// the two flags removed below have no use.
bool Canvas::visitSubtree(Item* start, const std::function<int(Item*)>& visitor, int flags)
{
    if (!start || !visitor)
        return true;
    return search(start, visitor, flags & ~(IncludeTransparent | RefusalSkipsSubtree), false, true) != 2;
}

Item* Canvas::statusBarTapTarget(Root* root, float x, const std::vector<Item*>& candidates, bool phoneRule)
{
    if (!root)
        return nullptr;
    const _Vector2<float> size = root->size();
    Item* chosen = nullptr;
    float best = std::numeric_limits<float>::max();
    for (Item* candidate : candidates) {
        const Matrix4 toRoot = candidate->globalTransform();
        if (toRoot.type() > 3)
            continue;
        const KRect r = toRoot.mapRect(KRect(0, 0, candidate->width(), candidate->height())).normalized();
        // The candidate's top edge must lie inside the root's height, and it must overlap the root
        // sideways. In a root 800 high, a candidate starting at -10 or at 800 is passed over, one
        // starting at 0 is kept.
        if (!(r.y0 >= 0 && r.y0 < size.y && r.x0 < size.x && r.x1 > 0))
            continue;
        // On a phone the tap is ambiguous with a second candidate: nothing scrolls.
        if (phoneRule && chosen)
            return nullptr;
        if (x < r.x0 || x > r.x1)
            continue;
        // The candidate with the highest top edge wins; on equal edges the strict comparison keeps
        // the one listed first.
        if (r.y0 < best) {
            best = r.y0;
            chosen = candidate;
        }
    }
    return chosen;
}

Item* Canvas::statusBarTapEvent(Root* root, float x)
{
    if (!root)
        return nullptr;
    Item* start = root->contentItem();
    if (!start)
        return nullptr;
    std::vector<Item*> candidates;
    const KString name = KString::fromLiteral("scrollsToTop");
    visitSubtree(start, std::function<bool(Item*)>([&](Item* item) -> bool {
        MetaObject* meta = item->metaObject();
        // Looking the property up first means the read by name runs only on items that have it.
        if (meta && meta->findProperty(name)) {
            static Kivo::I::CallSiteCache cache;
            if (Kivo::I::kivoReadBool(cache, item, "scrollsToTop"))
                candidates.push_back(item);
        }
        // The visitor never refuses, so one match does not stop the walk and the candidates below
        // it are collected as well.
        return true;
    }),
        0);
    bool phone = false;
    for (const KString& model : DeviceInfo::current().names) {
        const std::string text = model.isNull() ? std::string() : model.toStdString();
        if (text.find("iPhone") != std::string::npos || text.find("iPod") != std::string::npos)
            phone = true;
    }
    Item* chosen = statusBarTapTarget(root, x, candidates, phone);
    // The chosen scroll view scrolls to its top.
    if (auto* view = static_cast<ScrollView*>(Object::castTo(chosen, ScrollView::staticMetaObject())))
        view->scrollToTop();
    // The chosen item is returned even when it is not a ScrollView; in that case nothing was
    // scrolled here.
    return chosen;
}
