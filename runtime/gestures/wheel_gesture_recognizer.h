#pragma once

#include "runtime/input/gesture_recognizer.h"

class WheelGesture;

// Hands every wheel event over its item to its element's "scrolled"; it
// recognizes nothing itself and changes state only through the element's
// "beginGesture" and "failGesture" and through the canvas.
class WheelGestureRecognizer : public GestureRecognizer {
public:
    WheelGestureRecognizer(Item* item, WheelGesture* element);

    void stateChanged(int newState, int oldState) override;
    void wheelEvent(const WheelEvent& event, _Vector2<float> point) override;

    WheelGesture* element() const { return m_element; }
    // The element is going: no further calls into it.
    void detach() { m_element = nullptr; }

private:
    WheelGesture* m_element;
};
