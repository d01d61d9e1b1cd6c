/*
 * Connects pinch and rotation recognizers to the cells and events a program sees. Unlike a pan,
 * each touchGesture call on an enabled element with an item builds a new recognizer, and the
 * element keeps no reference to it. The recognizer's callbacks drive everything else: the
 * beginning sets the active flag, each step updates the value and centroid cells before its event,
 * and the end sends its event before the cells go back to idle.
 */
#include "runtime/gestures/pinch_gesture.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/pinch_gesture_recognizer.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_batch.h"

namespace {

// Recognizers report angles in radians, programs get degrees: a delta of 0.01 becomes about 0.573.
constexpr double RadiansToDegrees = 180 / 3.141592653589793;

} // namespace

struct PinchGestureMembers {
    // Shared by both builders: these cells are written by the recognizer callbacks and can only be
    // read by the program.
    static constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;

    static void buildPinch(MetaObject* m)
    {
        using namespace GestureLanguage;
        using T = PinchGesture;
        NativeMembers::Members<T> members(m);
        members.cell("isPinching", &T::m_isPinching, ReadOnly);
        members.cell("centroid", &T::m_centroid, ReadOnly);
        members.cell("scale", &T::m_scale, ReadOnly);
        addEvent(m, "started", NativeMembers::offsetIn(&T::m_started), {});
        addEvent(m, "pinched", NativeMembers::offsetIn(&T::m_pinched), {{"deltaScale", ItemLanguage::FloatType}});
        addEvent(m, "ended", NativeMembers::offsetIn(&T::m_ended), {});
    }
    static void buildRotation(MetaObject* m)
    {
        using namespace GestureLanguage;
        using T = RotationGesture;
        NativeMembers::Members<T> members(m);
        members.cell("isRotating", &T::m_isRotating, ReadOnly);
        members.cell("centroid", &T::m_centroid, ReadOnly);
        members.cell("rotation", &T::m_rotation, ReadOnly);
        addEvent(m, "started", NativeMembers::offsetIn(&T::m_started), {});
        addEvent(m, "rotated", NativeMembers::offsetIn(&T::m_rotated), {{"delta", ItemLanguage::FloatType}});
        addEvent(m, "ended", NativeMembers::offsetIn(&T::m_ended), {});
    }
};

// --- Gesture.Pinch ---

MetaObject* PinchGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* PinchGesture::staticMetaObject()
{
    return rowMetaObject<PinchGesture>(&PinchGestureMembers::buildPinch);
}

GestureRecognizerRef PinchGesture::touchGesture()
{
    Item* host = item();
    // An empty reference means that this element takes no part in the touch sequence.
    if (!host || !enabled())
        return {};
    auto* r = new PinchGestureRecognizer(host, this);
    r->onBegan = [this] {
        // Written before the event, so "started" handlers already read isPinching as true.
        m_isPinching.write(this, true);
        GestureLanguage::emit(this, m_started);
    };
    // r is a plain pointer, which is enough because the callback is a member of r; a counted
    // reference would form a cycle.
    r->onPinch = [this, r](double ratio) {
        {
            // The inner scope ends the batch before the event is sent, so "pinched" handlers run
            // after both cells have changed. The scale cell takes the recognizer's scale(), while
            // the event carries the ratio given to this callback.
            HandleBatch batch;
            HandleBatch::setAndNotify(&batch, this, m_scale.view(), float(r->scale()), 0);
            HandleBatch::setAndNotify(&batch, this, m_centroid.view(), r->centroid(), 0);
        }
        // Going through float rounds the number to the precision of the declared float argument:
        // 1.1 arrives as about 1.1000000238.
        GestureLanguage::emitNumber(this, m_pinched, double(float(ratio)));
    };
    r->onEnded = [this] {
        // Handlers of "ended" run before the reset and can still read the last scale and centroid.
        GestureLanguage::emit(this, m_ended);
        HandleBatch batch;
        // The idle scale is 1, not 0, because a scale is a factor and 1 leaves sizes unchanged.
        HandleBatch::setAndNotify(&batch, this, m_scale.view(), 1.0f, 0);
        HandleBatch::setAndNotify(&batch, this, m_isPinching.view(), false, 0);
        HandleBatch::setAndNotify(&batch, this, m_centroid.view(), _Vector2<float>(), 0);
    };
    return GestureRecognizerRef::adopt(r);
}

// --- Gesture.Rotate ---

MetaObject* RotationGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* RotationGesture::staticMetaObject()
{
    return rowMetaObject<RotationGesture>([](MetaObject* m) { PinchGestureMembers::buildRotation(m); });
}

GestureRecognizerRef RotationGesture::touchGesture()
{
    Item* host = item();
    if (!host || !enabled())
        return {};
    auto* r = new RotationGestureRecognizer(host, this);
    r->onBegan = [this] {
        m_isRotating.write(this, true);
        GestureLanguage::emit(this, m_started);
    };
    r->onRotate = [this, r](double delta) {
        {
            HandleBatch batch;
            // The cell gets the recognizer's rotation() in degrees, so a quarter turn of about
            // 1.5708 radians reads as 90. The event below carries only the delta of this step.
            HandleBatch::setAndNotify(
                &batch, this, m_rotation.view(), float(r->rotation() * 180 / 3.141592653589793), 0);
            HandleBatch::setAndNotify(&batch, this, m_centroid.view(), r->centroid(), 0);
        }
        GestureLanguage::emitNumber(this, m_rotated, double(float(delta * RadiansToDegrees)));
    };
    r->onEnded = [this] {
        // As with a pinch, the event comes first so that its handlers see the final angle; then
        // the angle returns to 0, which means no turn.
        GestureLanguage::emit(this, m_ended);
        HandleBatch batch;
        HandleBatch::setAndNotify(&batch, this, m_rotation.view(), 0.0f, 0);
        HandleBatch::setAndNotify(&batch, this, m_isRotating.view(), false, 0);
        HandleBatch::setAndNotify(&batch, this, m_centroid.view(), _Vector2<float>(), 0);
    };
    // The caller receives the reference made by new. this is captured without a count, so the
    // callbacks rely on the element being alive whenever they run.
    return GestureRecognizerRef::adopt(r);
}
