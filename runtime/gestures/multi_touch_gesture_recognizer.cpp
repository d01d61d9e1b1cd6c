/*
 * Forwards touch events to its element, fails when the touches end, and unlinks itself from the
 * element on a final state.
 */
#include "runtime/gestures/multi_touch_gesture_recognizer.h"

#include "runtime/gestures/multi_touch_gesture.h"
#include "runtime/input/touch_event.h"

MultiTouchGestureRecognizer::MultiTouchGestureRecognizer(Item* item, MultiTouchGesture* element)
    : GestureRecognizer(item, element), m_element(element)
{
}

void MultiTouchGestureRecognizer::touchEvent(TouchEvent& event)
{
    m_eventsDelivered = true;
    if (m_element)
        m_element->sendTouchEvent(event);
    if (event.isEnd())
        setState(Failed);
}

void MultiTouchGestureRecognizer::stateChanged(int newState, int)
{
    // Only the recognizer that the element currently holds may report to it.
    if (!m_element || m_element->recognizer() != this)
        return;
    // dropRecognizer may release the last other reference while this method is still running.
    GestureRecognizerRef hold(this);
    MultiTouchGesture* element = m_element;
    // A cancel is reported only if a touch event came before it.
    if (newState == Cancelled && m_eventsDelivered)
        element->canceled();
    if (isFinalState(newState)) {
        m_element = nullptr;
        element->dropRecognizer();
    }
}
