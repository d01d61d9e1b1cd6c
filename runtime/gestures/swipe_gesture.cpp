/*
 * Publishes the swipe element's settings and event through its meta object and builds a recognizer
 * for each touch sequence. Direction and touch count are copied into the recognizer when it is
 * built, so a change made during a stroke applies from the next one. Recognition comes back
 * through onRecognized, which emits "swiped".
 */
#include "runtime/gestures/swipe_gesture.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/swipe_gesture_recognizer.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/enum_type.h"
#include "vm/object/type_registry.h"

struct SwipeGestureMembers {
    static void build(MetaObject* m)
    {
        using namespace GestureLanguage;
        using T = SwipeGesture;
        m->addEnum(SwipeGesture::directionEnum());
        NativeMembers::Members<T> members(m);
        members.cell("direction", &T::m_direction, NativeMembers::enumType(SwipeGesture::directionEnum()),
            MemberFlag::ValueProperty);
        members.cell("touchesRequired", &T::m_touchesRequired, MemberFlag::ValueProperty);
        addEvent(m, "swiped", NativeMembers::offsetIn(&T::m_swiped), {});
    }
};

MetaObject* SwipeGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* SwipeGesture::staticMetaObject()
{
    return rowMetaObject<SwipeGesture>(&SwipeGestureMembers::build);
}

EnumType* SwipeGesture::directionEnum()
{
    // Built once, on first use; the address of the static key gives the enum its identity in the
    // registry.
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("Gesture.Swipe.Direction"));
        e->addValue(KString::fromLiteral("Left"), SwipeGestureRecognizer::Left, 0);
        e->addValue(KString::fromLiteral("Right"), SwipeGestureRecognizer::Right, 0);
        e->addValue(KString::fromLiteral("Up"), SwipeGestureRecognizer::Up, 0);
        e->addValue(KString::fromLiteral("Down"), SwipeGestureRecognizer::Down, 0);
        return e;
    }();
    return type;
}

GestureRecognizerRef SwipeGesture::touchGesture()
{
    Item* host = item();
    // An empty reference means that the element takes no part in this sequence.
    if (!host || !enabled())
        return {};
    auto* r = new SwipeGestureRecognizer(host, this);
    // The reference takes ownership before the setup below, so r stays valid until it is returned.
    GestureRecognizerRef ref = GestureRecognizerRef::adopt(r);
    r->setTouchesRequired(touchesRequired());
    r->setDirection(direction());
    // The bare this relies on the recognizer running its callbacks only while its owner item is
    // set.
    r->onRecognized = [this] { GestureLanguage::emit(this, m_swiped); };
    return ref;
}
