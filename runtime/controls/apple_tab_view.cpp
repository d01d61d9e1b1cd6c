/*
 * Keeps two kinds of tab view in step with objects that script supplies for their pages. A polish
 * walks the first pages and asks script for each page's object. The tab view moves the resulting
 * items into its bar in page order and follows the current page's visibility property, while the
 * segmented view gathers segments and hands the list to its control when it differs from the last
 * one. Each view keeps its state in a Parts object made on first use and deleted in
 * destroyCallback. Its shared flag tells a polish still on the stack that the view has ended.
 */
#include "runtime/controls/apple_tab_view.h"

#include "runtime/controls/apple_segmented.h"
#include "runtime/controls/apple_tab_bar.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

using PropertyData = MetaObject::PropertyData;

// What the tab view placed into its bar by its last polish (kept alive for
// the collector while shown) and the watch on the current page's
// "tabBarVisible". The connections go before the list and the flag.
struct AppleTabView::Parts final : Context::Mark {
    explicit Parts(AppleTabView* view) : Context::Mark(view->context()), view(view) { }
    ~Parts() override { connections.clear(); }
    bool mark(GC::Marker* marker) override
    {
        for (Item* item : items)
            if (item)
                GC::markObject(marker, item);
        return true;
    }
    // The current page's record changed its "tabBarVisible".
    void visibilityChanged()
    {
        if (*alive)
            showBar(view, watched);
    }
    // A page without a record leaves the bar visible. The bar is looked up after the property
    // read, so a bar that the read's script has just put in place is the one changed.
    static void showBar(AppleTabView* view, Object* attached)
    {
        static Kivo::I::CallSiteCache cache;
        const bool visible = !attached || Kivo::I::kivoRead<bool>(cache, attached, "tabBarVisible");
        if (auto* bar = static_cast<Item*>(Object::castTo(view->tabBar(), AppleTabBar::staticMetaObject())))
            bar->setVisible(visible);
    }

    AppleTabView* view;
    Object* watched = nullptr; // the current page's record
    std::vector<Item*> items;
    // Shared so that a polish can hold its own copy and still read it after these parts are
    // deleted.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    Kivo::I::ConnectionList connections;
};

// The list last given to the control. It is marked here for the collector and compared by the next
// polish to tell whether anything changed.
struct AppleSegmentedView::Parts final : Context::Mark {
    explicit Parts(AppleSegmentedView* view) : Context::Mark(view->context()) { }
    bool mark(GC::Marker* marker) override
    {
        for (AppleSegmentedSegment* segment : segments)
            if (segment)
                GC::markObject(marker, segment);
        return true;
    }
    std::vector<AppleSegmentedSegment*> segments;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Tells "nothing given yet" from "an empty list given": without it, a view with no segments
    // would compare equal at its first polish and the control would not get its empty list.
    bool handedOver = false; // the control holds `segments`
};

// A friend of both views, so it can name their private cells when it registers them as properties.
struct AppleTabViewMembers {
    static void buildTabView(MetaObject* m)
    {
        NativeMembers::Members<AppleTabView>(m).cell("$tabBar", &AppleTabView::m_tabBar,
            NativeMembers::objectType(AppleTabBar::staticMetaObject()),
            MemberFlag::ValueProperty | MemberFlag::ObjectValue);
    }
    static void buildSegmentedView(MetaObject* m)
    {
        NativeMembers::Members<AppleSegmentedView> members(m);
        members.cell("$segmentedControl", &AppleSegmentedView::m_segmentedControl,
            NativeMembers::objectType(AppleSegmented::staticMetaObject()),
            MemberFlag::ValueProperty | MemberFlag::ObjectValue);
        // Script can only read the count; the polish writes it through the handle itself.
        members.cell(
            "$handOverCount", &AppleSegmentedView::m_handOverCount, MemberFlag::ValueProperty | MemberFlag::ReadOnly);
    }
};

// --- the tab view ---

MetaObject* AppleTabView::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleTabView::staticMetaObject()
{
    return rowMetaObject<AppleTabView>([](MetaObject* meta) { AppleTabViewMembers::buildTabView(meta); });
}

// The destroy callback is registered together with the first allocation, so that destroyCallback
// gets its chance to delete the parts.
AppleTabView::Parts* AppleTabView::parts()
{
    if (!m_parts) {
        registerDestroyCallback();
        m_parts = new Parts(this);
    }
    return m_parts;
}

// The flag is lowered before the parts go, so a polish holding a copy sees it at its next check.
// The exchange empties m_parts first, so nothing reached from the destructor finds half-destroyed
// parts through the view.
void AppleTabView::destroyCallback()
{
    if (m_parts) {
        *m_parts->alive = false;
        delete std::exchange(m_parts, nullptr);
    }
    TabView::destroyCallback();
}

namespace {

// Null when "$tabBar" is empty or holds something other than an AppleTabBar.
Item* barOf(AppleTabView* view)
{
    return static_cast<Item*>(Object::castTo(view->tabBar(), AppleTabBar::staticMetaObject()));
}

} // namespace

