/*
 * Turns touch and wheel input into begin, movement and end callbacks. Both paths wait for a start
 * distance, let chooseAxes fix the axes for the rest of the pan, and then report movement on those
 * axes only; a wheel event without a phase skips the wait. Callbacks read total() and velocity()
 * from the recognizer, so the fields are updated before onPan runs. No callback is called without
 * an owner item.
 */
#include "runtime/gestures/pan_gesture_recognizer.h"

#include "runtime/input/touch_event.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item.h"

#include <cmath>

PanGestureRecognizer::PanGestureRecognizer(Item* item) : GestureRecognizer(item)
{
}

PanGestureRecognizer::PanGestureRecognizer(Item* item, Gesture* owner) : GestureRecognizer(item, owner)
{
}

// Repeats the defaults of the member initializers. A field added to the class needs a line here
// too, or its value carries over into the next sequence.
void PanGestureRecognizer::reuse(Item* item)
{
    m_panning = false;
    m_horizontalActive = false;
    m_verticalActive = false;
    m_edgeMode = false;
    m_directionalLock = false;
    m_edges = AllEdges;
    m_orientation = HorizontalAndVertical;
    m_minimumTouchesRequired = 1;
    m_maximumTouchesAllowed = 2147483647;
    m_lastTimestamp = 0;
    m_total = {};
    m_velocity = {};
    GestureRecognizer::reuse(item);
}

void PanGestureRecognizer::chooseAxes(_Vector2<float> s, float d)
{
    m_panning = true;
    if (m_directionalLock) {
        // With the lock, an axis needs half the start distance to take part. For d = 10, a
        // movement of (12, 4) pans horizontally only, while (12, 6) keeps both axes.
        m_horizontalActive = s.x >= 0.5f * d;
        m_verticalActive = s.y >= 0.5f * d;
    } else {
        m_horizontalActive = m_verticalActive = true;
    }
    m_horizontalActive = m_horizontalActive && (m_orientation & Horizontal);
    m_verticalActive = m_verticalActive && (m_orientation & Vertical);
}

void PanGestureRecognizer::touchEvent(TouchEvent& event)
{
    // The previous time is saved before it is overwritten; the velocity below needs the
    // difference.
    const double t0 = m_lastTimestamp;
    m_lastTimestamp = event.time;
    const int n = event.pointCount();
    if (event.isPress()) {
        if (event.isBegin())
            m_panning = false;
        // The canvas hands a running pan back reset to Possible when another
        // touch lands on its item: its panning mark tells it began.
        if (state() != Began && !m_panning && n > m_maximumTouchesAllowed) {
            setState(Failed);
            return;
        }
        if (m_edgeMode) {
            const _Vector2<float> p = event.centroid();
            Item* item = ownerItem();
            const float w = item ? item->width() : 0;
            const float h = item ? item->height() : 0;
            // Each band is measured inward from its side: in an item 400 wide, Right accepts a
            // centroid with x above 364. One matching side is enough.
            const bool accepted = ((m_edges & Left) && p.x < EdgeBand) || ((m_edges & Right) && p.x > w - EdgeBand) ||
                ((m_edges & Top) && p.y < EdgeBand) || ((m_edges & Bottom) && p.y > h - EdgeBand);
            if (!accepted)
                setState(Failed);
        }
        return;
    }
    // Too few touches only wait, so another finger can still join. Once the state is Began,
    // lifting fingers below the minimum does not stop the pan.
    if (state() != Began && n < m_minimumTouchesRequired)
        return;
    if (!m_panning) {
        const float d = event.moveThreshold();
        _Vector2<float> s;
        for (int i = 0; i < n; ++i) {
            const TouchEvent::Point p = event.point(i);
            s.x += std::fabs(p.position.x - p.startPosition.x);
            s.y += std::fabs(p.position.y - p.startPosition.y);
        }
        // Comparing the sum with d * n tests the mean distance per touch: with d = 10, two touches
        // that moved 14 and 8 give 22, which reaches 20. Absolute values let fingers moving in
        // opposite directions add up.
        const bool begins = ((m_orientation & Horizontal) && s.x >= d * float(n)) ||
            ((m_orientation & Vertical) && s.y >= d * float(n));
        if (!begins)
            return;
        chooseAxes(s, d);
        if (shouldBegin && callable() && !shouldBegin(event.pressCentroid())) {
            setState(Failed);
            return;
        }
        if (onBegan && callable())
            onBegan();
        // The movement that crossed the start distance is spent: it is neither added to m_total
        // nor passed to onPan.
        setState(Began);
        return;
    }
    _Vector2<float> m;
    int moving = 0;
    for (int i = 0; i < n; ++i) {
        const TouchEvent::Point p = event.point(i);
        // Only touches that moved count in the mean. If one of two fingers moves by 6 and the
        // other rests, the pan moves by 6, not 3.
        if (p.phase != TouchEvent::PointMoved)
            continue;
        m += p.position - p.previousPosition;
        ++moving;
    }
    if (moving > 0)
        m = m / float(moving);
    // Timestamps may arrive out of order: a difference of 0 or below keeps
    // the velocity.
    const double dt = m_lastTimestamp - t0;
    // A gap above 0.1 seconds counts as a stop. Otherwise the mean is divided by milliseconds: 8
    // points in 0.016 seconds give 0.5. A release leaves the last velocity in place for onEnded to
    // read.
    if (dt > 0.1) {
        m_velocity = _Vector2<float>();
    } else if (!event.isRelease() && dt > 0) {
        m_velocity = _Vector2<float>(float(double(m.x) / (dt * 1000)), float(double(m.y) / (dt * 1000)));
    }
    if (!m_horizontalActive)
        m_velocity.x = 0;
    if (!m_verticalActive)
        m_velocity.y = 0;
    if (event.isEnd()) {
        if (onEnded && callable())
            onEnded();
        return;
    }
    if (event.isMove()) {
        const _Vector2<float> r(m_horizontalActive ? m.x : 0, m_verticalActive ? m.y : 0);
        m_total += r;
        if ((r.x != 0 || r.y != 0) && onPan && callable())
            onPan(r);
    }
}

