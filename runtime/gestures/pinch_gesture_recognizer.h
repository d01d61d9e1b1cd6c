#pragma once

#include "runtime/input/gesture_recognizer.h"

#include <cstdint>
#include <functional>

// Two fingers whose distance changes: begins once the distance has moved by
// the start distance since the pair was first seen, then reports the ratio
// of each move's distance to the previous one. A third finger is dropped.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    enum Flag : int32_t {
        tracking = 0x1, // the pair was seen and its distance recorded
        pinching = 0x2, // the start threshold was crossed
    };

    explicit PinchGestureRecognizer(Item* item);
    PinchGestureRecognizer(Item* item, Gesture* owner);

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;

    double scale() const { return m_scale; }
    _Vector2<float> centroid() const { return m_centroid; }
    int32_t pinchFlags() const { return m_pinchFlags; }

    // Run only while the owner item lives: the owner's cleanup cancels the
    // recognizer first and then drops the item, after which none is called.
    std::function<void()> onBegan;
    std::function<void(double)> onPinch;
    std::function<void()> onEnded;

private:
    bool callable() const { return ownerItem() != nullptr; }

    double m_scale = 1;
    _Vector2<float> m_centroid;
    double m_initialDistance = 0;
    int32_t m_pinchFlags = 0;
};

// Two fingers whose connecting line turns: begins once the angle has moved by
// pi/32 since the pair was first seen, then reports each move's change of
// angle in radians, wrapped into (-pi, pi] so that a turn across the leftward
// horizontal reads as the small turn it is.
class RotationGestureRecognizer : public GestureRecognizer {
public:
    enum Flag : int32_t {
        tracking = 0x1,
        rotating = 0x2,
    };
    static constexpr double StartAngle = 3.141592653589793 / 32;

    explicit RotationGestureRecognizer(Item* item);
    RotationGestureRecognizer(Item* item, Gesture* owner);

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;

    double rotation() const { return m_rotation; }
    _Vector2<float> centroid() const { return m_centroid; }

    // A difference of two angles wrapped into (-pi, pi].
    static double wrapAngle(double delta);

    std::function<void()> onBegan;
    std::function<void(double)> onRotate;
    std::function<void()> onEnded;

private:
    bool callable() const { return ownerItem() != nullptr; }

    double m_rotation = 0;
    _Vector2<float> m_centroid;
    double m_initialAngle = 0;
    int32_t m_rotationFlags = 0;
};
