/*
 * Reads touch points out of the router's shared records through a bit mask, where bit n selects
 * record n. Callers number points by their order among the set bits, and point() translates that
 * number into a record and copies it out; the phase tests and the centroids are built on those
 * copies. Ignoring a point goes the other way, handing the record index back to the router.
 */
#include "runtime/input/touch_event.h"

#include "runtime/input/input_router.h"

#include <bit>

namespace {

// The record index of the i-th set bit of mask, or -1.
int recordIndexOf(uint32_t mask, int i)
{
    for (int bit = 0; bit < 32; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        // Counts down over the set bits: for mask 0b1010, i = 0 gives 1 and i = 1 gives 3, while i
        // = 2 runs out and gives -1. A negative i does not reach 0 and also gives -1.
        if (i-- == 0)
            return bit;
    }
    return -1;
}

} // namespace

int TouchEvent::pointCount() const
{
    return std::popcount(mask);
}

TouchEvent::Point TouchEvent::point(int i, bool mapped) const
{
    Point out;
    out.phase = PointStationary;
    const int index = i >= 0 ? recordIndexOf(mask, i) : -1;
    out.recordIndex = index;
    // Without a matching record the caller gets a stationary point with default fields, so point()
    // needs no separate failure result.
    if (index < 0 || !records || size_t(index) >= records->size())
        return out;
    const InputRouter::TouchRecord& record = (*records)[size_t(index)];
    // In a replayed press the points report as pressed whatever phase their records have reached
    // by now, which lets isBegin() hold for it.
    out.phase = (flags & Replay) && type == Press ? PointPressed : record.phase();
    out.uid = record.uid;
    out.id = record.id;
    out.position = record.position;
    out.previousPosition = record.previousPosition;
    out.startPosition = record.startPosition;
    out.startTime = record.startTime;
    out.lastTime = record.lastTime;
    // The three positions are mapped together so that differences between them stay in one
    // coordinate space.
    if (mapped && transform) {
        out.position = transform->map(out.position);
        out.previousPosition = transform->map(out.previousPosition);
        out.startPosition = transform->map(out.startPosition);
    }
    return out;
}

// True only if the selected points all go down together: a second finger pressed while the first
// rests gives a stationary point and so false.
bool TouchEvent::isBegin() const
{
    if (type != Press)
        return false;
    for (int i = 0, n = pointCount(); i < n; ++i) {
        if (point(i, false).phase != PointPressed)
            return false;
    }
    return true;
}

// The counterpart for lifting: one finger released while another stays down is not the end.
bool TouchEvent::isEnd() const
{
    if (type != Release)
        return false;
    for (int i = 0, n = pointCount(); i < n; ++i) {
        if (point(i, false).phase != PointReleased)
            return false;
    }
    return true;
}

namespace {

template <class Field>
_Vector2<float> meanOf(const TouchEvent& event, bool mapped, Field field)
{
    const int n = event.pointCount();
    // An empty mask gives the zero vector instead of a division by zero. Otherwise (0, 0) and (10,
    // 20) average to (5, 10).
    if (n == 0)
        return {};
    _Vector2<float> sum;
    for (int i = 0; i < n; ++i)
        sum += field(event.point(i, mapped));
    return sum / float(n);
}

} // namespace

_Vector2<float> TouchEvent::centroid(bool mapped) const
{
    return meanOf(*this, mapped, [](const Point& p) { return p.position; });
}

_Vector2<float> TouchEvent::previousCentroid(bool mapped) const
{
    return meanOf(*this, mapped, [](const Point& p) { return p.previousPosition; });
}

_Vector2<float> TouchEvent::pressCentroid(bool mapped) const
{
    return meanOf(*this, mapped, [](const Point& p) { return p.startPosition; });
}

const char* TouchEvent::phaseName(int32_t phase)
{
    static const char* const names[] = {"Press", "Move", "Stationary", "Release"};
    return phase >= 0 && phase <= 3 ? names[phase] : "Unknown";
}

const char* TouchEvent::sourceName(int32_t source)
{
    return source == 0 ? "FingerSource" : source == 1 ? "MouseSource" : "Unknown";
}

void TouchEvent::ignorePoint(int i)
{
    // The router works with record indices, so the point number is translated first; an unknown
    // point is ignored silently.
    const int index = recordIndexOf(mask, i);
    if (index >= 0 && root && recognizer)
        if (InputRouter* router = InputRouter::current())
            router->ignoreTouch(root, recognizer, index);
}

void TouchEvent::ignoreAllPoints()
{
    if (root && recognizer)
        if (InputRouter* router = InputRouter::current())
            router->ignoreAllTouches(root, recognizer);
}
