#pragma once

// The value "Gesture.Pan.Event": what a pan element's "started", "panned"
// and "ended" handlers receive. A plain record copied by value.

#include "core/geometry/vector2.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <iosfwd>

namespace Ruda::VM {

struct PanGestureEvent {
    // "Gesture.Pan.Event.Phase".
    enum Phase : uint32_t {
        None = 0,
        Start = 1,
        Pan = 2,
        End = 3
    };
    uint32_t phase = None;
    _Vector2<float> delta; // movement of this event; zero in Start and End
    _Vector2<float> distance; // the recognizer's total when sent
    _Vector2<float> velocity; // points per millisecond
    uint32_t reserved = 0;

    // "Gesture.Pan.Event(phase: Pan, distance: Vec2(..), delta: Vec2(..),
    // velocity: Vec2(..))"; a phase above 3 prints no name.
    KString toString() const;

    // Equal phases and the six numbers equal as numbers (NaN never is).
    friend bool operator==(const PanGestureEvent& a, const PanGestureEvent& b)
    {
        return a.phase == b.phase && a.delta.x == b.delta.x && a.delta.y == b.delta.y && a.distance.x == b.distance.x &&
            a.distance.y == b.distance.y && a.velocity.x == b.velocity.x && a.velocity.y == b.velocity.y;
    }
    friend bool operator!=(const PanGestureEvent& a, const PanGestureEvent& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const PanGestureEvent& event);
};
static_assert(sizeof(PanGestureEvent) == 32);
static_assert(offsetof(PanGestureEvent, delta) == 4);
static_assert(offsetof(PanGestureEvent, distance) == 12);
static_assert(offsetof(PanGestureEvent, velocity) == 20);

} // namespace Ruda::VM
