#include "runtime/gestures/long_press_gesture.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/long_press_gesture_recognizer.h"
#include "runtime/items/builtin_component_types.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/handles/handle_batch.h"

struct LongPressGestureMembers {
    static void build(MetaObject* m)
    {
        using namespace GestureLanguage;
        using T = LongPressGesture;
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        addCell(m, "tapsRequired", NativeMembers::offsetIn(&T::m_tapsRequired),
            decltype(T::m_tapsRequired)::dispatcherId(), ItemLanguage::IntType);
        addCell(m, "touchesRequired", NativeMembers::offsetIn(&T::m_touchesRequired),
            decltype(T::m_touchesRequired)::dispatcherId(), ItemLanguage::IntType);
        addCell(m, "minimumPressDuration", NativeMembers::offsetIn(&T::m_minimumPressDuration),
            decltype(T::m_minimumPressDuration)::dispatcherId(), ItemLanguage::IntType);
        addCell(m, "isPressed", NativeMembers::offsetIn(&T::m_isPressed), decltype(T::m_isPressed)::dispatcherId(),
            ItemLanguage::BoolType, ReadOnly);
        addEvent(m, "longPressed", NativeMembers::offsetIn(&T::m_longPressed), {});
        addCell(m, "isLongPressed", NativeMembers::offsetIn(&T::m_isLongPressed),
            decltype(T::m_isLongPressed)::dispatcherId(), ItemLanguage::BoolType, ReadOnly);
        addCell(m, "touchX", NativeMembers::offsetIn(&T::m_touchX), decltype(T::m_touchX)::dispatcherId(),
            ItemLanguage::FloatType, ReadOnly);
        addCell(m, "touchY", NativeMembers::offsetIn(&T::m_touchY), decltype(T::m_touchY)::dispatcherId(),
            ItemLanguage::FloatType, ReadOnly);
    }
};

MetaObject* LongPressGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* LongPressGesture::staticMetaObject()
{
    return BuiltinComponentTypes::metaObject<LongPressGesture>(
        [](MetaObject* m) { LongPressGestureMembers::build(m); });
}

GestureRecognizerRef LongPressGesture::touchGesture()
{
    if (m_recognizer)
        return m_recognizer;
    Item* host = item();
    if (!host || !enabled())
        return {};
    ensureCleanup();
    auto* r = new LongPressGestureRecognizer(host, this);
    m_recognizer = GestureRecognizerRef::adopt(r);
    r->setTapsRequired(tapsRequired());
    r->setTouchesRequired(touchesRequired());
    r->setMinimumPressDuration(minimumPressDuration());
    r->onBegan = [this] {
        m_isLongPressed.write(this, true);
        GestureLanguage::emit(this, m_longPressed);
    };
    r->onFailed = [this] {
        HandleBatch batch;
        HandleBatch::setAndNotify(&batch, this, m_isLongPressed.view(), false, 0);
        HandleBatch::setAndNotify(&batch, this, m_touchX.view(), 0.0f, 0);
        HandleBatch::setAndNotify(&batch, this, m_touchY.view(), 0.0f, 0);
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
