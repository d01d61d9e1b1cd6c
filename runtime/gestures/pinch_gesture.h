#pragma once

#include "runtime/gestures/gesture.h"

#include <cstdint>

// "Gesture.Pinch": a fresh pinch recognizer for every touch sequence while
// enabled; "started", "pinched(deltaScale)" and "ended", with "isPinching",
// "scale" (0 until the first pinch, 1 after each) and "centroid" following.
class PinchGesture : public Gesture {
public:
    PinchGesture() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    GestureRecognizerRef touchGesture() override;

    bool isPinching() { return m_isPinching.read(this); }
    _Vector2<float> centroid() { return m_centroid.read(this); }
    float scale() { return m_scale.read(this); }

private:
    friend struct PinchGestureMembers;
    KHandle<bool, HandleConfig<>> m_isPinching;
    KHandle<_Vector2<float>, HandleConfig<>> m_centroid;
    KHandle<float, HandleConfig<>> m_scale;
    uint64_t m_started = 0; // event cells: their dependents words
    uint64_t m_pinched = 0;
    uint64_t m_ended = 0;
};

// "Gesture.Rotate": the same for the turn of two fingers, in degrees:
// "started", "rotated(delta)" and "ended", with "isRotating", "rotation" and
// "centroid" following.
class RotationGesture : public Gesture {
public:
    RotationGesture() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    GestureRecognizerRef touchGesture() override;

    bool isRotating() { return m_isRotating.read(this); }
    _Vector2<float> centroid() { return m_centroid.read(this); }
    float rotation() { return m_rotation.read(this); }

private:
    friend struct PinchGestureMembers;
    KHandle<bool, HandleConfig<>> m_isRotating;
    KHandle<_Vector2<float>, HandleConfig<>> m_centroid;
    KHandle<float, HandleConfig<>> m_rotation;
    uint64_t m_started = 0;
    uint64_t m_rotated = 0;
    uint64_t m_ended = 0;
};
