/*
 * Places up to five tab items in equal slots and keeps exactly one index and the items' selected
 * marks in step. Index writes and child additions or removals go through applyIndex to select,
 * while a touch reaches select through selectAt. Two numberings are in use: "$selected" counts
 * every tab item child, hidden ones included, but slots count just the items from collectItems. A
 * gesture records where the touch began and selects there once it ends, by release or by the frame
 * clock's hold timer.
 */
#include "runtime/controls/apple_tab_bar.h"

#include "core/device/device_info.h"
#include "runtime/input/touch_event.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/frame_clock.h"
#include "runtime/views/tab_view.h"
#include "vm/handles/handle_batch.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>

namespace {

using PropertyData = MetaObject::PropertyData;

// Snaps to the device's pixel grid: at scale 3, 10.4 becomes round(31.2) / 3 = 10.333. A scale
// that is not positive falls back to whole units.
float roundToPixels(float v)
{
    const float s = DeviceInfo::scale();
    return s > 0 ? std::round(v * s) / s : std::round(v);
}

} // namespace

struct AppleTabBarMembers {
    static void buildBar(MetaObject* m)
    {
        NativeMembers::Members<AppleTabBar> members(m);
        members.cell("tabView", &AppleTabBar::m_tabView, NativeMembers::TypeWord{TabView::typeWord()},
            MemberFlag::ValueProperty | MemberFlag::ObjectValue);
        members.cell("$selected", &AppleTabBar::m_selected, MemberFlag::ValueProperty);
    }
    static void buildItem(MetaObject* m)
    {
        NativeMembers::Members<AppleTabBarItem> members(m);
        members.cell("$selected", &AppleTabBarItem::m_selected, MemberFlag::ValueProperty);
    }
};

// --- the item ---

AppleTabBarItem::AppleTabBarItem()
{
    // The old kind bits are cleared first so that they can't mix with KindCode; isTabBarItem
    // compares the whole masked field.
    flags = (flags & ~Item::KindMask) | KindCode;
}

MetaObject* AppleTabBarItem::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleTabBarItem::staticMetaObject()
{
    return rowMetaObject<AppleTabBarItem>([](MetaObject* meta) { AppleTabBarMembers::buildItem(meta); });
}

// --- the bar ---

AppleTabBar::AppleTabBar()
{
    flags |= Item::AcceptsTouch;
}

MetaObject* AppleTabBar::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleTabBar::staticMetaObject()
{
    return rowMetaObject<AppleTabBar>(&AppleTabBarMembers::buildBar);
}

std::vector<Item*> AppleTabBar::collectItems()
{
    std::vector<Item*> items;
    items.reserve(MaxItems);
    const int32_t n = childCount();
    for (int32_t i = 0; i < n; ++i) {
        Item* child = childAt(i);
        if (!AppleTabBarItem::isTabBarItem(child) || !child->visible() || child->isExcludedFromPositioning())
            continue;
        const bool taken = items.size() < size_t(MaxItems);
        // Written both ways, so an item past the limit is painted again once an earlier one is
        // hidden or removed and the items are collected anew. Skipped children keep their setting.
        child->setPaintExcluded(!taken);
        if (taken)
            items.push_back(child);
    }
    return items;
}

void AppleTabBar::layout()
{
    const std::vector<Item*> items = collectItems();
    if (items.empty())
        return;
    const float slot = width() / float(items.size());
    const float h = height();
    for (size_t i = 0; i < items.size(); ++i) {
        Item* item = items[i];
        // Centres the item in its slot. With a width of 300, three items and an item 40 wide, item
        // 1 lands at (100 - 40) / 2 + 100 = 130.
        item->setX(roundToPixels((slot - item->width()) * 0.5f + float(i) * slot));
        item->setY(roundToPixels((h - item->height()) * 0.5f));
    }
}

// A null target clears every mark but leaves the stored index alone, so an index beyond the last
// item can still match an item added later.
void AppleTabBar::select(Item* target)
{
    HandleBatch batch;
    int32_t index = 0;
    const int32_t n = childCount();
    for (int32_t i = 0; i < n; ++i) {
        Item* child = childAt(i);
        if (!AppleTabBarItem::isTabBarItem(child))
            continue;
        auto* item = static_cast<AppleTabBarItem*>(child);
        // Flag 1 marks the write as the bar's own: selectedChanged returns on it, which keeps
        // select from being entered again through applyIndex.
        if (child == target && selected() != index)
            HandleBatch::setAndNotify(&batch, this, m_selected.view(), index, 1);
        HandleBatch::setAndNotify(&batch, item, item->selectedCell(), child == target, 0);
        ++index;
    }
    batch.send();
}

void AppleTabBar::applyIndex()
{
    const int32_t wanted = selected();
    Item* found = nullptr;
    int32_t index = 0;
    const int32_t n = childCount();
    for (int32_t i = 0; i < n && !found; ++i) {
        Item* child = childAt(i);
        if (!AppleTabBarItem::isTabBarItem(child))
            continue;
        if (index == wanted)
            found = child;
        // Hidden items advance the index too, matching the count in select.
        ++index;
    }
    select(found);
}

