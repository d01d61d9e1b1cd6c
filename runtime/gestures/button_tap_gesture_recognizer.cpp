/*
 * Follows a button's touches from press to release and reports the outcome through callbacks.
 * touchEvent() counts touches and taps and sets the state, tick() limits the gap between taps, and
 * stateChanged() delivers the result once a final state is reached. The tap count carries over
 * between touches and decides between success and waiting for another tap.
 */
#include "runtime/gestures/button_tap_gesture_recognizer.h"

#include "runtime/input/touch_event.h"
#include "runtime/items/item.h"

#include <cmath>

ButtonTapGestureRecognizer::ButtonTapGestureRecognizer(Item* item) : GestureRecognizer(item)
{
}

ButtonTapGestureRecognizer::ButtonTapGestureRecognizer(Item* item, Gesture* owner) : GestureRecognizer(item, owner)
{
}

ButtonTapGestureRecognizer::~ButtonTapGestureRecognizer()
{
    m_timer.stop(this);
    // A recognizer that goes away undecided counts as failed, so its listener still hears an
    // outcome while the item exists.
    if (!isFinal())
        call(onFailed);
}

void ButtonTapGestureRecognizer::call(const std::function<void()>& f)
{
    if (f && ownerItem())
        f();
}

void ButtonTapGestureRecognizer::touchEvent(TouchEvent& event)
{
    m_timer.stop(this);
    const int count = event.pointCount();
    if (count > m_touchesRequired) {
        setState(Failed);
        return;
    }
    if (count == m_touchesRequired) {
        m_countReached = true;
        if (state() != Began)
            setState(Began);
        if (isFinal())
            return;
    }
    m_touchesDown = 0;
    m_touchesInside = 0;
    Item* item = ownerItem();
    const float margin = m_noMargin ? 0 : Margin;
    const float w = item ? item->width() : 0;
    const float h = item ? item->height() : 0;
    for (int i = 0; i < count; ++i) {
        const TouchEvent::Point p = event.point(i);
        // Measured from the centre: with a width of 100 and the margin of 70, x must lie strictly
        // between -70 and 170.
        const bool inside =
            std::fabs(p.position.x - w / 2) < w / 2 + margin && std::fabs(p.position.y - h / 2) < h / 2 + margin;
        if (p.phase == TouchEvent::PointReleased) {
            if (!inside) {
                setState(Failed);
                return;
            }
        } else {
            ++m_touchesDown;
            m_touchesInside += inside ? 1 : 0;
        }
    }
    if (event.isEnd()) {
        m_touchesDown = 0;
        m_touchesInside = 0;
        // The first tap fixes the tap point; later taps leave it alone.
        if (m_tapsDone == 0)
            m_tapPoint = event.centroid();
        ++m_tapsDone;
        if (!m_countReached)
            setState(Failed);
        else if (m_tapsDone >= m_tapsRequired)
            setState(Ended);
        else
            m_timer.start(this);
    }
    // For a final state, stateChanged() makes the onChanged call, so it is not repeated here.
    if (!isFinal())
        call(onChanged);
}

void ButtonTapGestureRecognizer::tick(int64_t elapsedMs)
{
    if (!isFinal() && elapsedMs >= LongestGapMs)
        setState(Failed);
}

void ButtonTapGestureRecognizer::stateChanged(int newState, int)
{
    if (!isFinalState(newState))
        return;
    m_timer.stop(this);
    m_touchesDown = 0;
    m_touchesInside = 0;
    call(onChanged);
    call(newState == Ended ? onRecognized : onFailed);
    // Dropped after the call, so neither can fire a second time and whatever they captured is
    // released.
    onRecognized = nullptr;
    onFailed = nullptr;
}
