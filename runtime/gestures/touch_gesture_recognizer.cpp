/*
 * Feeds the first point of a touch sequence to its element as samples and reports the end of the
 * sequence exactly once.
 */
#include "runtime/gestures/touch_gesture_recognizer.h"

#include "runtime/gestures/touch_gesture.h"
#include "runtime/input/touch_event.h"

TouchGestureRecognizer::TouchGestureRecognizer(Item* item, TouchGesture* element)
    : GestureRecognizer(item, element), m_element(element)
{
}

void TouchGestureRecognizer::touchEvent(TouchEvent& event)
{
    m_eventsDelivered = true;
    const TouchEvent::Point p = event.point(0);
    TouchGesture::Sample sample{event.type, event.time, p.position, p.previousPosition, p.startPosition};
    if (event.isPress()) {
        // Later fingers are not this gesture's.
        for (int i = event.pointCount() - 1; i >= 1; --i)
            event.ignorePoint(i);
        if (event.isBegin() && m_element)
            m_element->pressed(sample);
    } else if (event.isMove()) {
        if (m_element)
            m_element->moved(sample);
    } else if (event.isEnd()) {
        if (m_element)
            m_element->released(sample);
        setState(Failed);
    }
}

void TouchGestureRecognizer::stateChanged(int newState, int)
{
    // Ignores changes once detached or replaced in the element.
    if (!m_element || m_element->recognizer() != this)
        return;
    // finished() drops the element's reference, which may be the last one.
    GestureRecognizerRef hold(this);
    TouchGesture* element = m_element;
    if (newState == Cancelled && m_eventsDelivered)
        element->canceled();
    if (!isFinalState(newState))
        return;
    // Cleared first, so a nested state change stops at the guard above.
    m_element = nullptr;
    element->finished(m_eventsDelivered);
}
