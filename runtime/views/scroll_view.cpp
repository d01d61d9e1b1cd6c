/*
 * Moves a view's children by a scroll offset within bounds that come from the content, and
 * publishes the position as properties. ScrollViewScrollable is the engine's side: it answers the
 * engine from the view's properties, a controller or a script handler, and stores the offset. The
 * offset is zero at the start of the content and goes negative further on; childTranslation() adds
 * the insets to it. Each offset the engine sets passes through setOffset() to offsetChanged(),
 * which writes the properties, repaints and refreshes the bars. The engine is made on first need,
 * and code that finds none works with offset zero.
 */
#include "runtime/views/scroll_view.h"

#include "core/device/device_info.h"
#include "core/log/klog.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/items/canvas_paint_controller.h"
#include "runtime/items/canvas_root.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/views/list_view_base.h"
#include "runtime/views/named_options.h"
#include "runtime/views/view_types.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_support.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

using Vec2 = _Vector2<float>;
using Ruda::VM::JSContext;

namespace {

// One NaN in a sum of sizes and insets would make the whole result NaN, so each part is checked on
// its own.
float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// The look and the input flags are separate. This one selects styles, snapback and bars;
// isDesktopInput() decides whether touch or wheel gestures drive the view.
bool isDesktopContext(const Object* object)
{
    return object->hasContextFlag(Context::DesktopLook);
}

bool isDesktopInput(const Object* object)
{
    return object->hasContextFlag(Context::DesktopInput);
}

// Rounded to the pixel grid, without a negative zero.
float pixel(float v)
{
    return snapToPixelGrid(v) + 0.0f;
}

// When lo is greater than hi the result is hi, as the upper limit is applied last. std::clamp is
// undefined for such limits.
float clampTo(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

} // namespace

// --- ScrollViewScrollable ---

ScrollViewScrollable::ScrollViewScrollable(ScrollView* owner) : view(owner)
{
    // insetsChanged() measures against this rectangle, so it must hold a real one from the start.
    cachedViewport = owner->visibleRect();
}

// Handlers get a copy whose offset is rounded to the pixel grid; the engine's own event stays
// exact.
void ScrollViewScrollable::emitScrollEvent(const ScrollEvent& event)
{
    const uint64_t word = view->scrollEventWord();
    // Leaves before an event is copied and a call set up when nobody listens.
    if (!GestureLanguage::hasHandlers(word))
        return;
    ScrollEvent copy = event;
    const Vec2 rounded = snapToPixelGrid(event.offset());
    copy.setOffset({rounded.x + 0.0f, rounded.y + 0.0f});
    JSContext call(Ruda::VM::Runtime::current());
    // The argument word is the address of a local copy, which is valid only while the call runs.
    uint64_t argument = reinterpret_cast<uintptr_t>(&copy);
    call.context = view->context();
    call.self = view;
    call.arguments = &argument;
    call.argumentCount = 1;
    HandleState::notify(word, view->context(), view, &call, nullptr, false);
}

void ScrollViewScrollable::willScrollBy(_Vector2<float> delta)
{
    if (controller)
        controller->willScrollBy(view, delta);
}

// Chooses where a scroll comes to rest. A controller is asked first, then a script handler, then
// paging; the first of them that applies decides alone, so a view with a handler does not also
// snap to pages.
_Vector2<float> ScrollViewScrollable::adjustTarget(const ScrollTarget& request)
{
    if (controller)
        return controller->adjustTarget(view, request);
    const uint64_t word = view->scrollToDelegateWord();
    if (GestureLanguage::hasHandlers(word)) {
        const Bounds b = bounds();
        ScrollView::ScrollToEvent event{request.target, b.min, b.max};
        JSContext call(Ruda::VM::Runtime::current());
        uint64_t argument = reinterpret_cast<uintptr_t>(&event);
        // The handler's answer is copied into the value the result word
        // holds the address of; it starts as (0, 0).
        Vec2 answer;
        uint64_t result = reinterpret_cast<uintptr_t>(&answer);
        call.context = view->context();
        call.self = view;
        call.arguments = &argument;
        call.argumentCount = 1;
        call.result = &result;
        HandleState::notify(word, view->context(), view, &call, nullptr, false);
        return answer;
    }
    if (view->paged())
        return snapToPages(request, {finiteOr(view->width(), 0), finiteOr(view->height(), 0)});
    return request.target;
}

// The controller receives the engine's answer and may replace it.
bool ScrollViewScrollable::isAtTop()
{
    const bool answer = Scrollable::isAtTop();
    return controller ? controller->isAtTop(view, answer) : answer;
}

bool ScrollViewScrollable::isScrollable()
{
    return view->scrollable();
}

bool ScrollViewScrollable::directionalLock()
{
    return view->directionalLock();
}

bool ScrollViewScrollable::bounces()
{
    return view->bouncesProperty();
}

// The controller can add bouncing on this axis, but it cannot turn off what the property asks for.
bool ScrollViewScrollable::alwaysBounceX()
{
    return view->alwaysBounceX() || (controller && controller->alwaysBounceX(view));
}

bool ScrollViewScrollable::alwaysBounceY()
{
    return view->alwaysBounceY() || (controller && controller->alwaysBounceY(view));
}

// Paging implies fast deceleration, whatever the property says.
bool ScrollViewScrollable::fastDeceleration()
{
    return view->fastDeceleration() || view->paged();
}

// 0 is the style "None". A desktop view answers it here because its bars are handled apart,
// through refreshBars(). A number outside the enum's 0 to 4 is treated as none too.
int32_t ScrollViewScrollable::indicatorStyle()
{
    if (isDesktopContext(view))
        return 0;
    const int32_t style = view->indicatorStyle();
    return style >= 0 && style <= 4 ? style : 0;
}

// 1 for instant, 0 for animated. Without an explicit style, a view with the desktop look snaps
// back at once and others animate.
int32_t ScrollViewScrollable::snapbackIsInstant()
{
    switch (view->snapbackStyle()) {
    case ScrollView::InstantSnapback:
        return 1;
    case ScrollView::AnimatedSnapback:
        return 0;
    default:
        return isDesktopContext(view) ? 1 : 0;
    }
}

void ScrollViewScrollable::update()
{
    view->update();
}

void ScrollViewScrollable::flagsChanged(HandleBatch* batch, uint8_t flags, uint8_t)
{
    // The three state properties go into the engine's batch before the bars are refreshed.
    view->writeStateFlags(batch, flags);
    view->refreshBars();
}

Color ScrollViewScrollable::overscrollGlowColor()
{
    return view->overScrollTint();
}

Scrollable::Bounds ScrollViewScrollable::bounds()
{
    return view->bounds();
}

KRect ScrollViewScrollable::viewport()
{
    return view->visibleRect();
}

void ScrollViewScrollable::setOffset(_Vector2<float> offset, HandleBatch* batch)
{
    // Non-finite parts become 0, and adding 0.0f removes a negative zero, so the comparisons with
    // 0 and the published value stay plain.
    storedOffset = {finiteOr(offset.x, 0) + 0.0f, finiteOr(offset.y, 0) + 0.0f};
    // Stored together with the offset it belongs to: insetsChanged() later works out from it how
    // far the viewport has moved.
    cachedViewport = view->visibleRect();
    // Comes last, since offsetChanged() reads the stored offset.
    view->offsetChanged(batch);
}

// --- ScrollView ---

ScrollView::ScrollView()
{
    flags |= OffsetsChildContent | AcceptsTouch;
    m_scrollable_.setDefault(this, true);
    m_bounces.setDefault(this, true);
    m_orientation.setDefault(this, int32_t(HorizontalAndVertical));
    m_contentInsetAdjustmentStyle.setDefault(this, int32_t(OrientationAxes));
    m_indicatorStyle.setDefault(this, int32_t(Scrollable::DefaultIndicators));
    m_androidOverScrollTint.setDefault(this, Color::fromArgb(0xFF616161));
}

// Makes the engine on first use. Code that only wants to read looks at m_scrollable instead, so
// that a view that never scrolls does not get one.
ScrollViewScrollable* ScrollView::scrollableObject()
{
    if (!m_scrollable) {
        // The engine goes with the view's context.
        registerDestroyCallback();
        m_scrollable = new ScrollViewScrollable(this);
        // Must follow the assignment: applyScrollingStyle() returns at once while the member is
        // null.
        applyScrollingStyle();
    }
    return m_scrollable;
}

void ScrollView::destroyCallback()
{
    // The member is already null while the engine's destructor runs, and the engine goes before
    // the base class is torn down.
    delete std::exchange(m_scrollable, nullptr);
    DesktopScrollBars::destroyCallback();
}

void ScrollView::polishCallback()
{
    // This is how an out-of-range offset noticed by contentBoundsChanged() reaches the engine.
    scrollableObject()->boundsMayHaveChanged();
    // Geometry changes reach the bars through the polish.
    refreshBars();
    DesktopScrollBars::polishCallback();
}

void ScrollView::repaintChanged(void*, uint32_t)
{
    // A repaint does not reach the bars; with the desktop look they are refreshed through the
    // polish.
    update();
    if (isDesktopContext(this))
        polish();
}

// An explicit style wins, then the desktop look, then the platform. Without an engine nothing is
// lost, as scrollableObject() calls this again when it makes one.
void ScrollView::applyScrollingStyle()
{
    if (!m_scrollable)
        return;
    Scrollable::ScrollingStyle style;
    switch (m_scrollingStyle.read(this)) {
    case AppleScrolling:
        style = Scrollable::Apple;
        break;
    case MaterialScrolling:
        style = Scrollable::Material;
        break;
    default:
        if (isDesktopContext(this))
            style = Scrollable::Desktop;
        else
            style = DeviceInfo::isAndroid() ? Scrollable::Material : Scrollable::Apple;
        break;
    }
    m_scrollable->setScrollingStyle(style);
}

// Adds up the safe area, the contentInset properties and the additional insets, in the order left,
// right, top, bottom. With OrientationAxes and a vertical view, a safe area of 0, 0, 47, 34 and a
// contentInsetTop of 10 give a top of 57 and a bottom of 34.
void ScrollView::barInsets(float out[4])
{
    float safe[4] = {0, 0, 0, 0};
    const int32_t adjustment = m_contentInsetAdjustmentStyle.read(this);
    if (adjustment == Always || adjustment == OrientationAxes)
        safeAreaInsets(safe);
    // The safe area counts only along axes the view scrolls. safeAreaAxesForChildren() passes the
    // other axes on to the children, so the two have to agree.
    if (adjustment == OrientationAxes) {
        const int32_t axes = orientation();
        if (!(axes & Horizontal))
            safe[0] = safe[1] = 0;
        if (!(axes & Vertical))
            safe[2] = safe[3] = 0;
    } else if (adjustment != Always) {
        std::fill(safe, safe + 4, 0.0f);
    }
    for (int i = 0; i < 4; ++i) {
        // Each part is checked separately, so a bad value drops out without taking the others with
        // it.
        out[i] = finiteOr(safe[i], 0) + finiteOr(m_contentInsets[i].read(this), 0);
        if (m_scrollable)
            out[i] += finiteOr(m_scrollable->additionalInsets[i], 0);
    }
}

_Vector2<float> ScrollView::contentOffset()
{
    return m_scrollable ? m_scrollable->storedOffset : Vec2();
}

uint8_t ScrollView::scrollFlags()
{
    return m_scrollable ? m_scrollable->flags() : 0;
}

// 0 for no bars, 2 for the thin style and 1 for the rest. A view that cannot scroll has no bars.
int32_t ScrollView::barKind()
{
    const int32_t style = indicatorStyle();
    if (style == Scrollable::NoIndicators || !scrollable())
        return 0;
    return style == Scrollable::ThinDesktopIndicators ? 2 : 1;
}

// The content area in unscrolled coordinates. If at least one of the four content properties is
// assigned, all four are read from the properties; otherwise the area is the union of the visible
// children and the viewport's size.
KRect ScrollView::contentRect(const KRect& viewport)
{
    auto assigned = [this](int i) { return (*m_content[i].view().state & HandleState::Assigned) != 0; };
    KRect rect;
    bool fromProperties = false;
    for (int i : {3, 2, 1, 0}) {
        if (assigned(i)) {
            fromProperties = true;
            break;
        }
    }
    if (fromProperties) {
        const float x = m_content[0].read(this), y = m_content[1].read(this);
        rect = {x, y, x + m_content[2].read(this), y + m_content[3].read(this)};
    } else {
        ScrollViewScrollable* s = scrollableObject();
        // The union is kept until childChanged() clears the flag, so asking for the bounds
        // repeatedly does not walk the children each time.
        if (!(s->viewFlags & ScrollViewScrollable::ChildrenValid)) {
            KRect u;
            bool any = false;
            const int32_t count = childCount();
            for (int32_t i = 0; i < count; ++i) {
                Item* child = childAt(i);
                // Bars are children of the view too; counting them would let them stretch the
                // content they scroll.
                if (!child || !child->visible() || isBar(child))
                    continue;
                const float x = child->x(), y = child->y();
                const KRect r{x, y, x + child->width(), y + child->height()};
                // The negated test is also true when both sizes are NaN, so such a child is left
                // out of the union.
                if (r.isEmpty() || !(r.width() > 0 || r.height() > 0))
                    continue;
                if (!any) {
                    u = r;
                    any = true;
                } else {
                    u.unite(r);
                }
            }
            s->childrenUnion = u;
            s->viewFlags |= ScrollViewScrollable::ChildrenValid;
        }
        // Content smaller than the view is treated as large as the view: children 300 high in a
        // viewport of 500 count as 500.
        rect = s->childrenUnion;
        const KRect size{0, 0, viewport.width(), viewport.height()};
        if (rect.isEmpty())
            rect = size;
        else
            rect.unite(size);
    }
    // An axis that does not scroll collapses to zero, so children reaching out sideways add no
    // range to a vertical view.
    const int32_t axes = orientation();
    if (!(axes & Horizontal))
        rect.x0 = rect.x1 = 0;
    if (!(axes & Vertical))
        rect.y0 = rect.y1 = 0;
    rect = Scrollable::rectFromOriginAndSize(rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0);
    // The controller comes last and may replace the rectangle, whichever way it was found.
    if (m_scrollable && m_scrollable->controller)
        rect = m_scrollable->controller->contentRect(this, rect);
    return rect;
}

Scrollable::Bounds ScrollView::bounds()
{
    const KRect v = visibleRect();
    return Scrollable::boundsForContent(contentRect(v), {v.width(), v.height()});
}

_Vector2<float> ScrollView::childContentOffset()
{
    return childTranslation();
}

// The sum of inset and offset is rounded, not each part, so rounding errors do not add up. An
// inset of 10 and an offset of -35 place the children at -25.
_Vector2<float> ScrollView::childTranslation()
{
    float insets[4];
    barInsets(insets);
    const Vec2 o = m_scrollable ? m_scrollable->storedOffset : Vec2();
    return {pixel(insets[0] + o.x), pixel(insets[2] + o.y)};
}

// Publishes a stored offset. The caller must have stored it first, as it is read from the engine
// here and not passed in.
void ScrollView::offsetChanged(HandleBatch* batch)
{
    const Vec2 o = m_scrollable ? m_scrollable->storedOffset : Vec2();
    HandleBatch local;
    // Both axes are written through one batch, the caller's or a local one.
    HandleBatch* b = batch ? batch : &local;
    HandleBatch::setAndNotify(b, this, m_offsetX.view(), pixel(o.x), 0);
    HandleBatch::setAndNotify(b, this, m_offsetY.view(), pixel(o.y), 0);
    float insets[4];
    barInsets(insets);
    // Unlike offsetY this value includes the top inset, so it equals the vertical part of
    // childTranslation().
    m_childOffsetY.write(this, pixel(insets[2] + o.y));
    update();
    refreshBars();
}

void ScrollView::writeStateFlags(HandleBatch* batch, uint8_t state)
{
    HandleBatch local;
    HandleBatch* b = batch ? batch : &local;
    HandleBatch::setAndNotify(b, this, m_dragging.view(), bool(state & Scrollable::Dragging), 0);
    HandleBatch::setAndNotify(b, this, m_tracking.view(), bool(state & Scrollable::Tracking), 0);
    HandleBatch::setAndNotify(b, this, m_decelerating.view(), bool(state & Scrollable::Decelerating), 0);
}

// Adapts the offset when insets change, so that the content does not jump. In motion it stays in
// place on the screen; at rest a view that was at an edge stays at that edge.
void ScrollView::insetsChanged()
{
    emitScrollGeometryChanged();
    float insets[4];
    barInsets(insets);
    const Vec2 o0 = m_scrollable ? m_scrollable->storedOffset : Vec2();
    // Written before the early return, because the top inset moves the children even when no
    // engine exists.
    m_childOffsetY.write(this, pixel(insets[2] + o0.y));
    if (!m_scrollable)
        return;
    ScrollViewScrollable* s = m_scrollable;
    const KRect v2 = visibleRect();
    const KRect v1 = s->cachedViewport;
    Vec2 o = s->storedOffset;
    // During a movement the offset takes up the viewport's shift without being clamped: when the
    // top edge moves from 20 to 50, an offset of -100 becomes -130.
    if (s->flags() & (Scrollable::Dragging | Scrollable::Decelerating)) {
        o = {o.x - (v2.x0 - v1.x0), o.y - (v2.y0 - v1.y0)};
    } else {
        // Both limits are computed from the same content, so they differ by the change of the
        // viewport alone.
        const KRect content = contentRect(v2);
        const Scrollable::Bounds b2 = Scrollable::boundsForContent(content, {v2.width(), v2.height()});
        const Scrollable::Bounds b1 = Scrollable::boundsForContent(content, {v1.width(), v1.height()});
        // An offset exactly on an old limit goes to the matching new one: if the lower limit moves
        // from -400 to -500, an offset of -400 becomes -500. Others follow the viewport's shift
        // and are cut to the new range. The exact comparison is meant: a limit the engine clamped
        // to is stored unchanged.
        auto anchor = [](float o, float lo, float up, float lo2, float up2, float shift) {
            if (o == lo)
                return lo2;
            if (o == up)
                return up2;
            return clampTo(o + shift, lo2, up2);
        };
        o = {anchor(o.x, b1.min.x, b1.max.x, b2.min.x, b2.max.x, v1.x0 - v2.x0),
            anchor(o.y, b1.min.y, b1.max.y, b2.min.y, b2.max.y, v1.y0 - v2.y0)};
    }
    const bool changed = o.x != s->storedOffset.x || o.y != s->storedOffset.y;
    // Stored before offsetChanged(), which reads it.
    s->storedOffset = o;
    s->cachedViewport = v2;
    // Needed even with the same offset, since the insets alone move the children.
    update();
    if (changed) {
        HandleBatch batch;
        offsetChanged(&batch);
    }
}

bool ScrollView::isOffsetOutOfBounds()
{
    if (!m_scrollable)
        return false;
    const Vec2 o = m_scrollable->storedOffset;
    // Zero is accepted without working out the bounds, and during a drag an offset past the edge
    // is normal.
    if ((o.x == 0 && o.y == 0) || (m_scrollable->flags() & Scrollable::Dragging))
        return false;
    const Scrollable::Bounds b = bounds();
    return o.x < b.min.x || o.x > b.max.x || o.y < b.min.y || o.y > b.max.y;
}

// Asks for a polish only when the offset has to be corrected or desktop bars may have to change.
void ScrollView::contentBoundsChanged()
{
    if (isOffsetOutOfBounds() || isDesktopContext(this))
        polish();
    emitScrollGeometryChanged();
}

void ScrollView::sizeChanged(int axis)
{
    DesktopScrollBars::sizeChanged(axis);
    if (m_scrollable) {
        const Vec2 o = m_scrollable->storedOffset;
        // Repeats the current offset with clamping on, which brings it back into the new range. A
        // paged view does so even when in range, because its page size is the view's own size.
        if ((o.x != 0 || o.y != 0) && (isOffsetOutOfBounds() || paged()))
            jumpToOffset(true, o);
    }
    if (isDesktopContext(this))
        polish();
    emitScrollGeometryChanged();
}

void ScrollView::childChanged(int kind, Item* child, int reason, float value)
{
    DesktopScrollBars::childChanged(kind, child, reason, value);
    // The bars are never content.
    if (isBar(child))
        return;
    // Only a change of the child list (or of a child's visibility) makes the
    // cached union stale; a child that moves or resizes does not.
    if (kind != ChildAdded && kind != ChildRemoved && kind != ChildVisibility && kind != ChildMoved)
        return;
    if (m_scrollable) {
        // The next contentRect() walks the children again.
        m_scrollable->viewFlags &= uint8_t(~ScrollViewScrollable::ChildrenValid);
        if (isDesktopContext(this))
            polish();
    }
    // An added child can only enlarge the union, so an offset in range stays in range. Removing or
    // hiding one can shrink it, and then the offset needs checking unless it is zero.
    if (kind != ChildMoved && kind != ChildAdded && m_scrollable &&
        (m_scrollable->storedOffset.x != 0 || m_scrollable->storedOffset.y != 0))
        contentBoundsChanged();
}

void ScrollView::safeAreaInsetsChanged()
{
    DesktopScrollBars::safeAreaInsetsChanged();
    insetsChanged();
}

// A bit mask of the axes whose safe area is left to the children, using the orientation's bits.
// With OrientationAxes a vertical view (2) answers 3 & ~2 = 1, so the horizontal insets are passed
// on. Always uses up both axes itself, and Never leaves both.
int ScrollView::safeAreaAxesForChildren()
{
    switch (m_contentInsetAdjustmentStyle.read(this)) {
    case Always:
        return 0;
    case OrientationAxes:
        return 3 & ~orientation();
    default:
        return 3;
    }
}

// The engine's gesture goes either here or into wheelGestures(), depending on the desktop input
// flag, so a view is never driven by both.
std::vector<GestureRecognizerRef> ScrollView::touchGestures()
{
    std::vector<GestureRecognizerRef> list = DesktopScrollBars::touchGestures();
    if (scrollable() && !isDesktopInput(this))
        list.push_back(GestureRecognizerRef::adopt(scrollableObject()->createGesture(this)));
    return list;
}

std::vector<GestureRecognizerRef> ScrollView::wheelGestures()
{
    std::vector<GestureRecognizerRef> list = DesktopScrollBars::wheelGestures();
    if (scrollable() && isDesktopInput(this))
        list.push_back(GestureRecognizerRef::adopt(scrollableObject()->createGesture(this)));
    return list;
}

float ScrollView::indicatorInset(int i)
{
    return indicatorInsetIsSet(i) ? finiteOr(m_indicatorInsets[i].read(this), 0) : 0;
}

// A binding or an assigned value counts as set, even when the value is 0. placeIndicators() needs
// the difference: an explicit 0 keeps the rectangle's edge, while an unset side follows the free
// span.
bool ScrollView::indicatorInsetIsSet(int i)
{
    const CellView cell = m_indicatorInsets[i].view();
    return cell.hasBinding() || (cell.state && (*cell.state & HandleState::Assigned));
}

namespace {

// The part [a, b] of a free span in root coordinates that lies on the view,
// in view coordinates: shifted by the view's start and cut to [0, extent];
// [0, 0] when nothing is left.
Vec2 spanOnView(Vec2 span, float start, float extent)
{
    // A span of 20 to 400, with the view at 50 and 300 long, gives 0 to 300.
    const float a = std::max(span.x - start, 0.0f), b = std::min(span.y - start, extent);
    // The negated test also sends NaN to the empty result.
    if (!(a <= b))
        return {0, 0};
    return {a, b};
}

// Finds where the scroll indicators go. Usually a rectangle inside the safe area and the indicator
// insets is enough; on a root with a corner kind, each line is fitted to the free span at its own
// position. The type is a parameter because ListViewBase uses the same code.
template <class T>
void placeIndicators(T* view, Scrollable* scrollable, NVGPainter& nvg)
{
    if (!scrollable->shouldPaintIndicators())
        return;
    const float w = finiteOr(view->width(), 0), h = finiteOr(view->height(), 0);
    bool set[4];
    float inset[4];
    bool allSet = true;
    for (int i = 0; i < 4; ++i) {
        set[i] = view->indicatorInsetIsSet(i);
        inset[i] = view->indicatorInset(i);
        allSet = allSet && set[i];
    }
    const bool adjusts = view->contentInsetAdjustmentStyle() != ScrollView::Never;
    KRect base{0, 0, w, h};
    if (adjusts) {
        float safe[4];
        view->safeAreaInsets(safe);
        base = {finiteOr(safe[0], 0), finiteOr(safe[2], 0), w - finiteOr(safe[1], 0), h - finiteOr(safe[3], 0)};
    }
    // The indicator insets come on top of the safe area. With the adjustment set to Never they
    // start from the view's full rectangle.
    const KRect r{base.x0 + inset[0], base.y0 + inset[2], base.x1 - inset[1], base.y1 - inset[3]};
    // The root is consulted only if a side is still open. With all four insets set there is
    // nothing left to fit.
    CanvasRoot* root = adjusts && !allSet ? CanvasRoot::showing(view) : nullptr;
    if (!root || root->cornerKind() == 0) {
        scrollable->paintIndicators(nvg, r);
        return;
    }
    // Where the view lies on the root (transforms not applied), and which
    // sides containers above it fixed insets on.
    float gx = finiteOr(view->x(), 0), gy = finiteOr(view->y(), 0);
    bool fixed[4] = {false, false, false, false};
    int hops = 0;
    // The count puts an upper limit on the walk through the containers.
    for (Item* c = view->container(); c && hops < (1 << 22); c = c->container(), ++hops) {
        gx += finiteOr(c->x(), 0);
        gy += finiteOr(c->y(), 0);
        const Item::Private* data = c->existingPrivateData();
        if (!data || !data->fixedSafeAreaInsets)
            continue;
        // One fixed side found on the way up is enough to mark that side.
        const float* f = data->fixedSafeAreaInsets;
        if (f[0] == 0 && f[1] == 0 && f[2] == 0 && f[3] == 0)
            continue;
        for (int i = 0; i < 4; ++i)
            fixed[i] = fixed[i] || f[i] != 0;
    }
    const Vec2 size = root->size();
    // Where the view runs past the root, the root's free span says nothing about the view's own
    // edge, so the rectangle is used there.
    const bool overRight = gx + w > size.x;
    const bool overBottom = gy + h > size.y || fixed[3];
    const float yH = (overBottom ? r.y1 : h) - 3;
    // The free span is looked up at the height at which the horizontal line is really drawn,
    // because it can differ from one height to the next.
    const Vec2 across = spanOnView(root->freeSpan(1, gy + yH), gx, w);
    // The left end follows the free span unless the view starts outside the root, a container
    // fixed this side or the inset was set; then the rectangle's edge holds. The other three ends
    // work the same way.
    const float xs = (gx < 0 || fixed[0] || set[0]) ? r.x0 : across.x;
    const float xe = (overRight || fixed[1] || set[1]) ? r.x1 : across.y;
    float xV = r.x1;
    // The vertical line's x comes from the free span at half the root's height, and the line's own
    // extent is looked up at that x afterwards.
    if (!overRight && !fixed[1])
        xV = std::min(spanOnView(root->freeSpan(1, size.y * 0.5f), gx, w).y, w);
    xV -= 3;
    const Vec2 down = spanOnView(root->freeSpan(2, gx + xV), gy, h);
    const float ys = (gy < 0 || fixed[2] || set[2]) ? r.y0 : down.x;
    const float ye = (overBottom || set[3]) ? r.y1 : down.y;
    // The lines start 3 after the span's start and end 6 before its end: a free span of 20 to 370
    // gives a line from 23 to 364.
    scrollable->paintIndicators(nvg, {{xs + 3, yH}, {xe - 6, yH}}, {{xV, ys + 3}, {xV, ye - 6}});
}

} // namespace

template <class T>
void ScrollView::paintEnd(T* view, Scrollable* scrollable, CanvasPaintController& controller)
{
    if (!view || !scrollable || !scrollable->shouldPaintIndicators())
        return;
    // The recorded drawing holds the engine's handle: a view destroyed
    // before the graph is painted draws nothing.
    controller.deferPaint(view, [view, handle = scrollable->selfHandle()](const CanvasPainter& painter) {
        Scrollable* s = handle ? *handle : nullptr;
        if (!s)
            return;
        NVGPainter nvg(painter);
        placeIndicators(view, s, nvg);
    });
}

// The template's body is only in this file, so each type that uses it must be instantiated here. A
// further view type without such a line does not link.
template void ScrollView::paintEnd<ScrollView>(ScrollView*, Scrollable*, CanvasPaintController&);
template void ScrollView::paintEnd<ListViewBase>(ListViewBase*, Scrollable*, CanvasPaintController&);

void ScrollView::paintEnd(CanvasPaintController& controller)
{
    DesktopScrollBars::paintEnd(controller);
    if (m_scrollable)
        paintEnd(this, m_scrollable, controller);
}

// --- scroll targets ---

void ScrollView::jumpToOffset(bool clamp, _Vector2<float> offset)
{
    // A view without an engine is already at zero, so no engine is made for that jump.
    if (!m_scrollable && offset.x == 0 && offset.y == 0)
        return;
    scrollableObject()->jumpTo(Scrollable::ScrollEvent::API, offset, clamp, nullptr);
}

void ScrollView::scrollToOffset(_Vector2<float> offset)
{
    scrollableObject()->scrollTo(offset, true, nullptr);
}

// Without an engine the view is at the top already. The horizontal offset is kept.
void ScrollView::scrollToTop()
{
    if (m_scrollable)
        m_scrollable->scrollTo({m_scrollable->storedOffset.x, 0}, true, nullptr);
}

void ScrollView::jumpToTop()
{
    if (m_scrollable)
        m_scrollable->jumpTo({m_scrollable->storedOffset.x, 0}, true, nullptr);
}

// Offsets go negative towards the end, so the bottom is the lower limit of the bounds.
void ScrollView::scrollToBottom(bool animated)
{
    ScrollViewScrollable* s = scrollableObject();
    const Vec2 target{s->storedOffset.x, bounds().min.y};
    if (animated)
        s->scrollTo(target, true, nullptr);
    else
        s->jumpTo(target, true, nullptr);
}

void ScrollView::stopScrolling()
{
    if (m_scrollable)
        m_scrollable->stopScrolling(true);
}

// Finds the offset that puts an item at the start, center or end of the area inside the insets.
// The item may be nested at any depth. If it is null or lies outside this view the result is false
// and target stays untouched. The target may be out of range; callers clamp it.
bool ScrollView::itemTargetOffset(Item* item, int32_t position, _Vector2<float>& target)
{
    if (!item)
        return false;
    bool found = false;
    for (Item* c = item->container(); c; c = c->container()) {
        if (c == this) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    float insets[4];
    barInsets(insets);
    const Vec2 avail{finiteOr(width(), 0) - insets[0] - insets[1], finiteOr(height(), 0) - insets[2] - insets[3]};
    // The transformation covers rotated or scaled items: the bounding rectangle of the mapped
    // corners is used.
    const KRect mapped = KRect(0, 0, item->width(), item->height()).transformed(item->transformToItem(this));
    const Vec2 o = m_scrollable ? m_scrollable->storedOffset : Vec2();
    // The mapped position contains the current scroll, which is taken out again. With a top inset
    // of 20 and an offset of -100, an item seen at 50 lies at 50 - (20 - 100) = 130 in the
    // content.
    const Vec2 m{mapped.x0 - (insets[0] + o.x), mapped.y0 - (insets[2] + o.y)};
    const Vec2 M{mapped.x1 - (insets[0] + o.x), mapped.y1 - (insets[2] + o.y)};
    // For an item at 900 with height 40 and 500 available, Start gives -900, Center 230 - 900 =
    // -670 and End 460 - 900 = -440. An unknown position counts as Start.
    switch (position) {
    case CenterPosition:
        target = {(avail.x - (M.x - m.x)) * 0.5f - m.x, (avail.y - (M.y - m.y)) * 0.5f - m.y};
        break;
    case End:
        target = {avail.x - (M.x - m.x) - m.x, avail.y - (M.y - m.y) - m.y};
        break;
    default:
        target = {-m.x, -m.y};
        break;
    }
    return true;
}

void ScrollView::scrollToItem(Item* item, int32_t position, const OpaqueId* id, bool animated)
{
    Vec2 target;
    // A wrong item is reported to the script, and no engine is made for it.
    if (!itemTargetOffset(item, position, target)) {
        KLog(static_cast<const Object*>(this))
            << static_cast<const Object*>(item) << " is not a child of " << static_cast<const Object*>(this);
        return;
    }
    ScrollViewScrollable* s = scrollableObject();
    if (animated)
        s->scrollTo(target, true, id);
    else
        s->jumpTo(Scrollable::ScrollEvent::API, target, true, id);
}

void ScrollView::ensureVisibleItem(Item* item, int32_t style)
{
    Vec2 ignored;
    // Called only for its test that the item lies inside this view; the target is not used. Unlike
    // scrollToItem(), this method returns without a message.
    if (!itemTargetOffset(item, Start, ignored))
        return;
    float insets[4];
    barInsets(insets);
    const KRect mapped = KRect(0, 0, item->width(), item->height()).transformed(item->transformToItem(this));
    const Vec2 o = m_scrollable ? m_scrollable->storedOffset : Vec2();
    const float x = mapped.x0 - (insets[0] + o.x), y = mapped.y0 - (insets[2] + o.y);
    ensureVisibleRect(x, y, mapped.width(), mapped.height(), style);
}

// Moves as little as needed to show a rectangle given in content coordinates, and not at all when
// it is already visible.
void ScrollView::ensureVisibleRect(float x, float y, float w, float h, int32_t style)
{
    // A negative width or height is accepted and describes the same area from its other side.
    const float left = std::min(x, x + w), right = std::max(x, x + w);
    const float top = std::min(y, y + h), bottom = std::max(y, y + h);
    const KRect v = visibleRect();
    const float vw = v.width(), vh = v.height();
    const Vec2 o = m_scrollable ? m_scrollable->storedOffset : Vec2();
    // The visible part of the content runs from -offset to the viewport's size minus the offset.
    if (left >= -o.x && right <= vw - o.x && top >= -o.y && bottom <= vh - o.y)
        return;
    // Each axis is decided separately. With an extent of 500 at offset 0, the range 600 to 700
    // gives 500 - 700 = -200 for Edge, which puts its end on the view's end, and (500 - 1300) / 2
    // = -400 for Center.
    auto axis = [style](float lo, float hi, float extent, float offset) {
        if (style == Center) {
            // The limit -lo keeps the start visible when the range is larger than the view: for
            // 600 to 1400 in 500, centering gives -750, and -600 is used.
            if (lo < -offset || hi > extent - offset)
                return std::max((extent - lo - hi) * 0.5f, -lo);
            return offset;
        }
        if (lo < -offset)
            return -lo;
        if (hi > extent - offset)
            return extent - hi;
        return offset;
    };
    // An axis that needs no move hands back its own offset, so the jump leaves it alone.
    jumpToOffset(true, {axis(left, right, vw, o.x), axis(top, bottom, vh, o.y)});
}

// Moving up raises the offset towards zero. A page step is 0.8 of the height, so part of the old
// page stays in view: at height 500 it moves by 400. The jump clamps at the edges.
void ScrollView::up(bool pageStep)
{
    ScrollViewScrollable* s = scrollableObject();
    const float step = pageStep ? 0.8f * finiteOr(height(), 0) : 40;
    jumpToOffset(true, {s->storedOffset.x, s->storedOffset.y + step});
}

// The same steps as up(), with the offset falling towards the lower limit.
void ScrollView::down(bool pageStep)
{
    ScrollViewScrollable* s = scrollableObject();
    const float step = pageStep ? 0.8f * finiteOr(height(), 0) : 40;
    jumpToOffset(true, {s->storedOffset.x, s->storedOffset.y - step});
}

void ScrollView::setController(Controller* c)
{
    // Clearing the controller of a view that has no engine changes nothing, so none is made.
    if (!c && !m_scrollable)
        return;
    scrollableObject()->controller = c;
}

ScrollView::Controller* ScrollView::controller() const
{
    return m_scrollable ? m_scrollable->controller : nullptr;
}

// The values are left, right, top, bottom, the order barInsets() adds them in. The result says
// whether something changed; equal values skip the geometry work.
bool ScrollView::setAdditionalInsets(float left, float right, float top, float bottom)
{
    ScrollViewScrollable* s = scrollableObject();
    const float values[4] = {left, right, top, bottom};
    if (std::equal(values, values + 4, s->additionalInsets))
        return false;
    std::copy(values, values + 4, s->additionalInsets);
    insetsChanged();
    return true;
}

void ScrollView::setWheelStepsEnabled(bool on)
{
    ScrollViewScrollable* s = scrollableObject();
    if (on)
        s->viewFlags &= uint8_t(~ScrollViewScrollable::WheelStepsOff);
    else
        s->viewFlags |= ScrollViewScrollable::WheelStepsOff;
}

// Without an engine the steps count as enabled. Switching them off makes the engine, as the flag
// is kept there.
bool ScrollView::wheelStepsEnabled() const
{
    return !m_scrollable || m_scrollable->wheelStepsEnabled();
}

// --- the script interface ---

namespace {

using PropertyData = MetaObject::PropertyData;

ScrollView* viewOf(Object* self)
{
    return static_cast<ScrollView*>(Object::castTo(self, ScrollView::staticMetaObject()));
}

float floatArgument(JSContext* call, uint32_t i)
{
    return static_cast<float>(Ruda::VM::Stdlib::floatAt(call, i));
}

// Reads the argument word as an object's address. A missing argument or an object that is not an
// Item gives null, which the item methods handle.
Item* itemArgument(JSContext* call, uint32_t i)
{
    if (!call || i >= call->argumentCount || !call->arguments)
        return nullptr;
    auto* object = reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[i]));
    return static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
}

// Reads a named option by its number in the method's option table, or gives the fallback when the
// script left it out. The value sits in the slot's first four bytes, and memcpy reads it without
// breaking the aliasing rules.
int32_t wordOption(JSContext* call, uint32_t id, int32_t fallback)
{
    const uint64_t* slot = call ? call->namedArgument(id) : nullptr;
    if (!slot)
        return fallback;
    int32_t value;
    std::memcpy(&value, slot, sizeof value);
    return value;
}

// The slot holds the address of the id, not the id itself. Null means that none was given.
const OpaqueId* idOption(JSContext* call, uint32_t id)
{
    const uint64_t* slot = call ? call->namedArgument(id) : nullptr;
    return slot ? reinterpret_cast<const OpaqueId*>(uintptr_t(*slot)) : nullptr;
}

using GestureLanguage::methodRecord;
using NativeNamedOptions::makeOptions;

void callScrollToTop(Object* self, JSContext*)
{
    if (ScrollView* v = viewOf(self))
        v->scrollToTop();
}
void callJumpToTop(Object* self, JSContext*)
{
    if (ScrollView* v = viewOf(self))
        v->jumpToTop();
}
void callScrollToBottom(Object* self, JSContext*)
{
    if (ScrollView* v = viewOf(self))
        v->scrollToBottom(true);
}
void callJumpToBottom(Object* self, JSContext*)
{
    if (ScrollView* v = viewOf(self))
        v->scrollToBottom(false);
}
// Shared by scrollToOffset and jumpToOffset. The option numbers 2 and 0 are those of offsetOptions
// in build(), and clamping is on unless the script turns it off.
template <bool Animated>
void callToOffset(Object* self, JSContext* call)
{
    ScrollView* v = viewOf(self);
    if (!v)
        return;
    const Vec2 target{floatArgument(call, 0), floatArgument(call, 1)};
    const bool clamp = wordOption(call, 2, 1) != 0;
    const OpaqueId* id = idOption(call, 0);
    if (Animated) {
        v->scrollableObject()->scrollTo(target, clamp, id);
    } else {
        // The same shortcut as in ScrollView::jumpToOffset(), which cannot be used here because it
        // takes no id.
        if (!v->existingScrollable() && target.x == 0 && target.y == 0)
            return;
        v->scrollableObject()->jumpTo(Scrollable::ScrollEvent::API, target, clamp, id);
    }
}
// Options 1 and 0 are the position and the id of itemOptions. An absent position means Start.
template <bool Animated>
void callToItem(Object* self, JSContext* call)
{
    if (ScrollView* v = viewOf(self))
        v->scrollToItem(itemArgument(call, 0), wordOption(call, 1, ScrollView::Start), idOption(call, 0), Animated);
}
void callEnsureVisibleItem(Object* self, JSContext* call)
{
    if (ScrollView* v = viewOf(self))
        v->ensureVisibleItem(itemArgument(call, 0), wordOption(call, 0, ScrollView::Edge));
}
// A point is handled as a rectangle without size.
void callEnsureVisiblePoint(Object* self, JSContext* call)
{
    if (ScrollView* v = viewOf(self))
        v->ensureVisibleRect(
            floatArgument(call, 0), floatArgument(call, 1), 0, 0, wordOption(call, 0, ScrollView::Edge));
}
void callEnsureVisibleRect(Object* self, JSContext* call)
{
    if (ScrollView* v = viewOf(self))
        v->ensureVisibleRect(floatArgument(call, 0), floatArgument(call, 1), floatArgument(call, 2),
            floatArgument(call, 3), wordOption(call, 0, ScrollView::Edge));
}
void callStopScrolling(Object* self, JSContext*)
{
    if (ScrollView* v = viewOf(self))
        v->stopScrolling();
}
// Only the low byte of the word is the value, so the rest is masked off. A missing argument reads
// as false.
bool boolArgument(JSContext* call, uint32_t i)
{
    if (!call || i >= call->argumentCount || !call->arguments)
        return false;
    return (call->arguments[i] & 0xFF) != 0;
}
void callUp(Object* self, JSContext* call)
{
    if (ScrollView* v = viewOf(self))
        v->up(boolArgument(call, 0));
}
void callDown(Object* self, JSContext* call)
{
    if (ScrollView* v = viewOf(self))
        v->down(boolArgument(call, 0));
}

} // namespace

