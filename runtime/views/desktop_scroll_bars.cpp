#include "runtime/views/desktop_scroll_bars.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/views/scroll_bar_library.h"
#include "runtime/views/scrollable.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <atomic>
#include <cmath>

using Vec2 = _Vector2<float>;
using PropertyData = MetaObject::PropertyData;
using namespace Kivo::I;

namespace {

std::atomic<bool> g_legacyScrollers{false};
std::atomic<bool> g_windowsLook{false};
std::atomic<DesktopScrollBars::LibraryProvider> g_library{&ScrollBarLibrary::object};

float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

bool inDesktopLook(const Object* object)
{
    return object->hasContextFlag(Context::DesktopLook);
}

// Whether a bar's context can still take writes: a bar made in the
// container's own context goes when that context does.
bool barAlive(const Item* bar)
{
    const Context* c = bar->context();
    return c && !c->isDying();
}

// An axis scrolls with a bar when its range is finite and not zero and the
// visible part has an extent: a zero-size view or an infinite content shows
// no bar.
bool scrollsWithBar(float range, float extent)
{
    return std::isfinite(range) && range != 0 && extent > 0;
}

} // namespace

// What the container keeps while it has bars: the connections to each bar's
// signals, and the mark that keeps the bars (made in the library's context)
// alive while the container's context lives.
struct DesktopScrollBars::Bars final : Context::Mark {
    explicit Bars(DesktopScrollBars* owner) : Context::Mark(owner->context()), owner(owner) { }
    bool mark(GC::Marker* marker) override
    {
        for (Item* bar : owner->m_bars)
            GC::markObject(marker, bar);
        return true;
    }
    DesktopScrollBars* owner;
    ConnectionList connections[2];
};

// --- host look ---

void DesktopScrollBars::setPrefersLegacyScrollers(bool on)
{
    g_legacyScrollers = on;
}

bool DesktopScrollBars::prefersLegacyScrollers()
{
    return g_legacyScrollers;
}

void DesktopScrollBars::setWindowsLook(bool on)
{
    g_windowsLook = on;
}

bool DesktopScrollBars::windowsLook()
{
    return g_windowsLook;
}

void DesktopScrollBars::setComponentLibrary(LibraryProvider provider)
{
    g_library = provider;
}

Object* DesktopScrollBars::componentLibraryObject()
{
    LibraryProvider provider = g_library;
    return provider ? provider() : nullptr;
}

// --- the containers' answers ---

void DesktopScrollBars::setContentOffset(bool, Vec2)
{
}

Vec2 DesktopScrollBars::contentOffset()
{
    return {0, 0};
}

void DesktopScrollBars::barInsets(float out[4])
{
    std::fill(out, out + 4, 0.0f);
}

Vec2 DesktopScrollBars::childTranslation()
{
    return {0, 0};
}

uint8_t DesktopScrollBars::scrollFlags()
{
    return 0;
}

KRect DesktopScrollBars::contentRect(const KRect& visible)
{
    return visible;
}

int32_t DesktopScrollBars::barKind()
{
    return 0;
}

// --- life cycle ---

void DesktopScrollBars::initialize()
{
    Item::initialize();
    // The first polish builds the bars.
    if (inDesktopLook(this))
        polish();
}

void DesktopScrollBars::polishCallback()
{
    Item::polishCallback();
    if (!(m_barFlags & 2))
        refreshBars();
}

void DesktopScrollBars::destroyCallback()
{
    // The bars live in another context: they leave this item, and their
    // connections go, before the item does.
    for (int axis = 0; axis < 2; ++axis) {
        Item* bar = std::exchange(m_bars[axis], nullptr);
        if (m_barsData)
            m_barsData->connections[axis].clear();
        if (bar && barAlive(bar) && bar->context() != context()) {
            static CallSiteCache area;
            kivoWrite(area, bar, "scrollArea", static_cast<Object*>(nullptr));
            bar->setContainer(nullptr);
        }
    }
    delete std::exchange(m_barsData, nullptr);
    Item::destroyCallback();
}

void DesktopScrollBars::childChanged(int kind, Item* child, int reason, float value)
{
    Item::childChanged(kind, child, reason, value);
    if (kind != ChildRemoved || !child || child->container() == this || (m_barFlags & 4))
        return;
    for (int axis = 0; axis < 2; ++axis) {
        if (m_bars[axis] != child)
            continue;
        if (m_barsData)
            m_barsData->connections[axis].clear();
        m_bars[axis] = nullptr;
    }
}

DesktopScrollBars::Bars* DesktopScrollBars::bars()
{
    if (!m_barsData) {
        registerDestroyCallback();
        m_barsData = new Bars(this);
    }
    return m_barsData;
}

// --- geometry ---

KRect DesktopScrollBars::viewportRect(float rightMargin, float bottomMargin)
{
    float insets[4];
    barInsets(insets);
    const float w = finiteOr(width(), 0), h = finiteOr(height(), 0);
    const float l = insets[0], r = insets[1], t = insets[2], b = insets[3];
    return {l, t, l + std::max(0.0f, w - rightMargin - l - r), t + std::max(0.0f, h - bottomMargin - t - b)};
}

