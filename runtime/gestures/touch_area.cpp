/*
 * Mirrors the touches on an item into properties and events, and lets them drag, scale and rotate
 * a target item. touchGestures adds a TouchAreaGesture, which forwards its events to handleTouch.
 * That updates the cells in batches, emits the matching event, and calls decideTap on the last
 * release and dragStep on moves. What has to last between events, such as the current recognizer,
 * the drag remainder and the time of the last tap, lives in TouchAreaPrivate, which is created on
 * the first touch and freed in destroyCallback.
 */
#include "runtime/gestures/touch_area.h"

#include "core/log/kdebug.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/input/input.h"
#include "runtime/input/touch_event.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/enum_type.h"
#include "vm/object/type_registry.h"

#include <cmath>

namespace {

constexpr double Pi = 3.141592653589793;

void callBeginGesture(TouchArea* self, Ruda::VM::JSContext*)
{
    self->beginGesture();
}

// True for an event without points, so handleTouch checks the count before it uses the answer.
bool allInPhase(const TouchEvent& event, int phase)
{
    for (int i = 0, n = event.pointCount(); i < n; ++i) {
        if (event.point(i, false).phase != phase)
            return false;
    }
    return true;
}

// A turn wrapped into (-pi, pi], so that crossing the direction where
// atan2 jumps reads as the small turn it is.
double wrapAngle(double delta)
{
    if (!std::isfinite(delta))
        return delta;
    // fmod leaves less than one full turn either way, so a single correction is enough: a turn of
    // 350 degrees comes out as -10.
    delta = std::fmod(delta, 2 * Pi);
    if (delta <= -Pi)
        delta += 2 * Pi;
    else if (delta > Pi)
        delta -= 2 * Pi;
    return delta;
}

} // namespace

struct TouchAreaMembers {
    static void build(MetaObject* m)
    {
        using namespace GestureLanguage;
        using T = TouchArea;
        NativeMembers::Members<T> members(m);
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        constexpr uint32_t ObjectCell = MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::ObjectValue;
        const uint64_t itemType = ItemLanguage::itemTypeCode();
        m->addEnum(TouchArea::dragModeEnum());
        members.cell("isMouse", &T::m_isMouse, ReadOnly);
        members.cell("isPressed", &T::m_isPressed, ReadOnly);
        members.cell("isTouched", &T::m_isTouched, ReadOnly);
        members.cell("touchX", &T::m_touchX, ReadOnly);
        members.cell("touchY", &T::m_touchY, ReadOnly);
        members.cell("pressX", &T::m_pressX, ReadOnly);
        members.cell("pressY", &T::m_pressY, ReadOnly);
        members.cell("deltaX", &T::m_deltaX, ReadOnly);
        members.cell("deltaY", &T::m_deltaY, ReadOnly);
        addEvent(m, "pressed", NativeMembers::offsetIn(&T::m_pressed), {});
        addEvent(m, "released", NativeMembers::offsetIn(&T::m_released), {});
        addEvent(m, "moved", NativeMembers::offsetIn(&T::m_moved), {});
        addEvent(m, "tapped", NativeMembers::offsetIn(&T::m_tapped), {});
        addEvent(m, "doubleTapped", NativeMembers::offsetIn(&T::m_doubleTapped), {});
        addEvent(m, "dragBegin", NativeMembers::offsetIn(&T::m_dragBegin), {});
        members.cell("dragTarget", &T::m_dragTarget, NativeMembers::TypeWord{itemType}, ObjectCell);
        members.cell(
            "dragMode", &T::m_dragMode, NativeMembers::enumType(TouchArea::dragModeEnum()), MemberFlag::ValueProperty);
        members.cell("dragMinX", &T::m_dragMinX, MemberFlag::ValueProperty);
        members.cell("dragMaxX", &T::m_dragMaxX, MemberFlag::ValueProperty);
        members.cell("dragMinY", &T::m_dragMinY, MemberFlag::ValueProperty);
        members.cell("dragMaxY", &T::m_dragMaxY, MemberFlag::ValueProperty);
        members.cell("dragMinScale", &T::m_dragMinScale, MemberFlag::ValueProperty);
        members.cell("dragMaxScale", &T::m_dragMaxScale, MemberFlag::ValueProperty);
        members.cell("mask", &T::m_mask, NativeMembers::TypeWord{itemType}, ObjectCell);
        // A method record rather than a cell: calling it from script ends up in
        // TouchArea::beginGesture.
        m->addProperty(KString::fromLiteral("beginGesture"),
            methodRecord(NativeMethod<&callBeginGesture>::dispatcherId(), 0, 0, {}, MetaObject::PropertyData::Method));
    }
};

