/*
 * Counts taps over one or more touch sequences. touchEvent counts the touches, checks number and
 * movement, and moves the state on; m_timer calls tick, which fails a press or a gap that lasts
 * too long. onChanged reports progress, and stateChanged reports the outcome and then drops the
 * outcome callbacks.
 */
#include "runtime/gestures/tap_gesture_recognizer.h"

#include "runtime/input/touch_event.h"

#include <cmath>

TapGestureRecognizer::TapGestureRecognizer(Item* item) : GestureRecognizer(item)
{
}

TapGestureRecognizer::TapGestureRecognizer(Item* item, Gesture* owner) : GestureRecognizer(item, owner)
{
}

TapGestureRecognizer::~TapGestureRecognizer()
{
    m_timer.stop(this);
    // An unfinished tap tells its element, which then drops its reference.
    if (!isFinal())
        call(onFailed);
}

void TapGestureRecognizer::retire()
{
    m_timer.stop(this);
    if (!isFinal())
        call(onFailed);
}

// A field added to this class needs its reset here, or a value from the previous sequence carries
// over into the next.
void TapGestureRecognizer::reuse(Item* item)
{
    m_tapsRequired = 1;
    m_touchesRequired = 1;
    m_tapPoint = {};
    m_countReached = false;
    m_immediate = false;
    m_touchesDown = 0;
    m_tapsDone = 0;
    m_timer.stop(this);
    onRecognized = nullptr;
    onFailed = nullptr;
    onChanged = nullptr;
    GestureRecognizer::reuse(item);
}

void TapGestureRecognizer::call(const std::function<void()>& f)
{
    if (f && ownerItem())
        f();
}

void TapGestureRecognizer::touchEvent(TouchEvent& event)
{
    // From here the timer measures the press; after a tap that is not the last it is started again
    // to measure the gap.
    if (event.isBegin())
        m_timer.start(this);
    const int count = event.pointCount();
    m_touchesDown = 0;
    for (int i = 0; i < count; ++i) {
        // A touch lifted in this event is still among its points but is no longer down.
        if (event.point(i, false).phase != TouchEvent::PointReleased)
            ++m_touchesDown;
    }
    if (count > m_touchesRequired) {
        setState(Failed);
        return;
    }
    if (count == m_touchesRequired)
        m_countReached = true;
    if (count > 0) {
        const TouchEvent::Point first = event.point(0, false);
        const _Vector2<float> d = first.position - first.startPosition;
        const float limit = event.source == InputRouter::MouseSource ? MouseSlop : FingerSlop;
        // The slop applies per axis and to the first touch: a finger that moved (40, 40) passes,
        // (51, 0) fails.
        if (std::fabs(d.x) > limit || std::fabs(d.y) > limit) {
            setState(Failed);
            return;
        }
    }
    // With two taps required this begins on the second press, when one tap is done.
    if (m_immediate && event.isPress() && m_countReached && m_tapsDone == m_tapsRequired - 1)
        setState(Began);
    if (event.isEnd()) {
        m_touchesDown = 0;
        if (!m_countReached) {
            setState(Failed);
        } else {
            // A double tap reports the place of its first tap.
            if (m_tapsDone == 0)
                m_tapPoint = event.centroid();
            ++m_tapsDone;
            if (m_tapsDone >= m_tapsRequired)
                setState(Ended);
            else
                m_timer.start(this);
        }
    }
    // On a final state, stateChanged has already made this call.
    if (!isFinal())
        call(onChanged);
}

void TapGestureRecognizer::tick(int64_t elapsedMs)
{
    if (isFinal())
        return;
    if ((m_touchesDown != 0 && elapsedMs >= LongestPressMs) || (m_touchesDown == 0 && elapsedMs >= LongestGapMs))
        setState(Failed);
}

void TapGestureRecognizer::stateChanged(int newState, int)
{
    if (!isFinalState(newState))
        return;
    GestureRecognizerRef hold(this);
    m_timer.stop(this);
    m_touchesDown = 0;
    // The press is reported as over before the outcome, so an element clears "isPressed" before it
    // emits "tapped".
    call(onChanged);
    call(newState == Ended ? onRecognized : onFailed);
    onRecognized = nullptr;
    onFailed = nullptr;
}

bool TapGestureRecognizer::allowsSimultaneousWith(GestureRecognizer* other)
{
    if (TapGestureRecognizer* tap = other ? other->tapGestureRecognizer() : nullptr) {
        // This works one way: a double tap allows the single tap beside it, while the single tap
        // gets the base answer about the double tap.
        if (tap->touchesRequired() == m_touchesRequired && tap->tapsRequired() < m_tapsRequired)
            return true;
    }
    return GestureRecognizer::allowsSimultaneousWith(other);
}
