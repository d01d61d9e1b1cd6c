/*
 * Reacts to a drag over an item in two ways: one extension publishes whether a drag is over it,
 * the other scrolls a scroll view while the drag stays near an edge. For the scrolling,
 * dragUpdate() picks a direction and a speed factor and starts or stops a timer, whose tick()
 * turns elapsed time into a distance for the view. Both sides share the direction, the factor and
 * the last elapsed time, so a new run has to begin with start(), which resets that time.
 */
#include "ide/items/kivo_drag_behaviours.h"

#include "core/log/klog.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/views/desktop_scroll_bars.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/object/meta_object.h"

#include <algorithm>

namespace {

DesktopScrollBars* scrollViewOf(Item* item)
{
    return static_cast<DesktopScrollBars*>(Object::castTo(item, DesktopScrollBars::staticMetaObject()));
}

} // namespace

struct KivoDragBehaviourMembers {
    static void buildOver(MetaObject* m)
    {
        using T = KivoDragOver;
        NativeMembers::Members<T> members(m);
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        members.cell("enabled", &T::m_enabled, MemberFlag::ValueProperty);
        // Read-only as a property; dragUpdate() writes the handle itself.
        members.cell("over", &T::m_over, ReadOnly);
    }
    static void buildAutoscroll(MetaObject* m)
    {
        using T = KivoDragAutoscroll;
        NativeMembers::Members<T> members(m);
        members.cell("enabled", &T::m_enabled, MemberFlag::ValueProperty);
    }
};

// --- DragOver ---

KivoDragOver::KivoDragOver()
{
    // "enabled" holds true from the start, so a first write compares with it.
    m_enabled.state |= HandleState::BoolValue;
}

MetaObject* KivoDragOver::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoDragOver::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m =
            MetaObject::createNative(DropOverExtension::staticMetaObject(), KString::fromLiteral("DragOver"));
        KivoDragBehaviourMembers::buildOver(m);
        return m;
    }();
    return meta;
}

bool KivoDragOver::accepts(Object*, _Vector2<float>)
{
    return m_enabled.read(this);
}

void KivoDragOver::dragUpdate(Object* object, _Vector2<float>)
{
    m_over.write(this, object != nullptr);
}

// --- DragAutoscroll ---

KivoDragAutoscroll::KivoDragAutoscroll()
{
    m_enabled.state |= HandleState::BoolValue;
}

MetaObject* KivoDragAutoscroll::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoDragAutoscroll::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m =
            MetaObject::createNative(DropHoverExtension::staticMetaObject(), KString::fromLiteral("DragAutoscroll"));
        KivoDragBehaviourMembers::buildAutoscroll(m);
        return m;
    }();
    return meta;
}

// A target that is no scroll view is refused before the base class hears of it.
bool KivoDragAutoscroll::attach(Object* target)
{
    if (!scrollViewOf(static_cast<Item*>(Object::castTo(target, Item::staticMetaObject())))) {
        KLog(this) << "DragAutoscroll: only a scroll, list or grid view scrolls";
        return false;
    }
    return DropHoverExtension::attach(target);
}

void KivoDragAutoscroll::destroyCallback()
{
    stop();
    DropHoverExtension::destroyCallback();
}

// An edge the view cannot scroll toward is passed over. At (10, 190) in a 200 x 200 view Left wins
// if its bit is set; with just Up and Down set the answer is Down.
int32_t KivoDragAutoscroll::directionAt(_Vector2<float> p, float w, float h, int32_t scrollable)
{
    if (p.x <= EdgeBand && (scrollable & Left))
        return Left;
    if (p.x >= w - EdgeBand && (scrollable & Right))
        return Right;
    if (p.y <= EdgeBand && (scrollable & Up))
        return Up;
    if (p.y >= h - EdgeBand && (scrollable & Down))
        return Down;
    return None;
}

// In the left band x = 8 gives 1 - 8 / 32 = 0.75; in a view 200 wide x = 192 gives (192 - 168) /
// 32 = 0.75 on the right. The clamp holds points beyond the edge at 1.
float KivoDragAutoscroll::factorAt(int32_t direction, _Vector2<float> p, float w, float h)
{
    switch (direction) {
    case Left:
        return 1 - std::min(std::max(p.x / EdgeBand, 0.0f), 1.0f);
    case Up:
        return 1 - std::min(std::max(p.y / EdgeBand, 0.0f), 1.0f);
    case Right:
        return std::min(std::max((p.x - (w - EdgeBand)) / EdgeBand, 0.0f), 1.0f);
    case Down:
        return std::min(std::max((p.y - (h - EdgeBand)) / EdgeBand, 0.0f), 1.0f);
    default:
        return 0;
    }
}

// 0.0625 * EdgeBand is the top speed of 2 units a millisecond. From 484 to 500 ms at factor 1 the
// ramp stands at 0.5, so the step is 16 * 2 * 0.5 = 16 units.
float KivoDragAutoscroll::stepFor(int64_t t, int64_t prev, float factor)
{
    if (t <= 64)
        return 0;
    return float(t - prev) * 0.0625f * factor * std::min(float(t) / 1000.0f, 1.0f) * EdgeBand;
}

bool KivoDragAutoscroll::accepts(Object*, _Vector2<float> p)
{
    Item* host = item();
    DesktopScrollBars* view = scrollViewOf(host);
    if (!view || !m_enabled.read(this))
        return false;
    const float w = host->width(), h = host->height();
    // Negated comparisons, so that a NaN size is refused too.
    if (!(w >= SmallestSide) || !(h >= SmallestSide))
        return false;
    return directionAt(p, w, h, view->autoscrollDirections()) != None;
}

void KivoDragAutoscroll::dragUpdate(Object* object, _Vector2<float> p)
{
    if (!m_enabled.read(this))
        return;
    Item* host = item();
    DesktopScrollBars* view = scrollViewOf(host);
    if (!object || !view) {
        stop();
        return;
    }
    const float w = host->width(), h = host->height();
    const int32_t direction = directionAt(p, w, h, view->autoscrollDirections());
    // A new direction restarts the timer, and so does a move before the first tick, which makes
    // the quiet 64 ms begin again.
    if (!m_ticked || direction != m_direction) {
        stop();
        m_direction = direction;
        if (direction != None)
            start();
    }
    // Refreshed on moves within the band, so the speed follows the drag without restarting the
    // ramp.
    if (direction != None)
        m_factor = factorAt(direction, p, w, h);
}

void KivoDragAutoscroll::start()
{
    // Registered once however often scrolling starts; without a context the next start tries
    // again.
    if (!m_cleanupRegistered && context()) {
        registerDestroyCallback();
        m_cleanupRegistered = true;
    }
    m_running = true;
    m_lastElapsed = 0;
    m_timer.start(this);
}

void KivoDragAutoscroll::stop()
{
    m_timer.stop(this);
    m_running = false;
    m_ticked = false;
}

void KivoDragAutoscroll::tick(int64_t t)
{
    m_ticked = true;
    const float step = stepFor(t, m_lastElapsed, m_factor);
    // Advanced even when the step is 0, so the first scrolling step covers the time since the
    // previous tick and not the whole quiet time.
    m_lastElapsed = t;
    if (step > 0) {
        if (DesktopScrollBars* view = scrollViewOf(item()))
            view->autoscrollBy(m_direction, step);
    }
}
