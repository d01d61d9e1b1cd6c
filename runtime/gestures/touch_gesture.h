#pragma once

#include "runtime/gestures/gesture.h"

#include <cstdint>

// "Gesture.SingleTouch": hands the stream of one touch to the program
// ("pressed", "moved", "released", then "finished"; "canceled" when a
// competitor claims it) and lets it claim the touch with "beginGesture" or
// give it up with "failGesture".
class TouchGesture : public Gesture {
public:
    // One touch event as the element reports it (item coordinates).
    struct Sample {
        int32_t phase;
        double timestamp;
        _Vector2<float> point;
        _Vector2<float> previousPoint;
        _Vector2<float> pressPoint;
    };

    TouchGesture() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    GestureRecognizerRef touchGesture() override;
    void destroyCallback() override;

    void beginGesture();
    void failGesture();
    GestureRecognizer* recognizer() const { return m_recognizer.get(); }
    bool isPressed() { return m_isPressed.read(this); }

    // Called by the recognizer.
    void pressed(const Sample& sample);
    void moved(const Sample& sample);
    void released(const Sample& sample);
    void canceled();
    // The recognizer finished: "finished" when it saw events, then the
    // properties go back and the element drops it.
    void finished(bool eventsDelivered);

private:
    friend struct TouchGestureMembers;
    void send(uint64_t event, const Sample& sample);

    KHandle<bool, HandleConfig<>> m_isPressed;
    KHandle<float, HandleConfig<>> m_touchX;
    KHandle<float, HandleConfig<>> m_touchY;
    uint64_t m_pressed = 0; // event cells: their dependents words
    uint64_t m_moved = 0;
    uint64_t m_released = 0;
    uint64_t m_canceled = 0;
    uint64_t m_finished = 0;
    GestureRecognizerRef m_recognizer;
};