void AppleTabView::polishCallback()
{
    TabView::polishCallback();
    Parts* p = parts();
    // Script runs below: it may remove pages, change the bar or end the
    // view. The flag tells the walk that the view is gone; every bound is
    // read again after a call.
    const std::shared_ptr<bool> alive = p->alive;
    const int32_t current = tab();
    // The old page's watch ends before the walk, so its later changes no longer move the bar; the
    // pass for the current page sets up the new one.
    p->connections.clear();
    p->watched = nullptr;
    std::vector<Item*> placed;
    static Kivo::I::CallSiteCache attachedCache, tabCache, connectCache;
    // The count is clamped to 0..5, so 7 pages give 5 passes and a negative count gives none. It
    // is read again on each pass because script may have removed pages.
    for (int32_t i = 0; i < std::min(std::max(tabCount(), 0), MaxTabs); ++i) {
        Item* page = tabForIndex(i);
        if (!page)
            continue;
        Object* attached = Kivo::I::kivoCallRV<Object*>(attachedCache, this, "$attached", page);
        if (!*alive)
            return;
        Item* item =
            static_cast<Item*>(Kivo::I::kivoReadObject(tabCache, attached, "tab", AppleTabBarItem::staticMetaObject()));
        if (!*alive)
            return;
        // The connection reports later changes only, so the present value is applied by hand right
        // after it is made.
        if (i == current) {
            p->watched = attached;
            p->connections.add(
                Kivo::I::kivoConnect(connectCache, attached, "tabBarVisible", p, &Parts::visibilityChanged));
            Parts::showBar(this, attached);
            if (!*alive)
                return;
        }
        // Pages may share an item, and the first page to name it decides its place: items A, B, A
        // are placed as A, B.
        if (!item || std::find(placed.begin(), placed.end(), item) != placed.end())
            continue;
        // Looked up on each pass, as script may have replaced the bar. With no bar the item is
        // taken out of its container.
        Item* bar = barOf(this);
        if (item->container() != bar)
            item->setContainer(bar);
        // Ordering needs the item to be a child of the bar, so the container is read back after
        // the move.
        if (bar && item->container() == bar) {
            // The first item goes to the front, unless it is the only child or already there.
            if (placed.empty()) {
                if (bar->childCount() > 1 && bar->childAt(0) != item)
                    item->orderFirst();
            } else {
                // Later items follow the one placed before them, and move only if they are not
                // there yet. With the previous item at 1, an item at 2 stays and one at 3 is
                // moved. If the previous item has left the bar, the order is left alone.
                Item* previous = placed.back();
                const int32_t at = bar->indexOfChild(previous);
                if (previous->container() == bar && (at + 1 >= bar->childCount() || bar->childAt(at + 1) != item))
                    item->orderAfter(previous);
            }
        }
        placed.push_back(item);
    }
    // Items of the last polish that were not placed again lose their container: going from A, B, C
    // to A, C takes out B.
    std::vector<Item*> old = std::exchange(p->items, std::move(placed));
    for (Item* item : old) {
        if (std::find(p->items.begin(), p->items.end(), item) == p->items.end() && item->container())
            item->setContainer(nullptr);
    }
}

// --- the segmented view ---

MetaObject* AppleSegmentedView::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleSegmentedView::staticMetaObject()
{
    return rowMetaObject<AppleSegmentedView>([](MetaObject* meta) { AppleTabViewMembers::buildSegmentedView(meta); });
}

AppleSegmentedView::Parts* AppleSegmentedView::parts()
{
    if (!m_parts) {
        registerDestroyCallback();
        m_parts = new Parts(this);
    }
    return m_parts;
}

void AppleSegmentedView::destroyCallback()
{
    if (m_parts) {
        *m_parts->alive = false;
        delete std::exchange(m_parts, nullptr);
    }
    TabView::destroyCallback();
}

// Collects the segments first and touches the control only when the list is new, so repeated
// polishes cost it nothing.
void AppleSegmentedView::polishCallback()
{
    TabView::polishCallback();
    Parts* p = parts();
    const std::shared_ptr<bool> alive = p->alive;
    std::vector<AppleSegmentedSegment*> segments;
    static Kivo::I::CallSiteCache cache;
    for (int32_t i = 0; i < std::min(std::max(tabCount(), 0), MaxSegments); ++i) {
        Item* page = tabForIndex(i);
        if (!page)
            continue;
        Object* result = Kivo::I::kivoCallRV<Object*>(cache, this, "$attachedSegment", page);
        if (!*alive)
            return;
        // A result that is not a segment is skipped, so the list can be shorter than the number of
        // pages.
        if (auto* segment =
                static_cast<AppleSegmentedSegment*>(Object::castTo(result, AppleSegmentedSegment::staticMetaObject())))
            segments.push_back(segment);
    }
    // Compares the objects and their order, so swapping two segments counts as a change, while a
    // change inside a segment does not.
    if (segments == p->segments && p->handedOver)
        return;
    auto* control =
        static_cast<AppleSegmented*>(Object::castTo(segmentedControl(), AppleSegmented::staticMetaObject()));
    // Returns before anything is recorded, so the list still counts as new when a control is set
    // and the view is polished again.
    if (!control)
        return;
    control->setSegments(segments);
    p->segments = std::move(segments);
    p->handedOver = true;
    m_handOverCount.write(this, handOverCount() + 1);
}