// Puts the view's properties, events and methods on its meta object. The names are what scripts
// see, and the option numbers are a contract with the call functions above.
struct ScrollViewMembers {
    static void build(MetaObject* m)
    {
        using namespace ItemLanguage;
        const uint32_t scrollEventType = Ruda::idOf(Ruda::ValueType::ScrollEvent);
        const uint32_t scrollToEventType = Ruda::idOf(Ruda::ValueType::ScrollToEvent);
        m->addNestedName({KString::fromLiteral("ScrollEvent"), scrollEventType, nullptr});
        m->addNestedName({KString::fromLiteral("ScrollToEvent"), scrollToEventType, nullptr});
        // Adds the enum to the meta object and gives back the type word for the members that use
        // it.
        auto enumWord = [m](EnumType* e) {
            m->addEnum(e);
            return NativeMembers::enumType(e);
        };
        const NativeMembers::TypeWord indicator = enumWord(ScrollView::indicatorStyleEnum());
        const NativeMembers::TypeWord snapback = enumWord(ScrollView::snapbackStyleEnum());
        const NativeMembers::TypeWord scrolling = enumWord(ScrollView::scrollingStyleEnum());
        const NativeMembers::TypeWord orientation = enumWord(ScrollView::orientationEnum());
        const uint64_t ensure = enumWord(ScrollView::ensureVisibleEnum()).word;
        const NativeMembers::TypeWord adjustment = enumWord(ScrollView::insetAdjustmentEnum());
        const uint64_t position = enumWord(ScrollView::positionEnum()).word;
        const uint64_t idType = NativeMembers::typeWordOf(Ruda::ValueType::Id);
        const uint64_t vec2 = NativeMembers::typeWordOf(Ruda::ValueType::Vec2);
        auto add = [m](const char* name, const PropertyData& data) { m->addProperty(KString(name), data); };
        NativeMembers::Members<ScrollView> members(m);
        members.cell("scrollable", &ScrollView::m_scrollable_);
        members.cell("bounces", &ScrollView::m_bounces);
        members.cell("alwaysBounceX", &ScrollView::m_alwaysBounceX);
        members.cell("alwaysBounceY", &ScrollView::m_alwaysBounceY);
        members.cell("fastDeceleration", &ScrollView::m_fastDeceleration);
        members.cell("orientation", &ScrollView::m_orientation, orientation);
        members.cell("directionalLock", &ScrollView::m_directionalLock);
        members.cell("paged", &ScrollView::m_paged);
        members.cell("scrollsToTop", &ScrollView::m_scrollsToTop);
        members.cell("contentInsetAdjustmentStyle", &ScrollView::m_contentInsetAdjustmentStyle, adjustment);
        // The index is the place in the member array, so the order left, right, top, bottom has to
        // match barInsets().
        const char* const contentInsets[4] = {
            "contentInsetLeft", "contentInsetRight", "contentInsetTop", "contentInsetBottom"};
        for (size_t i = 0; i < 4; ++i)
            members.element(contentInsets[i], &ScrollView::m_contentInsets, i);
        const char* const indicatorInsets[4] = {
            "indicatorInsetLeft", "indicatorInsetRight", "indicatorInsetTop", "indicatorInsetBottom"};
        for (size_t i = 0; i < 4; ++i)
            members.element(indicatorInsets[i], &ScrollView::m_indicatorInsets, i);
        // contentRect() reads these as x, y, width and height by the same indices.
        const char* const content[4] = {"contentX", "contentY", "contentWidth", "contentHeight"};
        for (size_t i = 0; i < 4; ++i)
            members.element(content[i], &ScrollView::m_content, i);
        members.cell("offsetX", &ScrollView::m_offsetX);
        members.cell("offsetY", &ScrollView::m_offsetY);
        members.cell("$childOffsetY", &ScrollView::m_childOffsetY);
        members.cell("$snapbackStyle", &ScrollView::m_snapbackStyle, snapback);
        members.cell("indicatorStyle", &ScrollView::m_indicatorStyle, indicator);
        members.cell("$scrollingStyle", &ScrollView::m_scrollingStyle, scrolling);
        members.cell("tracking", &ScrollView::m_tracking);
        members.cell("dragging", &ScrollView::m_dragging);
        members.cell("decelerating", &ScrollView::m_decelerating);
        members.cell("androidOverScrollTint", &ScrollView::m_androidOverScrollTint);
        GestureLanguage::addEvent(m, "scrollEvent", NativeMembers::offsetIn(&ScrollView::m_scrollEvent),
            {{"e", NativeMembers::typeWordOf(Ruda::ValueType::ScrollEvent)}});
        // A handler that returns a Vec2; adjustTarget() supplies the place for that answer.
        GestureLanguage::addHandler(m, "scrollToDelegate", NativeMembers::offsetIn(&ScrollView::m_scrollToDelegate),
            vec2, {{"e", NativeMembers::typeWordOf(Ruda::ValueType::ScrollToEvent)}});

        // The tables are built once and shared by the scroll and the jump form of a method.
        static const void* offsetOptions = makeOptions<2>({{2, "clampToBounds", BoolType}, {0, "id", idType}});
        static const void* itemOptions = makeOptions<2>({{1, "position", position}, {0, "id", idType}});
        static const void* ensureOptions = makeOptions<1>({{0, "moveTo", ensure}});
        const uint64_t item = itemTypeCode();
        add("scrollToTop", methodRecord(NativeMethod<&callScrollToTop>::dispatcherId(), 0, 0, {}));
        add("scrollToBottom", methodRecord(NativeMethod<&callScrollToBottom>::dispatcherId(), 0, 0, {}));
        add("scrollToOffset",
            methodRecord(NativeMethod<&callToOffset<true>>::dispatcherId(), 0, 2,
                {{"offsetX", FloatType}, {"offsetY", FloatType}}, PropertyData::Method, offsetOptions));
        add("scrollToItem",
            methodRecord(NativeMethod<&callToItem<true>>::dispatcherId(), 0, 1, {{"item", item}}, PropertyData::Method,
                itemOptions));
        add("jumpToTop", methodRecord(NativeMethod<&callJumpToTop>::dispatcherId(), 0, 0, {}));
        add("jumpToBottom", methodRecord(NativeMethod<&callJumpToBottom>::dispatcherId(), 0, 0, {}));
        add("jumpToOffset",
            methodRecord(NativeMethod<&callToOffset<false>>::dispatcherId(), 0, 2,
                {{"offsetX", FloatType}, {"offsetY", FloatType}}, PropertyData::Method, offsetOptions));
        add("jumpToItem",
            methodRecord(NativeMethod<&callToItem<false>>::dispatcherId(), 0, 1, {{"item", item}}, PropertyData::Method,
                itemOptions));
        // Three records share one name and differ in their parameters: an item, a point or a
        // rectangle.
        add("ensureVisible",
            methodRecord(NativeMethod<&callEnsureVisibleItem>::dispatcherId(), 0, 1, {{"item", item}},
                PropertyData::Method, ensureOptions));
        add("ensureVisible",
            methodRecord(NativeMethod<&callEnsureVisiblePoint>::dispatcherId(), 0, 2,
                {{"x", FloatType}, {"y", FloatType}}, PropertyData::Method, ensureOptions));
        add("ensureVisible",
            methodRecord(NativeMethod<&callEnsureVisibleRect>::dispatcherId(), 0, 4,
                {{"x", FloatType}, {"y", FloatType}, {"width", FloatType}, {"height", FloatType}}, PropertyData::Method,
                ensureOptions));
        add("stopScrolling", methodRecord(NativeMethod<&callStopScrolling>::dispatcherId(), 0, 0, {}));
        add("$up", methodRecord(NativeMethod<&callUp>::dispatcherId(), 0, 1, {{"pageStep", BoolType}}));
        add("$down", methodRecord(NativeMethod<&callDown>::dispatcherId(), 0, 1, {{"pageStep", BoolType}}));
    }
};

