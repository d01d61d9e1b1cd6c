#pragma once

#include "core/geometry/vector2.h"

#include <cstdint>

// A scroll-wheel or trackpad scroll event as the windows deliver it.
struct WheelEvent {
    enum Phase : int32_t {
        None = 0,
        Start = 1,
        Change = 2,
        ChangeInertia = 3,
        End = 4
    };
    enum Kind : int32_t {
        Wheel = 0,
        PreciseWheel = 1,
        TouchWheel = 2
    };

    int32_t phase = None;
    bool hasValue = false; // whether value is present
    _Vector2<float> delta; // non-precise deltas come multiplied by 20
    uint64_t second = 0; // carried along, not read by the canvas
    uint64_t value = 0; // copied unchanged when present
    int32_t kind = Wheel;
    double timestamp = 0;
};
