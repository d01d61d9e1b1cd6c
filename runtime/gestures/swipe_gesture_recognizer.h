#pragma once

#include "runtime/input/gesture_recognizer.h"

#include <cstdint>
#include <functional>
#include <vector>

// A quick straight stroke of a number of touches in one direction:
// recognized once every touch travelled 40 points that way within 0.5 s of
// the press; failed by any movement against the direction, by straying 40
// points sideways, by a lift or by the time limit.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    enum Direction : int32_t {
        Left = 0,
        Right = 1,
        Up = 2,
        Down = 3
    };
    static constexpr float Distance = 40;
    static constexpr double LongestStrokeSeconds = 0.5;

    explicit SwipeGestureRecognizer(Item* item);
    SwipeGestureRecognizer(Item* item, Gesture* owner);

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;

    int32_t touchesRequired() const { return m_touchesRequired; }
    void setTouchesRequired(int32_t n) { m_touchesRequired = n; }
    int32_t direction() const { return m_direction; }
    void setDirection(int32_t d) { m_direction = d; }

    std::function<void()> onRecognized;
    std::function<void()> onFailed;

private:
    void call(const std::function<void()>& f);

    double m_pressTimestamp = 0;
    int32_t m_touchesRequired = 1;
    int32_t m_direction = Right;
    std::vector<_Vector2<float>> m_startPositions;
};