// --- TouchArea ---

TouchArea::TouchArea()
{
    flags |= AcceptsTouch;
}

MetaObject* TouchArea::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* TouchArea::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("TouchArea"));
        TouchAreaMembers::build(m);
        return m;
    }();
    return meta;
}

EnumType* TouchArea::dragModeEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        // The values are flags: dragStep tests each as a bit of the mode, so Pinch and Rotate can
        // be set together.
        EnumType* e = TypeRegistry::createFlagEnum(&key, KString::fromLiteral("TouchArea.DragMode"));
        e->addValue(KString::fromLiteral("PixelAlign"), PixelAlign);
        e->addValue(KString::fromLiteral("Pinch"), Pinch);
        e->addValue(KString::fromLiteral("Rotate"), Rotate);
        return e;
    }();
    return type;
}

void TouchArea::registerType()
{
    // The static makes repeated calls register the type once.
    static const bool registered = [] {
        ComponentTypeRegistry::instance()->add(
            makeComponentType<TouchArea>(KString::fromLiteral("TouchArea")), nullptr);
        return true;
    }();
    (void)registered;
}

std::vector<GestureRecognizerRef> TouchArea::touchGestures()
{
    std::vector<GestureRecognizerRef> out = Item::touchGestures();
    out.push_back(GestureRecognizerRef::adopt(new TouchAreaGesture(this)));
    return out;
}

void TouchArea::destroyCallback()
{
    delete m_private;
    // Recognizers can outlast this call and test the pointer before they use it.
    m_private = nullptr;
    Item::destroyCallback();
}

TouchAreaPrivate* TouchArea::ensurePrivate()
{
    if (!m_private) {
        m_private = new TouchAreaPrivate;
        // Registered together with the allocation because destroyCallback is what frees it; an
        // area that was not touched needs neither.
        registerDestroyCallback();
    }
    return m_private;
}

void TouchArea::beginGesture()
{
    // Without a running touch sequence there is no current gesture, and the call does nothing.
    if (m_private && m_private->currentGesture)
        m_private->currentGesture->setState(GestureRecognizer::Began);
}

Item* TouchArea::dragTarget()
{
    return static_cast<Item*>(Object::castTo(m_dragTarget.read(this), Item::staticMetaObject()));
}

// Stores the cell's value in out and tells whether it counts as a limit, which it does once it was
// assigned or bound. A dragMaxX left alone therefore does not pin the target at its default value.
bool TouchArea::limit(KHandle<float, HandleConfig<>>& cell, Object* owner, float* out)
{
    *out = cell.read(owner);
    const CellView view = cell.view();
    return (view.state && (*view.state & HandleState::Assigned)) || view.hasBinding();
}

