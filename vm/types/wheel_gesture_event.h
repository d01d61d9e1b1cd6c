#pragma once

// The value "Gesture.$Wheel.Event": what a wheel element's "scrolled"
// handlers receive. Copies share one immutable record of the wheel event.

#include "core/geometry/vector2.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace Ruda::VM {

struct WheelGestureEvent {
    // "Gesture.$Wheel.Event.Phase", the wheel phases with their numbers.
    enum Phase : int32_t {
        None = 0,
        Start = 1,
        Change = 2,
        ChangeInertia = 3,
        End = 4
    };
    struct Record {
        int32_t phase = None;
        double timestamp = 0; // seconds
        _Vector2<float> point; // in the element's item
        _Vector2<float> delta; // as delivered
        double magnify = 1;
    };

    std::shared_ptr<const Record> record;

    // The record's fields, or those of an empty value (phase None, zero
    // positions, magnify 1).
    const Record& fields() const;
    // "Gesture.$Wheel.Event(Change (3, 4))"; phases outside 1 to 4 print
    // as None.
    KString toString() const;

    friend bool operator==(const WheelGestureEvent& a, const WheelGestureEvent& b);
    friend bool operator!=(const WheelGestureEvent& a, const WheelGestureEvent& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const WheelGestureEvent& event);
};
static_assert(sizeof(WheelGestureEvent) == 16);

} // namespace Ruda::VM
