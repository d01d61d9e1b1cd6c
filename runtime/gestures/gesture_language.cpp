/*
 * Fills in the type names found under "Gesture" and "Interaction" and builds the long press of the
 * attached form. Both name lists are added while the owning meta-object is being built: the
 * builder in gesture.cpp calls addNestedTypes, and Interaction adds its own inline. The attached
 * long press is requested by Gesture::Attached::touchGestures, and its callback leads back to that
 * object's event.
 */
#include "runtime/gestures/gesture_language.h"

#include "runtime/gestures/button_interaction.h"
#include "runtime/gestures/drag_interaction.h"
#include "runtime/gestures/gesture.h"
#include "runtime/gestures/interaction.h"
#include "runtime/gestures/long_press_gesture.h"
#include "runtime/gestures/long_press_gesture_recognizer.h"
#include "runtime/gestures/multi_touch_gesture.h"
#include "runtime/gestures/pan_gesture.h"
#include "runtime/gestures/pinch_gesture.h"
#include "runtime/gestures/swipe_gesture.h"
#include "runtime/gestures/tap_gesture.h"
#include "runtime/gestures/touch_gesture.h"
#include "runtime/gestures/wheel_gesture.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/type_registry.h"

#include <cstring>

namespace GestureLanguage {

void addNestedTypes(MetaObject* gesture)
{
    // The language name is free to differ from the class: "Rotate" is RotationGesture and
    // "SingleTouch" is TouchGesture.
    gesture->addNestedName({KString::fromLiteral("Tap"), 8, TapGesture::staticMetaObject()});
    gesture->addNestedName({KString::fromLiteral("Pan"), 8, PanGesture::staticMetaObject()});
    gesture->addNestedName({KString::fromLiteral("Pinch"), 8, PinchGesture::staticMetaObject()});
    gesture->addNestedName({KString::fromLiteral("Rotate"), 8, RotationGesture::staticMetaObject()});
    gesture->addNestedName({KString::fromLiteral("Swipe"), 8, SwipeGesture::staticMetaObject()});
    gesture->addNestedName({KString::fromLiteral("$Wheel"), 8, WheelGesture::staticMetaObject()});
    // This entry and "$Blocker" name item extensions that do not derive from Gesture, so
    // Gesture::from gives null for them.
    gesture->addNestedName({KString::fromLiteral("$Panel"), 8, Gesture::Panel::staticMetaObject()});
    gesture->addNestedName({KString::fromLiteral("EdgePan"), 8, EdgePanGesture::staticMetaObject()});
    gesture->addNestedName({KString::fromLiteral("$Blocker"), 8, Gesture::Blocker::staticMetaObject()});
    gesture->addNestedName({KString::fromLiteral("SingleTouch"), 8, TouchGesture::staticMetaObject()});
    gesture->addNestedName({KString::fromLiteral("MultiTouch"), 8, MultiTouchGesture::staticMetaObject()});
    gesture->addNestedName({KString::fromLiteral("LongPress"), 8, LongPressGesture::staticMetaObject()});
}

void appendAttachedLongPress(Object* attached, Item* item, std::vector<GestureRecognizerRef>& out)
{
    // The cast is unchecked, so the caller must pass a Gesture::Attached.
    auto* owner = static_cast<Gesture::Attached*>(attached);
    // No element stands behind this recognizer, so its own defaults apply: no taps first, one
    // touch, 500 ms.
    auto* r = new LongPressGestureRecognizer(item);
    out.push_back(GestureRecognizerRef::adopt(r));
    // Only the beginning is connected, so the event fires once per hold; the recognizer skips
    // callbacks that are not set.
    r->onBegan = [owner, r] { owner->emitLongPressed(r->point()); };
}

} // namespace GestureLanguage

MetaObject* Interaction::staticMetaObject()
{
    return rowMetaObject<Interaction>([](MetaObject* m) {
        m->addNestedName({KString::fromLiteral("Drag"), 8, DragInteraction::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("Button"), 8, ButtonInteraction::staticMetaObject()});
    });
}