void TouchArea::handleTouch(TouchAreaGesture* gesture, TouchEvent& event)
{
    // Handlers emitted below may drop the last other reference to this area.
    GC::Root<Item> hold(this);
    TouchAreaPrivate* d = ensurePrivate();
    // Set before any event goes out, so that a handler calling beginGesture reaches this
    // recognizer.
    d->currentGesture = gesture;
    const int n = event.pointCount();
    if (n < 1)
        return;
    const bool allPressed = allInPhase(event, TouchEvent::PointPressed);
    if (event.isPress()) {
        for (int i = n - 1; i >= 2; --i) {
            // A third touch is dropped but still rules out a tap.
            d->moved = true;
            event.ignorePoint(i);
        }
        // All points being new marks the start of a sequence, so nothing left from the previous
        // drag may carry over.
        if (allPressed) {
            d->dragRemainder = _Vector2<float>();
            d->dragBegan = false;
        }
        const bool leading = event.point(0, false).phase == TouchEvent::PointPressed ||
            (n > 1 && event.point(1, false).phase == TouchEvent::PointPressed);
        // The new touch is a third or later one, which changes nothing for the first two.
        if (!allPressed && !leading)
            return;
    }
    uint8_t count = 0;
    for (int i = 0; i < std::min(n, 2); ++i) {
        if (event.point(i, false).phase != TouchEvent::PointReleased)
            ++count;
    }
    // Tells dragStep whether two fingers are really down; a lifted one can still be among the
    // points.
    d->touchCount = count;
    if (n != 1)
        d->moved = true;
    const TouchEvent::Point p0 = event.point(0);
    if (event.isPress()) {
        // A second finger joining later does not emit "pressed" again.
        if (!allPressed)
            return;
        {
            HandleBatch batch;
            HandleBatch::setAndNotify(&batch, this, m_pressX.view(), p0.position.x, 0);
            HandleBatch::setAndNotify(&batch, this, m_pressY.view(), p0.position.y, 0);
            HandleBatch::setAndNotify(&batch, this, m_touchX.view(), p0.position.x, 0);
            HandleBatch::setAndNotify(&batch, this, m_touchY.view(), p0.position.y, 0);
            HandleBatch::setAndNotify(&batch, this, m_deltaX.view(), 0.0f, 0);
            HandleBatch::setAndNotify(&batch, this, m_deltaY.view(), 0.0f, 0);
            // The one place that clears the flag, at the press that starts a sequence; elsewhere
            // it is only raised.
            d->moved = n != 1;
            HandleBatch::setAndNotify(&batch, this, m_isMouse.view(), event.source == InputRouter::MouseSource, 0);
            HandleBatch::setAndNotify(&batch, this, m_isPressed.view(), true, 0);
            HandleBatch::setAndNotify(&batch, this, m_isTouched.view(), true, 0);
        }
        GestureLanguage::emit(this, m_pressed);
        return;
    }
    if (event.isRelease()) {
        HandleBatch batch;
        HandleBatch::setAndNotify(&batch, this, m_touchX.view(), p0.position.x, 0);
        HandleBatch::setAndNotify(&batch, this, m_touchY.view(), p0.position.y, 0);
        // While another finger stays down, only the touch position is updated, and "isPressed"
        // remains true.
        if (!allInPhase(event, TouchEvent::PointReleased))
            return;
        HandleBatch::setAndNotify(&batch, this, m_isMouse.view(), false, 0);
        HandleBatch::setAndNotify(&batch, this, m_isPressed.view(), false, 0);
        HandleBatch::setAndNotify(&batch, this, m_isTouched.view(), false, 0);
        // The batch stays in scope until the end of this branch, so it is sent here for the cells
        // to be announced before the handlers below run.
        batch.send();
        if (!d->moved)
            decideTap();
        GestureLanguage::emit(this, m_released);
        return;
    }
    {
        HandleBatch batch;
        HandleBatch::setAndNotify(&batch, this, m_pressX.view(), p0.startPosition.x, 0);
        HandleBatch::setAndNotify(&batch, this, m_pressY.view(), p0.startPosition.y, 0);
        HandleBatch::setAndNotify(&batch, this, m_touchX.view(), p0.position.x, 0);
        HandleBatch::setAndNotify(&batch, this, m_touchY.view(), p0.position.y, 0);
        // The delta is the step since the previous event, not since the press: x going 10, 14, 20
        // gives 4 and then 6.
        HandleBatch::setAndNotify(&batch, this, m_deltaX.view(), p0.position.x - p0.previousPosition.x, 0);
        HandleBatch::setAndNotify(&batch, this, m_deltaY.view(), p0.position.y - p0.previousPosition.y, 0);
        const float w = width(), h = height();
        const _Vector2<float> p = p0.position;
        // The squared distance from the touch to the item's rectangle, 0 inside it. For an item of
        // 100 by 50, a touch at (103, 54) gives 9 + 16 = 25 and still counts as touching if the
        // squared tolerance is at least 25.
        float d2 = 0;
        if (p.x > w)
            d2 += (p.x - w) * (p.x - w);
        else if (p.x < 0)
            d2 += p.x * p.x;
        if (p.y > h)
            d2 += (p.y - h) * (p.y - h);
        else if (p.y < 0)
            d2 += p.y * p.y;
        HandleBatch::setAndNotify(&batch, this, m_isTouched.view(), d2 <= event.hitToleranceSquared(), 0);
        // Measured without conversion to item coordinates, so an item that moves along with the
        // finger does not hide the movement. Once beyond the slop, returning to the start does not
        // make it a tap again.
        const TouchEvent::Point raw = event.point(0, false);
        if (std::fabs(raw.position.x - raw.startPosition.x) > TapSlop ||
            std::fabs(raw.position.y - raw.startPosition.y) > TapSlop)
            d->moved = true;
    }
    GestureLanguage::emit(this, m_moved);
    dragStep(event);
}