MetaObject* ScrollView::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ScrollView::staticMetaObject()
{
    return rowMetaObject<ScrollView>(&ScrollViewMembers::build);
}

// The numbers here have to agree with the constants the code compares against.
// ScrollViewScrollable::indicatorStyle() also relies on 4 being the highest style, so a new one
// needs a change there too.
KIVO_VIEW_ENUM_TYPE(ScrollView, indicatorStyleEnum, "ScrollView.IndicatorStyle", {"None", 0}, {"Default", 1},
    {"White", 2}, {"Black", 3}, {"$ThinDesktop", 4})
KIVO_VIEW_ENUM_TYPE(
    ScrollView, snapbackStyleEnum, "ScrollView.$SnapbackStyle", {"Default", 0}, {"Animated", 1}, {"Instant", 2})
KIVO_VIEW_ENUM_TYPE(
    ScrollView, scrollingStyleEnum, "ScrollView.$ScrollingStyle", {"Default", 0}, {"Apple", 1}, {"Material", 2})
KIVO_VIEW_ENUM_TYPE(ScrollView, orientationEnum, "ScrollView.Orientation", {"Horizontal", 1}, {"Vertical", 2},
    {"HorizontalAndVertical", 3})
KIVO_VIEW_ENUM_TYPE(ScrollView, ensureVisibleEnum, "ScrollView.EnsureVisiblePosition", {"Edge", 0}, {"Center", 1})
KIVO_VIEW_ENUM_TYPE(ScrollView, insetAdjustmentEnum, "ScrollView.ContentInsetAdjustmentStyle", {"Never", 0},
    {"Always", 1}, {"OrientationAxes", 2})
KIVO_VIEW_ENUM_TYPE(ScrollView, positionEnum, "ScrollView.Position", {"Start", 0}, {"Center", 1}, {"End", 2})
