/*
 * Gives a program the touch events on an item and lets it steer the recognizer itself. The meta
 * object binds names to two event cells and to two methods that forward to beginGesture and
 * failGesture. touchGesture creates a recognizer on demand and hands out the same one until that
 * recognizer reaches a final state and calls dropRecognizer. In between, its events come in
 * through sendTouchEvent, which wraps each one in a payload for the handlers.
 */
#include "runtime/gestures/multi_touch_gesture.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/multi_touch_gesture_recognizer.h"
#include "runtime/input/touch_event.h"
#include "runtime/items/item.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/types/multi_touch_gesture_event.h"

#include <memory>

namespace {

constexpr uint64_t EventType = NativeMembers::typeWordOf(Ruda::ValueType::MultiTouchEvent);

void callBegin(MultiTouchGesture* self, Ruda::VM::JSContext*)
{
    self->beginGesture();
}

void callFail(MultiTouchGesture* self, Ruda::VM::JSContext*)
{
    self->failGesture();
}

// live is the pointer sendTouchEvent stores in the payload, so the cast back to TouchEvent matches
// what went in.
void ignoreLivePoint(void* live, int32_t index)
{
    static_cast<TouchEvent*>(live)->ignorePoint(index);
}

} // namespace

struct MultiTouchGestureMembers {
    static void build(MetaObject* m)
    {
        using namespace GestureLanguage;
        using T = MultiTouchGesture;
        addEvent(m, "touchEvent", NativeMembers::offsetIn(&T::m_touchEvent), {{"e", EventType}});
        addEvent(m, "canceled", NativeMembers::offsetIn(&T::m_canceled), {});
        m->addProperty(KString::fromLiteral("beginGesture"),
            methodRecord(NativeMethod<&callBegin>::dispatcherId(), 0, 0, {}, MetaObject::PropertyData::Method));
        m->addProperty(KString::fromLiteral("failGesture"),
            methodRecord(NativeMethod<&callFail>::dispatcherId(), 0, 0, {}, MetaObject::PropertyData::Method));
    }
};

MetaObject* MultiTouchGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* MultiTouchGesture::staticMetaObject()
{
    return rowMetaObject<MultiTouchGesture>([](MetaObject* m) { MultiTouchGestureMembers::build(m); });
}

GestureRecognizerRef MultiTouchGesture::touchGesture()
{
    // The recognizer in use is returned before enabled() is read, so turning the element off does
    // not swap it in the middle of a gesture.
    if (m_recognizer)
        return m_recognizer;
    Item* host = item();
    if (!host || !enabled())
        return {};
    ensureCleanup();
    // adopt takes over the reference that new created; the copy returned below is a second one.
    m_recognizer = GestureRecognizerRef::adopt(new MultiTouchGestureRecognizer(host, this));
    return m_recognizer;
}

void MultiTouchGesture::beginGesture()
{
    // Without a recognizer this does nothing, and a repeated call while the state is already Began
    // does not set it again.
    if (m_recognizer && m_recognizer->state() != GestureRecognizer::Began)
        m_recognizer->setState(GestureRecognizer::Began);
}

void MultiTouchGesture::failGesture()
{
    // A recognizer that has already reached a final state keeps it.
    if (m_recognizer && !m_recognizer->isFinal())
        m_recognizer->setState(GestureRecognizer::Failed);
}

void MultiTouchGesture::sendTouchEvent(TouchEvent& event)
{
    if (!GestureLanguage::hasHandlers(m_touchEvent))
        return;
    // The event's fields are copied up front, so a value the program keeps
    // reads after the handlers what it read in them.
    auto payload = std::make_shared<Ruda::VM::MultiTouchPayload>();
    payload->phase = event.type;
    payload->timestamp = event.time;
    payload->centroid = event.centroid();
    const int n = event.pointCount();
    payload->points.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const TouchEvent::Point p = event.point(i);
        payload->points.push_back({OpaqueId(p.uid), p.phase, p.position, p.previousPosition, p.startPosition});
    }
    // ignorePoint has to act on the event being delivered, not on the copy, so the payload borrows
    // it while the handlers run.
    payload->live = &event;
    payload->ignorePoint = &ignoreLivePoint;
    Ruda::VM::MultiTouchGestureEvent value{payload};
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    uint64_t argument = reinterpret_cast<uintptr_t>(&value);
    call.context = context();
    call.self = this;
    call.arguments = &argument;
    call.argumentCount = 1;
    HandleState::notify(m_touchEvent, context(), this, &call, nullptr, false);
    // A program may keep the payload alive through its shared pointer, but the event belongs to
    // the caller. Clearing both pointers ends that access, while the copied fields stay readable.
    payload->live = nullptr;
    payload->ignorePoint = nullptr;
    // The array and its flag are reset together, so the flag does not stand for an array that is
    // gone.
    payload->pointsArray = Ruda::VM::ArrayVoid();
    payload->pointsBuilt = false;
}

void MultiTouchGesture::canceled()
{
    GestureLanguage::emit(this, m_canceled);
}

void MultiTouchGesture::dropRecognizer()
{
    // The reference moves into a local and is released when the scope closes, not by an assignment
    // to the member.
    GestureRecognizerRef keep = std::move(m_recognizer);
}

void MultiTouchGesture::destroyCallback()
{
    // Others may still hold the recognizer after this. detach clears its plain pointer to this
    // element, which would otherwise dangle.
    if (m_recognizer)
        static_cast<MultiTouchGestureRecognizer*>(m_recognizer.get())->detach();
    m_recognizer = GestureRecognizerRef();
    Gesture::destroyCallback();
}
