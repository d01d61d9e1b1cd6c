#pragma once

// The values "Gesture.MultiTouch.Event" and "Gesture.MultiTouch.Point": what
// a multi-touch element's "touchEvent" handlers receive. Both share one
// payload holding the event's fields and its points, copied when the event
// is sent, so a kept value reads what the handler saw.

#include "core/eventloop/opaque_id.h"
#include "core/geometry/vector2.h"
#include "core/string/kstring.h"
#include "vm/containers/array_interface.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

namespace Ruda::VM {

struct MultiTouchPayload {
    struct Point {
        OpaqueId id;
        int32_t phase = 2; // Stationary
        _Vector2<float> point; // all in the element's item
        _Vector2<float> previousPoint;
        _Vector2<float> pressPoint;
    };
    int32_t phase = 2; // the event's type; Stationary when empty
    double timestamp = 0; // seconds
    _Vector2<float> centroid;
    std::vector<Point> points;

    // Set only while the handlers run: detaches point i from the gesture.
    void (*ignorePoint)(void* live, int32_t index) = nullptr;
    void* live = nullptr;
    // The "points" array handed out while the handlers run (cleared after
    // them: the points it holds refer to this payload).
    ArrayVoid pointsArray;
    bool pointsBuilt = false;
};

struct MultiTouchGestureEvent {
    // "Gesture.MultiTouch.Event.Phase", the touch phases.
    enum Phase : int32_t {
        Press = 0,
        Move = 1,
        Stationary = 2,
        Release = 3
    };
    std::shared_ptr<MultiTouchPayload> payload;

    const MultiTouchPayload& fields() const;
    // "Gesture.MultiTouch.Event(Press [Point(Press Id(2) 10,10)])".
    KString toString() const;
    // The phase names of the touch phases; "Unknown" outside 0 to 3.
    static const char* phaseName(int32_t phase);

    friend bool operator==(const MultiTouchGestureEvent& a, const MultiTouchGestureEvent& b)
    {
        return a.payload == b.payload;
    }
    friend bool operator!=(const MultiTouchGestureEvent& a, const MultiTouchGestureEvent& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const MultiTouchGestureEvent& event);
};
static_assert(sizeof(MultiTouchGestureEvent) == 16);

struct MultiTouchGesturePoint {
    std::shared_ptr<MultiTouchPayload> payload;
    int32_t index = 0;

    // The point's fields; an index outside the points gives an empty point.
    const MultiTouchPayload::Point& fields() const;
    // "Gesture.MultiTouch.Event.Point(Move Id(2) 10,12)".
    KString toString() const;

    friend bool operator==(const MultiTouchGesturePoint& a, const MultiTouchGesturePoint& b)
    {
        return a.payload == b.payload && a.index == b.index;
    }
    friend bool operator!=(const MultiTouchGesturePoint& a, const MultiTouchGesturePoint& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const MultiTouchGesturePoint& point);
};
static_assert(sizeof(MultiTouchGesturePoint) == 24);

} // namespace Ruda::VM