// The first tap is emitted at once, without waiting for a second. With an interval of 400, taps at
// 1000, 1300 and 1500 give "tapped", "doubleTapped" and "tapped", because the double tap resets
// the time to 0. If "doubleTapped" has no handlers, each one is a "tapped".
void TouchArea::decideTap()
{
    TouchAreaPrivate* d = m_private;
    const uint64_t now = Input::hostClock();
    const uint64_t interval = uint64_t(Input::doubleClickInterval());
    if (d->lastTapTime != 0 && GestureLanguage::hasHandlers(m_doubleTapped) && now - d->lastTapTime <= interval) {
        d->lastTapTime = 0;
        GestureLanguage::emit(this, m_doubleTapped);
    } else {
        d->lastTapTime = now;
        GestureLanguage::emit(this, m_tapped);
    }
}

// Moves the target by the step of the touches' centre since the previous event, and scales and
// turns it by the change of the line between two touches. It adds to the target's current values,
// so changes made to them from elsewhere during the drag are kept.
void TouchArea::dragStep(TouchEvent& event)
{
    // Setting the target's values and emitting "dragBegin" can run handlers, so the target and its
    // container are held throughout.
    GC::Root<Item> target(dragTarget());
    TouchAreaPrivate* d = m_private;
    if (!target || !d)
        return;
    GC::Root<Item> container(target->container());
    if (!container)
        return;
    const TouchEvent::Point q0 = event.point(0, false);
    _Vector2<float> c = q0.position, c0 = q0.previousPosition;
    // With one finger the spans stay 0, which keeps the span check below from scaling or rotating.
    float r = 0, r0 = 0;
    double a = 0, a0 = 0;
    if (d->touchCount >= 2 && event.pointCount() >= 2) {
        const TouchEvent::Point q1 = event.point(1, false);
        c = _Vector2<float>((q0.position.x + q1.position.x) * 0.5f, (q0.position.y + q1.position.y) * 0.5f);
        c0 = _Vector2<float>((q0.previousPosition.x + q1.previousPosition.x) * 0.5f,
            (q0.previousPosition.y + q1.previousPosition.y) * 0.5f);
        const float dx = q0.position.x - q1.position.x, dy = q0.position.y - q1.position.y;
        const float dx0 = q0.previousPosition.x - q1.previousPosition.x;
        const float dy0 = q0.previousPosition.y - q1.previousPosition.y;
        r = std::sqrt(dx * dx + dy * dy);
        r0 = std::sqrt(dx0 * dx0 + dy0 * dy0);
        a = std::atan2(double(dy), double(dx));
        a0 = std::atan2(double(dy0), double(dx0));
    }
    // A container that cannot be inverted (scale 0) has no coordinates to
    // drag in: the step is skipped rather than writing NaN positions.
    bool invertible = false;
    const Matrix4 inverse = container->globalTransform().inverted(&invertible);
    if (!invertible)
        return;
    // The target's x and y are in its container's coordinates. In a container shown at twice its
    // size, a finger step of 10 moves the target by 5.
    const _Vector2<float> l = inverse.map(c), l0 = inverse.map(c0);
    if (!std::isfinite(l.x) || !std::isfinite(l.y) || !std::isfinite(l0.x) || !std::isfinite(l0.y))
        return;
    const int32_t mode = dragMode();
    float limitValue = 0;
    // Fingers almost on top of each other give wild ratios and angles; the check also keeps r0
    // from being a zero divisor.
    if (r > MinimumSpan && r0 > MinimumSpan) {
        if (mode & Pinch) {
            // A scale of 1.5 with the span going from 100 to 120 gives 1.8, which a dragMaxScale
            // of 1.6 cuts to 1.6. The maximum is applied last and wins if the two limits
            // contradict each other.
            float s = r * target->scale() / r0;
            if (limit(m_dragMinScale, this, &limitValue) && limitValue > s)
                s = limitValue;
            if (limit(m_dragMaxScale, this, &limitValue) && s > limitValue)
                s = limitValue;
            target->setScale(s);
        }
        if (mode & Rotate)
            target->setRotation(float(double(target->rotation()) + wrapAngle(a - a0) / Pi * 180));
    }
    // Works out one coordinate and returns what rounding and limits held back, to be added to the
    // next step. With PixelAlign, 10 plus a step of 0.4 stays at 10 and carries 0.4; another 0.4
    // makes 10.8, placed at 11 with -0.2 carried. Without the remainder, a slow drag would not
    // move at all.
    auto place = [&](float current, float step, float remainder, KHandle<float, HandleConfig<>>& low,
                     KHandle<float, HandleConfig<>>& high, float* placed) {
        const float v = current + step + remainder;
        float out = (mode & PixelAlign) ? std::round(v) : v;
        if (limit(low, this, &limitValue) && limitValue > out)
            out = limitValue;
        if (limit(high, this, &limitValue) && limitValue < out)
            out = limitValue;
        *placed = out;
        // Beyond a limit this is the overshoot: from 98, a step of 10 against a maximum of 100
        // carries 8. Going back by 5 leaves the target at 100 with 3 carried, so it moves again
        // once the finger has made up the excess.
        return v - out;
    };
    float x = 0, y = 0;
    const float rx = place(target->x(), l.x - l0.x, d->dragRemainder.x, m_dragMinX, m_dragMaxX, &x);
    const float ry = place(target->y(), l.y - l0.y, d->dragRemainder.y, m_dragMinY, m_dragMaxY, &y);
    d->dragRemainder = _Vector2<float>(rx, ry);
    if (!d->dragBegan) {
        // Set before the event, so it goes out once per drag even if a handler leads back here.
        // Handlers still see the target's old position, as x and y are written below.
        d->dragBegan = true;
        GestureLanguage::emit(this, m_dragBegin);
    }
    // One batch for both, so that whatever depends on x and y sees the new pair.
    HandleBatch batch;
    HandleBatch::setAndNotify(&batch, target.get(), target->xCell(), x, 0);
    HandleBatch::setAndNotify(&batch, target.get(), target->yCell(), y, 0);
}

