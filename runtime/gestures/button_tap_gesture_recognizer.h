#pragma once

#include "runtime/gestures/gesture_timer.h"
#include "runtime/input/gesture_recognizer.h"

#include <cstdint>
#include <functional>

// The tap of a button: begins as soon as its touches are down, however they
// move; recognized when they are released inside the item's area grown by
// the margin, failed when released beyond it or after a 0.38 s gap between
// taps.
class ButtonTapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr float Margin = 70;
    static constexpr int64_t LongestGapMs = 380;

    explicit ButtonTapGestureRecognizer(Item* item);
    ButtonTapGestureRecognizer(Item* item, Gesture* owner);

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;

    int32_t tapsRequired() const { return m_tapsRequired; }
    void setTapsRequired(int32_t n) { m_tapsRequired = n; }
    int32_t touchesRequired() const { return m_touchesRequired; }
    void setTouchesRequired(int32_t n) { m_touchesRequired = n; }
    bool usesMargin() const { return !m_noMargin; }
    void setUseMargin(bool on) { m_noMargin = !on; }
    int32_t touchesDown() const { return m_touchesDown; }
    int32_t touchesInside() const { return m_touchesInside; }
    int32_t tapsDone() const { return m_tapsDone; }
    _Vector2<float> tapPoint() const { return m_tapPoint; }

    std::function<void()> onRecognized;
    std::function<void()> onFailed;
    std::function<void()> onChanged;

protected:
    ~ButtonTapGestureRecognizer() override;

private:
    void tick(int64_t elapsedMs);
    void call(const std::function<void()>& f);

    int32_t m_tapsRequired = 1;
    int32_t m_touchesRequired = 1;
    _Vector2<float> m_tapPoint;
    bool m_countReached = false;
    bool m_noMargin = false;
    int32_t m_touchesDown = 0;
    int32_t m_touchesInside = 0;
    int32_t m_tapsDone = 0;
    GestureTimer<ButtonTapGestureRecognizer, &ButtonTapGestureRecognizer::tick> m_timer;
};