void PanGestureRecognizer::wheelEvent(const WheelEvent& event, _Vector2<float>)
{
    switch (event.phase) {
    case WheelEvent::Start:
        m_total = _Vector2<float>();
        m_panning = false;
        return;
    case WheelEvent::None: {
        const _Vector2<float> r(
            (m_orientation & Horizontal) ? event.delta.x : 0, (m_orientation & Vertical) ? event.delta.y : 0);
        if (r.x == 0 && r.y == 0)
            return;
        // A wheel event without a phase is a whole pan in itself, with no start distance. The
        // state change or a callback may drop the last other reference, so one is held here until
        // the end callback has run.
        GestureRecognizerRef hold(this);
        if (onBegan && callable())
            onBegan();
        setState(Ended);
        m_total = r;
        if (onPan && callable())
            onPan(r);
        if (onEnded && callable())
            onEnded();
        return;
    }
    case WheelEvent::Change:
    case WheelEvent::ChangeInertia:
    case WheelEvent::End:
        break;
    default:
        return;
    }
    // Until the pan begins, m_total gathers the start distance. It is signed, so scrolling 6 forth
    // and 6 back cancels out. Steps of 4, 4 and 3 reach 11 and begin the pan, after which the
    // total restarts from 0.
    m_total += event.delta;
    if (!m_panning) {
        const bool begins = ((m_orientation & Horizontal) && std::fabs(m_total.x) >= WheelStartDistance) ||
            ((m_orientation & Vertical) && std::fabs(m_total.y) >= WheelStartDistance);
        if (!begins)
            return;
        chooseAxes(_Vector2<float>(std::fabs(m_total.x), std::fabs(m_total.y)), WheelStartDistance);
        GestureRecognizerRef hold(this);
        if (onBegan && callable())
            onBegan();
        setState(Began);
        m_total = _Vector2<float>();
        return;
    }
    if (event.phase == WheelEvent::End) {
        if (onEnded && callable())
            onEnded();
        return;
    }
    _Vector2<float> r = event.delta;
    // The whole delta was added above, so a locked or disallowed axis is taken out of the total
    // again as well as out of the reported step.
    if (!m_horizontalActive) {
        r.x = 0;
        m_total.x = 0;
    }
    if (!m_verticalActive) {
        r.y = 0;
        m_total.y = 0;
    }
    // A step of zero is still reported if the total is not zero.
    if (r.x == 0 && r.y == 0 && m_total.x == 0 && m_total.y == 0)
        return;
    if (onPan && callable())
        onPan(r);
}

void PanGestureRecognizer::stateChanged(int newState, int)
{
    // A cancelled pan reports its end too, which lets the element reset its cells; m_panning
    // leaves out one that never began.
    if (newState == Cancelled && m_panning && onEnded && callable())
        onEnded();
}
