#pragma once

#include "runtime/gestures/gesture_timer.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/views/scrollable.h"

#include <atomic>
#include <cstdint>

// Shares the vertical drags of a scrolling container with an enclosing one
// (a sheet that can be pulled down while its content is at the top).
// Counted: the release that drops the count to zero deletes it.
class ScrollableDismissController {
public:
    void retain() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    virtual ~ScrollableDismissController() = default;
    // A vertical drag from the top begins.
    virtual void begin() { }
    // It ended or was cancelled.
    virtual void end() { }
    // Offers a vertical delta (points) at a velocity (points per ms);
    // returns the part left for scrolling.
    virtual float consume(float delta, float) { return delta; }

private:
    std::atomic<int32_t> m_refCount{1};
};

// Turns one touch sequence or wheel gesture into drags, flings and wheel
// steps of a scroll engine. It holds the engine's self handle: when the
// engine goes away meanwhile the recognizer cancels and touches nothing.
class ScrollableGesture : public GestureRecognizer {
public:
    static constexpr uint8_t DragStarted = 0x1;
    static constexpr uint8_t HoldTimerRunning = 0x2;

    ScrollableGesture(Item* owner, Scrollable* scrollable);
    ~ScrollableGesture() override;

    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;
    void wheelEvent(const WheelEvent& event, _Vector2<float> point) override;
    bool canBeBlockedBy(GestureRecognizer*) override { return false; }

    // The engine, or null once it went away.
    Scrollable* scrollable() const { return *m_scrollable; }
    float thresholdFraction() const { return m_thresholdFraction; }
    bool dragStarted() const { return m_bits & DragStarted; }
    ScrollableDismissController* dismissController() const { return m_dismiss; }
    // The velocity of a movement over dt seconds in points per ms; 0 after
    // a pause of more than 0.1 s or without time.
    static float releaseVelocity(float delta, double dt);
    void holdTimerStep(int64_t elapsedMs);

private:
    // The engine for an event; cancels and answers null when it is gone.
    Scrollable* engine();
    void startHoldTimer();
    void stopHoldTimer();
    void dropDismissController(bool tellEnd);
    void findDismissController(Scrollable* s);

    Scrollable::SelfHandle m_scrollable;
    uint8_t m_bits = 0;
    float m_thresholdFraction = 0;
    double m_lastEventTime = 0;
    float m_wheelX = 0, m_wheelY = 0;
    ScrollableDismissController* m_dismiss = nullptr; // counted
    GestureTimer<ScrollableGesture, &ScrollableGesture::holdTimerStep> m_holdTimer;
};
