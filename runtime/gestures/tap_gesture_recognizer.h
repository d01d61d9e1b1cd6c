#pragma once

#include "runtime/gestures/gesture_timer.h"
#include "runtime/input/gesture_recognizer.h"

#include <cstdint>
#include <functional>

// Taps of a number of touches, repeated a number of times: fails on too many
// touches, on movement beyond the slop, on a press held 1.5 s and on a gap
// of 0.38 s between taps. The immediate form begins on the last press.
class TapGestureRecognizer : public GestureRecognizer {
public:
    // Movement slop per axis in root units, and the time limits in ms.
    static constexpr float FingerSlop = 50;
    static constexpr float MouseSlop = 20;
    static constexpr int64_t LongestPressMs = 1500;
    static constexpr int64_t LongestGapMs = 380;

    explicit TapGestureRecognizer(Item* item);
    TapGestureRecognizer(Item* item, Gesture* owner);

    TapGestureRecognizer* tapGestureRecognizer() override { return this; }
    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;
    // Lets a tap of the same touches with fewer taps run alongside (a double
    // tap survives the single tap); otherwise the base answer.
    bool allowsSimultaneousWith(GestureRecognizer* other) override;

    int32_t tapsRequired() const { return m_tapsRequired; }
    void setTapsRequired(int32_t n) { m_tapsRequired = n; }
    int32_t touchesRequired() const { return m_touchesRequired; }
    void setTouchesRequired(int32_t n) { m_touchesRequired = n; }
    bool isImmediate() const { return m_immediate; }
    void setImmediate(bool on) { m_immediate = on; }
    int32_t touchesDown() const { return m_touchesDown; }
    int32_t tapsDone() const { return m_tapsDone; }
    // The centroid (item coordinates) of the first tap's release.
    _Vector2<float> tapPoint() const { return m_tapPoint; }

    // Serves a new tap sequence of item as a new recognizer would (see
    // GestureRecognizer::reuse); the element configures it again.
    void reuse(Item* item);

    std::function<void()> onRecognized;
    std::function<void()> onFailed;
    std::function<void()> onChanged;

protected:
    ~TapGestureRecognizer() override;
    void retire() override;

private:
    void tick(int64_t elapsedMs);
    void call(const std::function<void()>& f);

    int32_t m_tapsRequired = 1;
    int32_t m_touchesRequired = 1;
    _Vector2<float> m_tapPoint;
    bool m_countReached = false;
    bool m_immediate = false;
    int32_t m_touchesDown = 0;
    int32_t m_tapsDone = 0;
    GestureTimer<TapGestureRecognizer, &TapGestureRecognizer::tick> m_timer;
};
