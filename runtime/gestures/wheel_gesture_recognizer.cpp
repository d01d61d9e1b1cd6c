/*
 * Passes wheel events on to the element and lets go of it when a final state is reached.
 */
#include "runtime/gestures/wheel_gesture_recognizer.h"

#include "runtime/gestures/wheel_gesture.h"
#include "runtime/input/wheel_event.h"

WheelGestureRecognizer::WheelGestureRecognizer(Item* item, WheelGesture* element)
    : GestureRecognizer(item, element), m_element(element)
{
}

void WheelGestureRecognizer::wheelEvent(const WheelEvent& event, _Vector2<float> point)
{
    if (m_element && ownerItem())
        m_element->sendScrolled(event, point);
}

void WheelGestureRecognizer::stateChanged(int newState, int)
{
    if (!isFinalState(newState) || !m_element)
        return;
    WheelGesture* element = m_element;
    // Cleared before the call, so nothing that runs inside dropRecognizer can reach the element
    // through here.
    m_element = nullptr;
    element->dropRecognizer(this);
}
