/*
 * Decides between a hold and its failure from two inputs: touch events and a per-frame timer.
 * touchEvent tracks the touches, movement and finished taps, and restarts the timer at each press
 * and after each counted tap; tick judges the elapsed time and begins the hold. Both act through
 * setState, and stateChanged then stops the timer and runs the callbacks.
 */
#include "runtime/gestures/long_press_gesture_recognizer.h"

#include "runtime/gestures/tap_gesture_recognizer.h"
#include "runtime/input/touch_event.h"

#include <cmath>

LongPressGestureRecognizer::LongPressGestureRecognizer(Item* item) : GestureRecognizer(item)
{
}

LongPressGestureRecognizer::LongPressGestureRecognizer(Item* item, Gesture* owner) : GestureRecognizer(item, owner)
{
}

LongPressGestureRecognizer::~LongPressGestureRecognizer()
{
    // The frame clock was given this raw pointer, so the timer must stop before the object goes.
    m_timer.stop(this);
    if (!isFinal())
        call(onFailed);
}

void LongPressGestureRecognizer::call(const std::function<void()>& f)
{
    if (f && ownerItem())
        f();
}

void LongPressGestureRecognizer::touchEvent(TouchEvent& event)
{
    if (event.isBegin())
        m_timer.start(this);
    const int count = event.pointCount();
    m_touchesDown = count;
    // Applies after the hold has begun as well: with one touch required, a second finger fails it.
    if (count > m_touchesRequired) {
        setState(Failed);
        return;
    }
    if (count == m_touchesRequired)
        m_countReached = true;
    if (state() == Possible && count > 0) {
        const TouchEvent::Point first = event.point(0, false);
        const _Vector2<float> d = first.position - first.startPosition;
        const float limit = event.source == InputRouter::MouseSource ? MouseSlop : FingerSlop;
        // Each axis is tested alone and the limit itself is allowed: a finger moved by (40, 40)
        // passes, one moved by (51, 0) fails. Once the hold has begun, movement is free.
        if (std::fabs(d.x) > limit || std::fabs(d.y) > limit) {
            setState(Failed);
            return;
        }
    }
    m_point = event.centroid();
    if (state() == Began && event.isMove()) {
        call(onMoved);
    } else if (event.isRelease() && state() == Began) {
        setState(Ended);
    } else if (m_tapsDone == m_tapsRequired && event.isRelease()) {
        // The taps were complete, so this press was the hold and it was released too early. With
        // no taps required, the first early release ends up here.
        setState(Failed);
    } else if (event.isEnd()) {
        m_touchesDown = 0;
        if (m_countReached) {
            ++m_tapsDone;
            // Now measures the gap to the next press; having no touches down makes tick apply
            // LongestGapMs.
            m_timer.start(this);
        } else {
            setState(Failed);
        }
    }
    if (!isFinal())
        call(onChanged);
}

void LongPressGestureRecognizer::tick(int64_t elapsedMs)
{
    if (state() != Possible)
        return;
    // With one tap required, the first press must end before 1500 ms, the next must start before
    // 380 ms, and that one begins the hold at 500 ms by default.
    if (m_touchesDown != 0 && m_tapsDone >= m_tapsRequired) {
        if (m_countReached && elapsedMs >= m_minimumPressDuration)
            setState(Began);
    } else if (m_touchesDown != 0) {
        if (elapsedMs >= LongestTapPressMs)
            setState(Failed);
    } else if (elapsedMs >= LongestGapMs) {
        setState(Failed);
    }
}

void LongPressGestureRecognizer::stateChanged(int newState, int)
{
    switch (newState) {
    case Began:
        m_timer.stop(this);
        call(onBegan);
        return;
    case Ended:
        m_touchesDown = 0;
        // Runs before the final callback, which may reset what this one writes.
        call(onChanged);
        call(onEnded);
        break;
    case Failed:
    case Cancelled:
        m_timer.stop(this);
        m_touchesDown = 0;
        call(onChanged);
        call(onFailed);
        break;
    default:
        return;
    }
    // Cleared only after the switch, because an onEnded callback may itself call onFailed.
    onBegan = nullptr;
    onMoved = nullptr;
    onEnded = nullptr;
    onFailed = nullptr;
}

bool LongPressGestureRecognizer::allowsSimultaneousWith(GestureRecognizer* other)
{
    if (TapGestureRecognizer* tap = other ? other->tapGestureRecognizer() : nullptr) {
        // A hold after one tap accepts a one-tap recognizer (1 >= 1); a hold without taps leaves
        // it to the base (0 >= 1 is false).
        if (tap->touchesRequired() == m_touchesRequired && m_tapsRequired >= tap->tapsRequired())
            return true;
    }
    return GestureRecognizer::allowsSimultaneousWith(other);
}
