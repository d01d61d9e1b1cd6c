#pragma once

// The value "Gesture.SingleTouch.Event": what a single-touch element's
// "pressed", "moved" and "released" handlers receive. Copies share one
// immutable record.

#include "core/geometry/vector2.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace Ruda::VM {

struct TouchGestureEvent {
    // "Gesture.SingleTouch.Event.Phase".
    enum Phase : int32_t {
        Press = 0,
        Move = 1,
        Stationary = 2,
        Release = 3
    };
    struct Record {
        int32_t phase = Stationary;
        double timestamp = 0; // seconds
        _Vector2<float> point; // all in the element's item
        _Vector2<float> previousPoint;
        _Vector2<float> pressPoint;
    };

    std::shared_ptr<const Record> record;

    // The record's fields, or those of an empty value (Stationary, zeros).
    const Record& fields() const;
    // "Gesture.SingleTouch.Event(Move (3, 4))".
    KString toString() const;

    // The same record, or two records with equal fields; an empty value
    // equals only an empty value.
    friend bool operator==(const TouchGestureEvent& a, const TouchGestureEvent& b);
    friend bool operator!=(const TouchGestureEvent& a, const TouchGestureEvent& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const TouchGestureEvent& event);
};
static_assert(sizeof(TouchGestureEvent) == 16);

} // namespace Ruda::VM
