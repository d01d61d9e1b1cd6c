#pragma once

#include "runtime/gestures/gesture.h"

struct TouchEvent;

// "Gesture.MultiTouch": every touch event of all fingers on its item as one
// "touchEvent" with a "Gesture.MultiTouch.Event"; the program claims the
// touches with "beginGesture", gives them up with "failGesture" and drops
// single points with the event's "ignorePoint".
class MultiTouchGesture : public Gesture {
public:
    MultiTouchGesture() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    GestureRecognizerRef touchGesture() override;
    void destroyCallback() override;

    void beginGesture();
    void failGesture();
    GestureRecognizer* recognizer() const { return m_recognizer.get(); }

    // Called by the recognizer.
    void sendTouchEvent(TouchEvent& event);
    void canceled();
    void dropRecognizer();

private:
    friend struct MultiTouchGestureMembers;
    uint64_t m_touchEvent = 0; // event cells: their dependents words
    uint64_t m_canceled = 0;
    GestureRecognizerRef m_recognizer;
};
