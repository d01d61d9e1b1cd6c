/*
 * Publishes the tap element and supplies the recognizer for its taps. One recognizer spans all
 * taps of a sequence: touchGesture hands out m_recognizer until onRecognized or onFailed moves it
 * out. A finished plain tap recognizer is then parked in m_spare, from where a later sequence can
 * take it again; button recognizers are not kept. Touch changes flow back through onChanged into
 * "isPressed" and "isTouched".
 */
#include "runtime/gestures/tap_gesture.h"

#include "runtime/gestures/button_tap_gesture_recognizer.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/tap_gesture_recognizer.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_batch.h"
#include "vm/object/enum_type.h"
#include "vm/object/type_registry.h"

struct TapGestureMembers {
    static void build(MetaObject* m)
    {
        using namespace GestureLanguage;
        using T = TapGesture;
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        m->addEnum(TapGesture::tapStyleEnum());
        NativeMembers::Members<T> members(m);
        members.cell(
            "tapStyle", &T::m_tapStyle, NativeMembers::enumType(TapGesture::tapStyleEnum()), MemberFlag::ValueProperty);
        members.cell("tapsRequired", &T::m_tapsRequired, MemberFlag::ValueProperty);
        members.cell("touchesRequired", &T::m_touchesRequired, MemberFlag::ValueProperty);
        members.cell("isPressed", &T::m_isPressed, ReadOnly);
        members.cell("isTouched", &T::m_isTouched, ReadOnly);
        addEvent(m, "tapped", NativeMembers::offsetIn(&T::m_tapped), {{"point", ItemLanguage::Vec2Type}});
    }
};

TapGesture::TapGesture() = default;

MetaObject* TapGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* TapGesture::staticMetaObject()
{
    return rowMetaObject<TapGesture>(&TapGestureMembers::build);
}

EnumType* TapGesture::tapStyleEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("Gesture.Tap.TapStyle"));
        e->addValue(KString::fromLiteral("Default"), Default, 0);
        e->addValue(KString::fromLiteral("Button"), Button, 0);
        e->addValue(KString::fromLiteral("$Immediate"), Immediate, EnumType::Hidden);
        return e;
    }();
    return type;
}

void TapGesture::setPressed(bool pressed, bool touched)
{
    // Both values are stored, pressedChanged reads them, then both
    // notifications go out together.
    HandleBatch batch;
    HandleBatch::setAndNotify(&batch, this, m_isPressed.view(), pressed, 0);
    HandleBatch::setAndNotify(&batch, this, m_isTouched.view(), touched, 0);
    pressedChanged();
    batch.send();
}

GestureRecognizerRef TapGesture::touchGesture()
{
    // The second press of a double tap has to reach the recognizer that counted the first. It is
    // returned before the enabled check, and settings changed meanwhile do not reach it.
    if (m_recognizer)
        return m_recognizer;
    Item* host = item();
    if (!host || !enabled())
        return {};
    ensureCleanup();
    const int32_t style = tapStyle();
    // Any value other than Default and Immediate takes the button path, including one the enum
    // does not list.
    if (style != Default && style != Immediate) {
        auto* r = new ButtonTapGestureRecognizer(host, this);
        m_recognizer = GestureRecognizerRef::adopt(r);
        r->setTapsRequired(tapsRequired());
        r->setTouchesRequired(touchesRequired());
        r->onRecognized = [this, r] {
            // The point is read first. Moving the reference into keep then empties m_recognizer
            // before the handlers run, so a new sequence can start, while r stays alive until this
            // callback returns.
            const _Vector2<float> point = r->tapPoint();
            GestureRecognizerRef keep = std::move(m_recognizer);
            GestureLanguage::emitPoint(this, m_tapped, point);
        };
        r->onFailed = [this] { GestureRecognizerRef keep = std::move(m_recognizer); };
        r->onChanged = [this, r] {
            // The two values can differ: with two touches required, both down but one outside,
            // "isPressed" is true and "isTouched" false.
            setPressed(r->touchesDown() == r->touchesRequired(), r->touchesInside() == r->touchesRequired());
        };
        return m_recognizer;
    }
    // The last finished recognizer serves again once nothing else holds it
    // (the same as a new one: reset, configured and connected again).
    TapGestureRecognizer* r = nullptr;
    if (m_spare && m_spare->reusable(host)) {
        r = static_cast<TapGestureRecognizer*>(m_spare.get());
        // This clears settings and callbacks, which is why the whole setup below runs for a reused
        // recognizer as well as for a new one.
        r->reuse(host);
        r->setKept(false);
        // The move empties m_spare, so a recognizer does not sit in both members at once.
        m_recognizer = std::move(m_spare);
    } else {
        r = new TapGestureRecognizer(host, this);
        m_recognizer = GestureRecognizerRef::adopt(r);
    }
    r->setImmediate(style == Immediate);
    r->setTapsRequired(tapsRequired());
    r->setTouchesRequired(touchesRequired());
    r->onRecognized = [this, r] {
        const _Vector2<float> point = r->tapPoint();
        GestureRecognizerRef keep = std::move(m_recognizer);
        // This moves the reference from keep into m_spare, which then keeps r alive while the
        // handlers run.
        keepSpare(keep, r);
        GestureLanguage::emitPoint(this, m_tapped, point);
    };
    r->onFailed = [this, r] {
        GestureRecognizerRef keep = std::move(m_recognizer);
        keepSpare(keep, r);
    };
    r->onChanged = [this, r] {
        // A recognizer this element no longer holds reports "not pressed", whatever its own touch
        // count says.
        const bool down = m_recognizer.get() == r && r->touchesDown() != 0;
        setPressed(down, down);
    };
    return m_recognizer;
}

void TapGesture::keepSpare(GestureRecognizerRef& finished, GestureRecognizer* r)
{
    // Only the recognizer this element holds, finished.
    if (finished.get() != r)
        return;
    // The kept mark goes with being in m_spare: set here for the new spare, and cleared when a
    // spare is replaced, taken for use or dropped at destruction.
    if (m_spare)
        m_spare->setKept(false);
    r->setKept(true);
    m_spare = std::move(finished);
}

void TapGesture::destroyCallback()
{
    // Both references go before the base class cleans up, and the spare loses its kept mark before
    // it is released.
    m_recognizer = GestureRecognizerRef();
    if (m_spare) {
        m_spare->setKept(false);
        m_spare = GestureRecognizerRef();
    }
    Gesture::destroyCallback();
}
