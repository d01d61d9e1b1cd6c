/*
 * Turns one touch sequence into the element's script events and its pressed and position
 * properties. touchGesture() hands out a recognizer bound to the item; that recognizer calls back
 * with each sample and finally with finished(), which drops it so that the next sequence gets a
 * fresh one. The program's beginGesture and failGesture act on that same recognizer and do nothing
 * while there is none.
 */
#include "runtime/gestures/touch_gesture.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/touch_gesture_recognizer.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/types/touch_gesture_event.h"

#include <memory>

namespace {

constexpr uint64_t TouchEventType = NativeMembers::typeWordOf(Ruda::ValueType::SingleTouchEvent);

void callBegin(TouchGesture* self, Ruda::VM::JSContext*)
{
    self->beginGesture();
}

void callFail(TouchGesture* self, Ruda::VM::JSContext*)
{
    self->failGesture();
}

} // namespace

// Needs to be a friend of TouchGesture, because it takes the addresses of private cells and event
// words.
struct TouchGestureMembers {
    static void build(MetaObject* m)
    {
        using namespace GestureLanguage;
        using T = TouchGesture;
        // This mask adds ValueProperty to the flag of the same name, so the three cells are
        // registered with both.
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        NativeMembers::Members<T> members(m);
        members.cell("isPressed", &T::m_isPressed, ReadOnly);
        addEvent(m, "pressed", NativeMembers::offsetIn(&T::m_pressed), {{"e", TouchEventType}});
        addEvent(m, "moved", NativeMembers::offsetIn(&T::m_moved), {{"e", TouchEventType}});
        addEvent(m, "released", NativeMembers::offsetIn(&T::m_released), {{"e", TouchEventType}});
        addEvent(m, "canceled", NativeMembers::offsetIn(&T::m_canceled), {});
        addEvent(m, "finished", NativeMembers::offsetIn(&T::m_finished), {});
        members.cell("touchX", &T::m_touchX, ReadOnly);
        members.cell("touchY", &T::m_touchY, ReadOnly);
        m->addProperty(KString::fromLiteral("beginGesture"),
            methodRecord(NativeMethod<&callBegin>::dispatcherId(), 0, 0, {}, MetaObject::PropertyData::Method));
        m->addProperty(KString::fromLiteral("failGesture"),
            methodRecord(NativeMethod<&callFail>::dispatcherId(), 0, 0, {}, MetaObject::PropertyData::Method));
    }
};

MetaObject* TouchGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* TouchGesture::staticMetaObject()
{
    return rowMetaObject<TouchGesture>(&TouchGestureMembers::build);
}

GestureRecognizerRef TouchGesture::touchGesture()
{
    // A live recognizer is returned before enabled() is tested, so disabling the element during a
    // sequence does not replace it or hide it.
    if (m_recognizer)
        return m_recognizer;
    Item* host = item();
    if (!host || !enabled())
        return {};
    ensureCleanup();
    // The recognizer keeps a plain pointer back to this element, which destroyCallback must clear.
    m_recognizer = GestureRecognizerRef::adopt(new TouchGestureRecognizer(host, this));
    return m_recognizer;
}

void TouchGesture::beginGesture()
{
    if (m_recognizer && m_recognizer->state() != GestureRecognizer::Began)
        m_recognizer->setState(GestureRecognizer::Began);
}

void TouchGesture::failGesture()
{
    // A recognizer already in a final state keeps its outcome; a late call changes nothing.
    if (m_recognizer && !m_recognizer->isFinal())
        m_recognizer->setState(GestureRecognizer::Failed);
}

void TouchGesture::send(uint64_t event, const Sample& sample)
{
    // Checked first so that an event nobody handles costs no record allocation.
    if (!GestureLanguage::hasHandlers(event))
        return;
    auto record = std::make_shared<Ruda::VM::TouchGestureEvent::Record>();
    record->phase = sample.phase;
    record->timestamp = sample.timestamp;
    record->point = sample.point;
    record->previousPoint = sample.previousPoint;
    record->pressPoint = sample.pressPoint;
    Ruda::VM::TouchGestureEvent value{std::move(record)};
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    // The argument word holds the address of the local value, so value, argument and call must all
    // stay alive until notify returns.
    uint64_t argument = reinterpret_cast<uintptr_t>(&value);
    call.context = context();
    call.self = this;
    call.arguments = &argument;
    call.argumentCount = 1;
    HandleState::notify(event, context(), this, &call, nullptr, false);
}

void TouchGesture::pressed(const Sample& sample)
{
    // The properties are stored before the event; their notifications go
    // out after it.
    HandleBatch batch;
    HandleBatch::setAndNotify(&batch, this, m_isPressed.view(), true, 0);
    HandleBatch::setAndNotify(&batch, this, m_touchX.view(), sample.point.x, 0);
    HandleBatch::setAndNotify(&batch, this, m_touchY.view(), sample.point.y, 0);
    send(m_pressed, sample);
}

void TouchGesture::moved(const Sample& sample)
{
    HandleBatch batch;
    HandleBatch::setAndNotify(&batch, this, m_touchX.view(), sample.point.x, 0);
    HandleBatch::setAndNotify(&batch, this, m_touchY.view(), sample.point.y, 0);
    send(m_moved, sample);
}

void TouchGesture::released(const Sample& sample)
{
    // Leaves isPressed and the position alone: a "released" handler still reads isPressed as true,
    // and finished() resets it afterwards.
    send(m_released, sample);
}

void TouchGesture::canceled()
{
    GestureLanguage::emit(this, m_canceled);
}

void TouchGesture::finished(bool eventsDelivered)
{
    // A recognizer that ended without seeing a touch event produces no "finished", though the
    // reset below still runs. The event goes out ahead of the reset, so its handlers can still
    // read the last position.
    if (eventsDelivered)
        GestureLanguage::emit(this, m_finished);
    HandleBatch batch;
    HandleBatch::setAndNotify(&batch, this, m_isPressed.view(), false, 0);
    HandleBatch::setAndNotify(&batch, this, m_touchX.view(), 0.0f, 0);
    HandleBatch::setAndNotify(&batch, this, m_touchY.view(), 0.0f, 0);
    // Locals are destroyed in reverse order, so this reference goes before the batch does; the
    // element has already let go of the recognizer when the batch ends.
    GestureRecognizerRef keep = std::move(m_recognizer);
}

void TouchGesture::destroyCallback()
{
    // Others may hold references to the recognizer, so dropping ours need not destroy it.
    // Detaching first stops it from calling into a dead element.
    if (m_recognizer)
        static_cast<TouchGestureRecognizer*>(m_recognizer.get())->detach();
    m_recognizer = GestureRecognizerRef();
    Gesture::destroyCallback();
}
