#pragma once

#include "runtime/input/gesture_recognizer.h"

class MultiTouchGesture;

// Hands every touch event of all fingers on its item to a multi-touch
// element and fails when all are released; it recognizes nothing itself.
class MultiTouchGestureRecognizer : public GestureRecognizer {
public:
    MultiTouchGestureRecognizer(Item* item, MultiTouchGesture* element);

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;

    void detach() { m_element = nullptr; }

private:
    bool m_eventsDelivered = false;
    MultiTouchGesture* m_element;
};
