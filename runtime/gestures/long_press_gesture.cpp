/*
 * Connects a long-press element to its recognizer. touchGesture copies the settings into a new
 * recognizer and installs callbacks that write the element's state cells and emit "longPressed".
 * The element keeps that recognizer across touch sequences until it ends, fails or is cancelled,
 * and only then can the next call build another.
 */
#include "runtime/gestures/long_press_gesture.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/long_press_gesture_recognizer.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_batch.h"

struct LongPressGestureMembers {
    static void build(MetaObject* m)
    {
        using namespace GestureLanguage;
        using T = LongPressGesture;
        // For the cells that follow the recognizer: the language can only read them, while the
        // callbacks write the C++ members directly.
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        NativeMembers::Members<T> members(m);
        members.cell("tapsRequired", &T::m_tapsRequired, MemberFlag::ValueProperty);
        members.cell("touchesRequired", &T::m_touchesRequired, MemberFlag::ValueProperty);
        members.cell("minimumPressDuration", &T::m_minimumPressDuration, MemberFlag::ValueProperty);
        members.cell("isPressed", &T::m_isPressed, ReadOnly);
        addEvent(m, "longPressed", NativeMembers::offsetIn(&T::m_longPressed), {});
        members.cell("isLongPressed", &T::m_isLongPressed, ReadOnly);
        members.cell("touchX", &T::m_touchX, ReadOnly);
        members.cell("touchY", &T::m_touchY, ReadOnly);
    }
};

MetaObject* LongPressGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* LongPressGesture::staticMetaObject()
{
    return rowMetaObject<LongPressGesture>([](MetaObject* m) { LongPressGestureMembers::build(m); });
}

GestureRecognizerRef LongPressGesture::touchGesture()
{
    // An unfinished recognizer is offered again, because the taps before a hold arrive as separate
    // touches and it is the one counting them. "enabled" is not looked at in this case.
    if (m_recognizer)
        return m_recognizer;
    Item* host = item();
    if (!host || !enabled())
        return {};
    ensureCleanup();
    auto* r = new LongPressGestureRecognizer(host, this);
    m_recognizer = GestureRecognizerRef::adopt(r);
    // The settings are copied once, so a later change takes effect with the next recognizer.
    r->setTapsRequired(tapsRequired());
    r->setTouchesRequired(touchesRequired());
    r->setMinimumPressDuration(minimumPressDuration());
    r->onBegan = [this] {
        m_isLongPressed.write(this, true);
        GestureLanguage::emit(this, m_longPressed);
    };
    r->onFailed = [this] {
        HandleBatch batch;
        // "isPressed" is missing here because stateChanged calls onChanged first, with no touches
        // down. That order also matters for the position: onChanged writes the last point, then
        // this resets it to 0.
        HandleBatch::setAndNotify(&batch, this, m_isLongPressed.view(), false, 0);
        HandleBatch::setAndNotify(&batch, this, m_touchX.view(), 0.0f, 0);
        HandleBatch::setAndNotify(&batch, this, m_touchY.view(), 0.0f, 0);
        // Empties the member before the notifications go out, so a handler that leads to
        // touchGesture gets a new recognizer, while the local keeps this one referenced until they
        // are sent.
        GestureRecognizerRef keep = std::move(m_recognizer);
        batch.send();
    };
    // An end does what a failure does (the failure callback is still set).
    r->onEnded = [r] {
        if (r->onFailed)
            r->onFailed();
    };
    r->onChanged = [this, r] {
        HandleBatch batch;
        HandleBatch::setAndNotify(&batch, this, m_isPressed.view(), r->touchesDown() != 0, 0);
        HandleBatch::setAndNotify(&batch, this, m_touchX.view(), r->point().x, 0);
        HandleBatch::setAndNotify(&batch, this, m_touchY.view(), r->point().y, 0);
        batch.send();
    };
    return m_recognizer;
}

void LongPressGesture::destroyCallback()
{
    m_recognizer = GestureRecognizerRef();
    Gesture::destroyCallback();
}
