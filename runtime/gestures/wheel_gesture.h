#pragma once

#include "runtime/gestures/gesture.h"

struct WheelEvent;
class WheelGestureRecognizer;

// "Gesture.$Wheel": hands every wheel and trackpad scroll event over its
// item to "scrolled"; the program claims the sequence with "beginGesture"
// or gives it up with "failGesture". One recognizer serves sequence after
// sequence until it finishes.
class WheelGesture : public Gesture {
public:
    WheelGesture() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    GestureRecognizerRef wheelGesture() override;
    void destroyCallback() override;

    void beginGesture();
    void failGesture();
    GestureRecognizer* recognizer() const { return m_recognizer.get(); }

    // Called by the recognizer.
    void sendScrolled(const WheelEvent& event, _Vector2<float> point);
    void dropRecognizer(WheelGestureRecognizer* recognizer);

private:
    friend struct WheelGestureMembers;
    uint64_t m_scrolled = 0; // event cell: its dependents word
    GestureRecognizerRef m_recognizer;
};