KRect DesktopScrollBars::visibleRect()
{
    return viewportRect(finiteOr(m_rightMargin.read(this), 0), finiteOr(m_bottomMargin.read(this), 0));
}

bool DesktopScrollBars::isBar(const Item* item) const
{
    return item && (item == m_bars[0] || item == m_bars[1]);
}

delegate<void()>& DesktopScrollBars::scrollGeometryChanged()
{
    if (!m_geometryChanged)
        m_geometryChanged = Context::NewValueImpl<delegate<void()>, false, false>::New(context());
    // A dying context takes no new value: its delegate is one nobody emits.
    static delegate<void()> none;
    return m_geometryChanged ? *m_geometryChanged : none;
}

void DesktopScrollBars::emitScrollGeometryChanged()
{
    if (m_geometryChanged)
        m_geometryChanged->emit();
}

// --- refresh ---

void DesktopScrollBars::refreshBars()
{
    m_barFlags |= 2;
    if (!inDesktopLook(this) || (m_barFlags & 1))
        return;
    m_barFlags |= 1;
    const int32_t kind = barKind();
    const bool windows = windowsLook();
    float thickness = 0;
    if (kind != 0 && (windows || prefersLegacyScrollers()))
        thickness = kind == 2 ? 11 : 15;
    const Vec2 offset = contentOffset();
    const Vec2 translation = childTranslation();
    const uint8_t flags = scrollFlags();

    KRect r, c;
    Scrollable::Bounds b;
    auto estimate = [&](float right, float bottom) {
        r = viewportRect(right, bottom);
        c = contentRect(r);
        b = kind == 0 ? Scrollable::Bounds{} : Scrollable::boundsForContent(c, {r.width(), r.height()});
    };
    auto scrolls = [&](int axis) {
        return axis == 0 ? scrollsWithBar(b.max.x - b.min.x, r.width()) : scrollsWithBar(b.max.y - b.min.y, r.height());
    };
    estimate(0, 0);
    bool need[2] = {false, false}; // horizontal, vertical
    if (thickness == 0) {
        need[0] = scrolls(0);
        need[1] = scrolls(1);
    } else if (scrolls(1)) {
        need[1] = true;
        need[0] = scrolls(0);
        if (!need[0]) {
            // The vertical bar's room can make the content too wide.
            estimate(thickness, 0);
            need[0] = scrolls(0);
        }
    } else if (scrolls(0)) {
        need[0] = true;
        estimate(0, thickness);
        need[1] = scrolls(1);
    }
    if (thickness > 0)
        estimate(need[1] ? thickness : 0, need[0] ? thickness : 0);

    // The margins follow the need, also when no bar can be made. New
    // margins change the visible area: a polish brings an offset that now
    // lies beyond the bounds back.
    m_winScrollBars.write(this, windows && need[1]);
    const bool right = m_rightMargin.write(this, need[1] ? thickness : 0);
    const bool bottom = m_bottomMargin.write(this, need[0] ? thickness : 0);
    if (right || bottom)
        polish();

    Object* library = need[0] || need[1] ? componentLibraryObject() : nullptr;
    updateBar(1, need[1], library, windows);
    updateBar(0, need[0], library, windows);

    // Per axis, horizontal first: where the visible part lies (0 at the
    // start, 1 at the end), how much of the content it shows, and how far
    // the offset lies beyond a bound.
    const float lo[2] = {b.min.x, b.min.y}, hi[2] = {b.max.x, b.max.y};
    const float o[2] = {offset.x, offset.y};
    const float seen[2] = {r.width(), r.height()}, whole[2] = {c.width(), c.height()};
    for (int axis = 0; axis < 2; ++axis) {
        Item* bar = m_bars[axis];
        if (!bar)
            continue;
        // One cache per member and axis: the two bars may be of different
        // components.
        static CallSiteCache sites[2][7];
        CallSiteCache* site = sites[axis];
        const float range = hi[axis] - lo[axis];
        const float position = range == 0 ? 0 : 1 - (o[axis] - lo[axis]) / range;
        const float part = seen[axis] / whole[axis];
        float over = 0;
        if (o[axis] < lo[axis])
            over = lo[axis] - o[axis];
        else if (o[axis] > hi[axis])
            over = o[axis] - hi[axis];
        bar->setTranslationOffset(-translation.x, -translation.y);
        kivoWrite(site[0], bar, "_offset", finiteOr(position, 0));
        kivoWrite(site[1], bar, "_perc", part > 0 ? std::min(part, 1.0f) : 0.0f); // NaN counts as 0
        kivoWrite(site[2], bar, "small", kind == 2);
        kivoWrite(site[3], bar, "_over", finiteOr(over, 0));
        kivoWrite(site[4], bar, "tracking", (flags & Scrollable::Tracking) != 0);
        kivoWrite(site[5], bar, "decelerating", (flags & Scrollable::Decelerating) != 0);
        kivoWrite(site[6], bar, "dragging", (flags & Scrollable::Dragging) != 0);
    }
    m_barFlags &= uint8_t(~1);
}

