/*
 * Turns the moves of two touches into distance ratios (pinch) and angle steps (rotation). In both
 * recognizers touchEvent runs in stages: a press records the first pair's distance or angle, moves
 * wait until the start threshold is crossed and then report each step against the previous event,
 * and the release that ends the sequence chooses the final state. stateChanged maps the states to
 * onBegan and onEnded, while onPinch and onRotate are called straight from touchEvent.
 */
#include "runtime/gestures/pinch_gesture_recognizer.h"

#include "runtime/input/touch_event.h"

#include <cmath>

namespace {

constexpr double Pi = 3.141592653589793;

float distanceOf(_Vector2<float> a, _Vector2<float> b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The angle of the line from a to b; y grows downwards, so a positive
// change is a clockwise turn as displayed.
float angleOf(_Vector2<float> a, _Vector2<float> b)
{
    return std::atan2(b.y - a.y, b.x - a.x);
}

_Vector2<float> midpoint(_Vector2<float> a, _Vector2<float> b)
{
    return _Vector2<float>((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

// Every point after the first two goes: these recognizers follow a pair.
void dropExtraPoints(TouchEvent& event)
{
    // Counting down keeps the lower indices valid even if ignoring a point shifts those behind it.
    for (int i = event.pointCount() - 1; i >= 2; --i)
        event.ignorePoint(i);
}

} // namespace

// --- pinch ---

PinchGestureRecognizer::PinchGestureRecognizer(Item* item) : GestureRecognizer(item)
{
}

PinchGestureRecognizer::PinchGestureRecognizer(Item* item, Gesture* owner) : GestureRecognizer(item, owner)
{
}

void PinchGestureRecognizer::touchEvent(TouchEvent& event)
{
    const int n = event.pointCount();
    if (event.isPress()) {
        dropExtraPoints(event);
        // The flag is not cleared again, so a finger that lifts and returns is still measured
        // against the first pair's distance.
        if (!(m_pinchFlags & tracking) && n >= 2) {
            m_pinchFlags |= tracking;
            m_initialDistance = distanceOf(event.point(0).position, event.point(1).position);
        }
        return;
    }
    if (event.isRelease()) {
        // One finger lifting changes nothing until the event that ends the sequence; a pinch that
        // did not begin then fails.
        if (event.isEnd())
            setState(state() == Began ? Ended : Failed);
        return;
    }
    if (n != 2)
        return;
    const TouchEvent::Point p0 = event.point(0), p1 = event.point(1);
    const float d = distanceOf(p0.position, p1.position);
    // A ratio of 0 would leave m_scale at 0 for good, since each later step multiplies it.
    if (d == 0)
        return;
    if (!(m_pinchFlags & pinching)) {
        // Spreading and closing both count. With a threshold of 10 and a first distance of 100, 92
        // still waits and 89 begins. The crossing move itself reports no ratio, so the scale
        // starts at 1 from there.
        if (std::fabs(m_initialDistance - double(d)) >= double(event.moveThreshold())) {
            m_pinchFlags |= pinching;
            m_centroid = midpoint(p0.position, p1.position);
            setState(Began);
        }
        return;
    }
    // Fingers that coincided in the previous event give no ratio: the step
    // is skipped rather than multiplying the scale by infinity.
    const float d0 = distanceOf(p0.previousPosition, p1.previousPosition);
    m_centroid = midpoint(p0.position, p1.position);
    if (d0 == 0)
        return;
    const double ratio = double(d) / double(d0);
    // Updated before the callback, so scale() read inside onPinch includes this step: 100 to 110
    // to 121 gives 1.1 twice, 1.21 in total.
    m_scale *= ratio;
    if (onPinch && callable())
        onPinch(ratio);
}

void PinchGestureRecognizer::stateChanged(int newState, int)
{
    if (newState == Began) {
        if (onBegan && callable())
            onBegan();
    } else if (isFinalState(newState)) {
        // The flag pairs the callbacks: a sequence that failed below the threshold ran no onBegan
        // and gets no onEnded.
        if ((m_pinchFlags & pinching) && onEnded && callable())
            onEnded();
    }
}

// --- rotation ---

RotationGestureRecognizer::RotationGestureRecognizer(Item* item) : GestureRecognizer(item)
{
}

RotationGestureRecognizer::RotationGestureRecognizer(Item* item, Gesture* owner) : GestureRecognizer(item, owner)
{
}

double RotationGestureRecognizer::wrapAngle(double delta)
{
    if (!std::isfinite(delta))
        return delta;
    // fmod leaves a value between -2 pi and 2 pi, so one correction is enough: 3.1 - (-3.1) = 6.2
    // becomes about -0.083. Exactly -pi becomes pi.
    delta = std::fmod(delta, 2 * Pi);
    if (delta <= -Pi)
        delta += 2 * Pi;
    else if (delta > Pi)
        delta -= 2 * Pi;
    return delta;
}

void RotationGestureRecognizer::touchEvent(TouchEvent& event)
{
    const int n = event.pointCount();
    if (event.isPress()) {
        dropExtraPoints(event);
        if (!(m_rotationFlags & tracking) && n >= 2) {
            m_rotationFlags |= tracking;
            m_initialAngle = angleOf(event.point(0).position, event.point(1).position);
        }
        return;
    }
    if (event.isRelease()) {
        if (event.isEnd())
            setState(state() == Began ? Ended : Failed);
        return;
    }
    if (n != 2)
        return;
    const TouchEvent::Point p0 = event.point(0), p1 = event.point(1);
    const float a = angleOf(p0.position, p1.position);
    if (!(m_rotationFlags & rotating)) {
        // Without the wrap, a pair jittering from 3.1 to -3.1 would read as a turn of 6.2 and
        // begin at once; wrapped it is 0.083, below the start angle of about 0.098.
        if (std::fabs(wrapAngle(m_initialAngle - double(a))) >= StartAngle) {
            m_rotationFlags |= rotating;
            m_centroid = midpoint(p0.position, p1.position);
            setState(Began);
        }
        return;
    }
    const float p = angleOf(p0.previousPosition, p1.previousPosition);
    m_centroid = midpoint(p0.position, p1.position);
    const double delta = wrapAngle(double(a) - double(p));
    // The sum is not wrapped, so several full turns keep adding up beyond pi.
    m_rotation += delta;
    if (onRotate && callable())
        onRotate(delta);
}

void RotationGestureRecognizer::stateChanged(int newState, int)
{
    if (newState == Began) {
        if (onBegan && callable())
            onBegan();
    } else if (isFinalState(newState)) {
        if ((m_rotationFlags & rotating) && onEnded && callable())
            onEnded();
    }
}