// Ends a press that was taken away: the flags drop and "released" goes out, but no tap is decided.
void TouchArea::cancelled()
{
    {
        // The inner scope ends the batch, so the cells are announced before "released".
        HandleBatch batch;
        HandleBatch::setAndNotify(&batch, this, m_isMouse.view(), false, 0);
        HandleBatch::setAndNotify(&batch, this, m_isPressed.view(), false, 0);
        HandleBatch::setAndNotify(&batch, this, m_isTouched.view(), false, 0);
    }
    GestureLanguage::emit(this, m_released);
}

// --- TouchAreaGesture ---

TouchAreaGesture::TouchAreaGesture(TouchArea* area) : GestureRecognizer(area)
{
}

TouchAreaGesture::~TouchAreaGesture()
{
    TouchArea* a = area();
    // A newer recognizer may already be the current one, and its entry must stay.
    if (a && a->m_private && a->m_private->currentGesture == this)
        a->m_private->currentGesture = nullptr;
}

TouchArea* TouchAreaGesture::area() const
{
    // The cast holds because the constructor accepts nothing but a TouchArea; the result is null
    // once the owner item is gone.
    return static_cast<TouchArea*>(ownerItem());
}

void TouchAreaGesture::touchEvent(TouchEvent& event)
{
    if (TouchArea* a = area())
        a->handleTouch(this, event);
}

void TouchAreaGesture::stateChanged(int newState, int)
{
    TouchArea* a = area();
    if (!a)
        return;
    // Handlers of "released" may drop the last other reference to this recognizer.
    GestureRecognizerRef hold(this);
    if (newState == Cancelled)
        a->cancelled();
    // Cleared after cancelled(), so its handlers still find the gesture; afterwards beginGesture
    // has nothing to act on until the next touch.
    if (isFinalState(newState) && a->m_private && a->m_private->currentGesture == this)
        a->m_private->currentGesture = nullptr;
}