void DesktopScrollBars::updateBar(int axis, bool needed, Object* library, bool windows)
{
    if (!needed) {
        removeBar(axis);
        return;
    }
    if (m_bars[axis] || !library)
        return;
    static CallSiteCache plain, win;
    Item* bar =
        windows ? kivoCallRV<Item*>(win, library, "scrollBarWin") : kivoCallRV<Item*>(plain, library, "scrollBar");
    if (!bar || bar == this || bar->isAncestorOf(this))
        return;
    static CallSiteCache area[2], orientation[2], moveSite[2], refreshSite[2];
    kivoWrite(area[axis], bar, "scrollArea", static_cast<Object*>(this));
    kivoWrite(orientation[axis], bar, "orientation", int32_t(axis));
    bar->setStacking(1000);
    m_bars[axis] = bar; // a bar before it joins, so that it is no content
    bar->setContainer(this);
    ConnectionList& list = bars()->connections[axis];
    list.clear();
    list.add(kivoConnectWithObject(moveSite[axis], bar, "moveByPosition", this, &DesktopScrollBars::moveByPosition));
    list.add(kivoConnect(refreshSite[axis], bar, "refreshBars", this, &DesktopScrollBars::barAskedRefresh));
}

void DesktopScrollBars::removeBar(int axis)
{
    Item* bar = m_bars[axis];
    if (!bar)
        return;
    if (m_barsData)
        m_barsData->connections[axis].clear();
    static CallSiteCache area[2];
    kivoWrite(area[axis], bar, "scrollArea", static_cast<Object*>(nullptr));
    // Still a bar while it leaves, so that its removal is no content change.
    if (bar->container() == this) {
        m_barFlags |= 4;
        bar->setContainer(nullptr);
        m_barFlags &= uint8_t(~4);
    }
    m_bars[axis] = nullptr;
}

void DesktopScrollBars::barAskedRefresh()
{
    polish();
}

void DesktopScrollBars::flashBars()
{
    static CallSiteCache sites[2];
    for (int axis = 0; axis < 2; ++axis) {
        if (Item* bar = m_bars[axis])
            kivoCall(sites[axis], bar, "flash");
    }
}

// --- moving ---

void DesktopScrollBars::moveByPosition(Object* bar, double given, bool fraction)
{
    const int axis = bar && bar == m_bars[0] ? 0 : (bar && bar == m_bars[1] ? 1 : -1);
    if (axis < 0)
        return;
    const float value = std::isfinite(given) ? float(given) : 0;
    float distance = value;
    if (fraction) {
        const KRect r = visibleRect();
        const KRect c = contentRect(r);
        distance = (axis == 0 ? c.width() - r.width() : c.height() - r.height()) * value;
    }
    if (!std::isfinite(distance))
        return;
    Vec2 offset = contentOffset();
    if (axis == 0)
        offset.x -= distance;
    else
        offset.y -= distance;
    setContentOffset(true, offset);
}

int32_t DesktopScrollBars::autoscrollDirections()
{
    if (scrollFlags())
        return 0;
    const KRect r = visibleRect();
    const Scrollable::Bounds b = Scrollable::boundsForContent(contentRect(r), {r.width(), r.height()});
    const Vec2 o = contentOffset();
    if (!(o.x >= b.min.x && o.x <= b.max.x && o.y >= b.min.y && o.y <= b.max.y))
        return 0;
    return (b.max.x > o.x ? 1 : 0) | (o.x > b.min.x ? 2 : 0) | (b.max.y > o.y ? 4 : 0) | (o.y > b.min.y ? 8 : 0);
}

void DesktopScrollBars::autoscrollBy(int32_t direction, float amount)
{
    if (!(direction == 1 || direction == 2 || direction == 4 || direction == 8) || !std::isfinite(amount) ||
        !(autoscrollDirections() & direction))
        return;
    Vec2 o = contentOffset();
    if (direction == 1)
        o.x += amount;
    else if (direction == 2)
        o.x -= amount;
    else if (direction == 4)
        o.y += amount;
    else
        o.y -= amount;
    setContentOffset(true, o);
}

// --- meta-object ---

struct DesktopScrollBarsMembers {
    static void build(MetaObject* m)
    {
        NativeMembers::Members<DesktopScrollBars> members(m);
        members.cell("$rightMargin", &DesktopScrollBars::m_rightMargin);
        members.cell("$bottomMargin", &DesktopScrollBars::m_bottomMargin);
        members.cell("$winScrollBars", &DesktopScrollBars::m_winScrollBars);
    }
};

MetaObject* DesktopScrollBars::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* DesktopScrollBars::staticMetaObject()
{
    return rowMetaObject<DesktopScrollBars>([](MetaObject* m) { DesktopScrollBarsMembers::build(m); });
}