int32_t AppleTabBar::selectAt(float x)
{
    const std::vector<Item*> items = collectItems();
    const int32_t n = int32_t(items.size());
    const float w = width();
    // The negated comparison also rejects a NaN width.
    if (n == 0 || !(w > 0) || !std::isfinite(w))
        return -1;
    // Converted to int only once it is known to be finite and in range.
    const float q = x / (w / float(n));
    if (std::isnan(q))
        return -1;
    // With a width of 300 and three items, x = 250 gives 2.5 and so slot 2, while x = -10 clamps
    // to slot 0. The returned slot can differ from "$selected": with the first tab item hidden,
    // slot 0 stores index 1.
    const int32_t k = std::isfinite(q) ? int32_t(std::clamp(q, 0.0f, float(n - 1))) : (q > 0 ? n - 1 : 0);
    select(items[size_t(k)]);
    return k;
}

// Builds one zone for the gap before each collected item and a last one after them, with the
// marker line in the middle of the gap. For a width of 200 and items at 20 and 100, both 40 wide,
// the zones are 0 to 20, 60 to 100 and 140 to 200, with lines at 10, 80 and 170.
std::vector<AppleTabBar::InsertionPoint> AppleTabBar::insertionPoints(Object* dragged)
{
    std::vector<InsertionPoint> points;
    if (!AppleTabBarItem::isTabBarItem(dragged))
        return points;
    const float h = height();
    float e = 0;
    for (Item* item : collectItems()) {
        const float x = item->x();
        const float mid = (x + e) / 2;
        points.push_back({item, {e, 0, x, h}, {mid, 0, mid, h}});
        e = x + item->width();
    }
    // Items reaching past the bar's edge would otherwise give the last zone a negative width.
    const float right = std::max(e, width());
    const float mid = (e + right) / 2;
    points.push_back({nullptr, {e, 0, right, h}, {mid, 0, mid, h}});
    return points;
}

void AppleTabBar::selectedChanged(void*, uint32_t writeFlags)
{
    if (writeFlags & 1)
        return;
    applyIndex();
}

void AppleTabBar::initialize()
{
    Item::initialize();
    applyIndex();
}

void AppleTabBar::completeInitialize()
{
    Item::completeInitialize();
    applyIndex();
}

void AppleTabBar::sizeChanged(int axis)
{
    Item::sizeChanged(axis);
    layout();
}

void AppleTabBar::childChanged(int kind, Item* child, int reason, float value)
{
    Item::childChanged(kind, child, reason, value);
    switch (kind) {
    case ChildPosition:
        // layout moves the children itself, so a position change must not start another layout.
        return;
    case ChildAdded:
        // The index stays the same while the order may shift, so the mark can pass to a different
        // item.
        applyIndex();
        break;
    case ChildRemoved:
        if (child) {
            child->setX(0);
            child->setPaintExcluded(false);
        }
        applyIndex();
        break;
    default:
        break;
    }
    layout();
}

std::vector<GestureRecognizerRef> AppleTabBar::touchGestures()
{
    std::vector<GestureRecognizerRef> gestures = Item::touchGestures();
    gestures.push_back(GestureRecognizerRef::adopt(new Gesture(this)));
    return gestures;
}

// --- the touch ---

AppleTabBar::Gesture::~Gesture()
{
    // The frame clock holds a raw pointer to this gesture, so the callback must be gone before the
    // memory is.
    stopTimer();
}

void AppleTabBar::Gesture::stopTimer()
{
    if (!m_timerRegistered)
        return;
    m_timerRegistered = false;
    if (FrameClock* frameClock = FrameClock::current())
        frameClock->stopAnimation(&holdTimer, this);
}

Ruda::VM::FrameResult AppleTabBar::Gesture::holdTimer(
    Ruda::VM::FramePhase phase, double elapsed, double, bool*, void* data)
{
    auto* self = static_cast<Gesture*>(data);
    // Acts just on ticks of a timer still registered, and not once the gesture has reached a final
    // state by release or otherwise.
    if (phase == Ruda::VM::FramePhase::Tick && self->m_timerRegistered && elapsed >= HoldMilliseconds &&
        !self->isFinal())
        self->setState(Ended);
    return Ruda::VM::FrameResult::KeepRunning;
}

void AppleTabBar::Gesture::touchEvent(TouchEvent& event)
{
    if (!ownerItem())
        return;
    if (event.isBegin()) {
        if (!m_timerRegistered) {
            // Without a current frame clock the flag stays false and there is no hold selection; a
            // release still selects.
            if (FrameClock* frameClock = FrameClock::current()) {
                m_timerRegistered = true;
                frameClock->startAnimation(&holdTimer, this);
            }
        }
        if (event.pointCount() > 0)
            m_touchDownX = event.point(0).position.x;
    }
    if (event.isEnd())
        setState(Ended);
}

void AppleTabBar::Gesture::stateChanged(int newState, int oldState)
{
    GestureRecognizer::stateChanged(newState, oldState);
    if (!isFinalState(newState))
        return;
    // Runs for every final state, whereas selecting needs Ended and a live owner, since m_bar is a
    // plain pointer.
    stopTimer();
    if (newState == Ended && ownerItem())
        m_bar->selectAt(m_touchDownX);
}
