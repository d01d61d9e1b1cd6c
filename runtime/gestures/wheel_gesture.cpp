/*
 * Passes wheel events to the "scrolled" handlers and lets the program claim or give up the
 * sequence. wheelGesture() creates a recognizer on first use and returns the same one until
 * dropRecognizer() or destroyCallback() releases it. Unlike the single-touch element, it keeps no
 * properties, so each event carries all its data in its record.
 */
#include "runtime/gestures/wheel_gesture.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/wheel_gesture_recognizer.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/types/wheel_gesture_event.h"

#include <memory>

namespace {

constexpr uint64_t WheelEventType = NativeMembers::typeWordOf(Ruda::ValueType::WheelEvent);

void callBegin(WheelGesture* self, Ruda::VM::JSContext*)
{
    self->beginGesture();
}

void callFail(WheelGesture* self, Ruda::VM::JSContext*)
{
    self->failGesture();
}

} // namespace

// Needs to be a friend of WheelGesture to take the offset of the private event word.
struct WheelGestureMembers {
    static void build(MetaObject* m)
    {
        using namespace GestureLanguage;
        addEvent(m, "scrolled", NativeMembers::offsetIn(&WheelGesture::m_scrolled), {{"e", WheelEventType}});
        m->addProperty(KString::fromLiteral("beginGesture"),
            methodRecord(NativeMethod<&callBegin>::dispatcherId(), 0, 0, {}, MetaObject::PropertyData::Method));
        m->addProperty(KString::fromLiteral("failGesture"),
            methodRecord(NativeMethod<&callFail>::dispatcherId(), 0, 0, {}, MetaObject::PropertyData::Method));
    }
};

MetaObject* WheelGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* WheelGesture::staticMetaObject()
{
    return rowMetaObject<WheelGesture>(&WheelGestureMembers::build);
}

GestureRecognizerRef WheelGesture::wheelGesture()
{
    // The item and enabled() are tested before the stored recognizer, so a disabled element offers
    // none even when one exists. That one stays stored and is offered again after re-enabling.
    Item* host = item();
    if (!host || !enabled())
        return {};
    if (!m_recognizer) {
        ensureCleanup();
        m_recognizer = GestureRecognizerRef::adopt(new WheelGestureRecognizer(host, this));
    }
    return m_recognizer;
}

void WheelGesture::beginGesture()
{
    // Repeated calls are harmless: a recognizer that has already begun is not set to Began again.
    if (m_recognizer && m_recognizer->state() != GestureRecognizer::Began)
        m_recognizer->setState(GestureRecognizer::Began);
}

void WheelGesture::failGesture()
{
    if (m_recognizer && !m_recognizer->isFinal())
        m_recognizer->setState(GestureRecognizer::Failed);
}

void WheelGesture::sendScrolled(const WheelEvent& event, _Vector2<float> point)
{
    // Scroll events can arrive in quick succession, so the record is built only if a handler will
    // receive it.
    if (!GestureLanguage::hasHandlers(m_scrolled))
        return;
    auto record = std::make_shared<Ruda::VM::WheelGestureEvent::Record>();
    record->phase = event.phase;
    record->timestamp = event.timestamp;
    // The position comes from the caller rather than from the event, whereas the other fields are
    // read from the event itself.
    record->point = point;
    record->delta = event.delta;
    record->magnify = event.zoomFactor();
    Ruda::VM::WheelGestureEvent value{std::move(record)};
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    // The handler receives the address of a local, valid only until notify returns.
    uint64_t argument = reinterpret_cast<uintptr_t>(&value);
    call.context = context();
    call.self = this;
    call.arguments = &argument;
    call.argumentCount = 1;
    HandleState::notify(m_scrolled, context(), this, &call, nullptr, false);
}

void WheelGesture::dropRecognizer(WheelGestureRecognizer* recognizer)
{
    // Compares identity, so a late call from an earlier recognizer cannot release its successor.
    if (m_recognizer.get() == recognizer)
        m_recognizer = GestureRecognizerRef();
}

void WheelGesture::destroyCallback()
{
    // Clears the recognizer's back pointer before our reference goes, since another holder may
    // keep it alive longer than this element.
    if (m_recognizer)
        static_cast<WheelGestureRecognizer*>(m_recognizer.get())->detach();
    m_recognizer = GestureRecognizerRef();
    Gesture::destroyCallback();
}
