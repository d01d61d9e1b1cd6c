#pragma once

#include "runtime/gestures/gesture_timer.h"
#include "runtime/input/gesture_recognizer.h"

#include <cstdint>
#include <functional>

// A press of a number of touches held still for a minimum time, optionally
// after a number of taps (tap and hold). Begins when the hold is long
// enough, ends at the release; fails on movement before that, on too many
// touches, on an early release and on the tap time limits.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    static constexpr float FingerSlop = 50;
    static constexpr float MouseSlop = 20;
    static constexpr int64_t LongestTapPressMs = 1500;
    static constexpr int64_t LongestGapMs = 380;

    explicit LongPressGestureRecognizer(Item* item);
    LongPressGestureRecognizer(Item* item, Gesture* owner);

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;
    // Lets a tap of the same touches with no more taps than this one's run
    // alongside (a tap and hold survives a single tap); otherwise the base
    // answer.
    bool allowsSimultaneousWith(GestureRecognizer* other) override;

    int32_t tapsRequired() const { return m_tapsRequired; }
    void setTapsRequired(int32_t n) { m_tapsRequired = n; }
    int32_t touchesRequired() const { return m_touchesRequired; }
    void setTouchesRequired(int32_t n) { m_touchesRequired = n; }
    int32_t minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(int32_t ms) { m_minimumPressDuration = ms; }
    // The centroid of the latest event, item coordinates.
    _Vector2<float> point() const { return m_point; }
    int32_t touchesDown() const { return m_touchesDown; }
    int32_t tapsDone() const { return m_tapsDone; }

    std::function<void()> onBegan;
    std::function<void()> onMoved;
    std::function<void()> onEnded;
    std::function<void()> onFailed;
    std::function<void()> onChanged;

protected:
    ~LongPressGestureRecognizer() override;

private:
    void tick(int64_t elapsedMs);
    void call(const std::function<void()>& f);

    int32_t m_tapsRequired = 0;
    int32_t m_touchesRequired = 1;
    int32_t m_minimumPressDuration = 500;
    _Vector2<float> m_point;
    bool m_countReached = false;
    int32_t m_touchesDown = 0;
    int32_t m_tapsDone = 0;
    GestureTimer<LongPressGestureRecognizer, &LongPressGestureRecognizer::tick> m_timer;
};
