/*
 * Recognizes a stroke by checking each move of the touches against a direction, a distance and a
 * time limit. Presses set the reference time and positions, moves decide between failing, waiting
 * and success, and a release before success fails.
 */
#include "runtime/gestures/swipe_gesture_recognizer.h"

#include "runtime/input/touch_event.h"

#include <cmath>

SwipeGestureRecognizer::SwipeGestureRecognizer(Item* item) : GestureRecognizer(item)
{
}

SwipeGestureRecognizer::SwipeGestureRecognizer(Item* item, Gesture* owner) : GestureRecognizer(item, owner)
{
}

void SwipeGestureRecognizer::call(const std::function<void()>& f)
{
    // Callbacks name objects of the item's context: not once it is gone.
    if (f && ownerItem())
        f();
}

void SwipeGestureRecognizer::touchEvent(TouchEvent& event)
{
    const int n = event.pointCount();
    if (event.isPress()) {
        // Each further press restarts the time limit, so a stroke of two touches is timed from the
        // second finger.
        m_pressTimestamp = event.time;
        if (n == m_touchesRequired) {
            // Travel is measured from where the touches were when the last needed one came down.
            m_startPositions.clear();
            for (int i = 0; i < n; ++i)
                m_startPositions.push_back(event.point(i).position);
        } else if (n > m_touchesRequired) {
            setState(Failed);
        }
        return;
    }
    if (event.isRelease()) {
        setState(Failed);
        return;
    }
    if (event.time - m_pressTimestamp > LongestStrokeSeconds) {
        setState(Failed);
        return;
    }
    // Until the touches are complete the travel counts as zero, so none can arrive, but the
    // direction checks below already apply.
    const bool complete = n == m_touchesRequired && size_t(n) <= m_startPositions.size();
    int arrived = 0;
    for (int i = 0; i < n; ++i) {
        const TouchEvent::Point p = event.point(i);
        // Direction and straying use g, taken from each touch's own start; arrival uses o, taken
        // from the recorded positions.
        const _Vector2<float> g = p.position - p.startPosition;
        const _Vector2<float> o = complete ? p.position - m_startPositions[size_t(i)] : _Vector2<float>();
        bool fails = false;
        bool arrives = false;
        switch (m_direction) {
        case Left:
            // From (200, 100), a move to (158, 110) arrives with -42 across and 10 down, while one
            // to (201, 100) fails at once.
            fails = g.x > 0 || std::fabs(g.y) >= Distance;
            arrives = o.x <= -Distance;
            break;
        case Right:
            fails = g.x < 0 || std::fabs(g.y) >= Distance;
            arrives = o.x >= Distance;
            break;
        case Up:
            fails = g.y > 0 || std::fabs(g.x) >= Distance;
            arrives = o.y <= -Distance;
            break;
        case Down:
            fails = g.y < 0 || std::fabs(g.x) >= Distance;
            arrives = o.y >= Distance;
            break;
        default:
            break;
        }
        if (fails) {
            setState(Failed);
            return;
        }
        arrived += arrives ? 1 : 0;
    }
    // All touches must have arrived within the same event.
    if (arrived == m_touchesRequired)
        setState(Ended);
}

void SwipeGestureRecognizer::stateChanged(int newState, int)
{
    // A callback may drop the last other reference to this recognizer.
    GestureRecognizerRef hold(this);
    if (newState == Failed || newState == Cancelled)
        call(onFailed);
    else if (newState == Ended)
        call(onRecognized);
}
