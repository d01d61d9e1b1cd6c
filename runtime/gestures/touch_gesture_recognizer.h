#pragma once

#include "runtime/input/gesture_recognizer.h"

class TouchGesture;

// Follows the first touch of a sequence for a single-touch element and
// fails at its release; it recognizes nothing itself: the element's
// "beginGesture" claims the touch.
class TouchGestureRecognizer : public GestureRecognizer {
public:
    TouchGestureRecognizer(Item* item, TouchGesture* element);

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;

    TouchGesture* element() const { return m_element; }
    void detach() { m_element = nullptr; }
    bool eventsDelivered() const { return m_eventsDelivered; }

private:
    bool m_eventsDelivered = false;
    TouchGesture* m_element;
};
