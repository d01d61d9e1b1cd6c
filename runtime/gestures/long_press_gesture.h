/*
 * Holds the settings and the visible state of a long press as cells. The settings are read when
 * touchGesture builds a recognizer, and that recognizer's callbacks write the state.
 */
#pragma once

#include "runtime/gestures/gesture.h"

#include <cstdint>

// "Gesture.LongPress": builds a long-press recognizer for a new touch
// sequence while enabled and keeps it until it finishes; "isLongPressed",
// "touchX" and "touchY" follow it.
class LongPressGesture : public Gesture {
public:
    LongPressGesture() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    GestureRecognizerRef touchGesture() override;
    void destroyCallback() override;

    int32_t tapsRequired() { return m_tapsRequired.read(this); }
    int32_t touchesRequired() { return m_touchesRequired.read(this); }
    int32_t minimumPressDuration() { return m_minimumPressDuration.read(this); }
    bool isPressed() { return m_isPressed.read(this); }
    bool isLongPressed() { return m_isLongPressed.read(this); }
    float touchX() { return m_touchX.read(this); }
    float touchY() { return m_touchY.read(this); }

private:
    friend struct LongPressGestureMembers;
    // The default of "touchesRequired". With 0, a single finger would already be too many (1 > 0)
    // and fail the press.
    void oneRead(void*, int32_t* out, uint32_t) { *out = 1; }
    // The same 500 ms as the recognizer's own initial value, which the attached form uses; change
    // both to keep the two forms alike.
    void durationRead(void*, int32_t* out, uint32_t) { *out = 500; }

    KHandle<int32_t, HandleConfig<>> m_tapsRequired;
    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &LongPressGesture::oneRead>> m_touchesRequired;
    KHandle<int32_t, HandleConfig<0, &NullHandleCallback, &LongPressGesture::durationRead>> m_minimumPressDuration;
    KHandle<bool, HandleConfig<>> m_isPressed;
    uint64_t m_longPressed = 0; // event cell: its dependents word
    KHandle<bool, HandleConfig<>> m_isLongPressed;
    KHandle<float, HandleConfig<>> m_touchX;
    KHandle<float, HandleConfig<>> m_touchY;
    // Set while a recognizer is unfinished, empty otherwise.
    GestureRecognizerRef m_recognizer;
};
