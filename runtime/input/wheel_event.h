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

    // The size a delta component must reach along one axis before a wheel
    // receiver locks onto that axis.
    static constexpr float lockThreshold = 10;

    // Phases that carry a scroll amount: none, Change and ChangeInertia.
    bool isUpdate() const { return phase == None || phase == Change || phase == ChangeInertia; }
    bool isTouchWheel() const { return kind == TouchWheel; }
    // The zoom step of the vertical delta: 1.1 per plain notch whatever its
    // size, 1.01^|dy| for precise deltas, inverted for negative dy; 1 for 0
    // or NaN. The exponent is clamped so that the factor stays finite.
    float zoomFactor() const;

    // "None" outside 1 to 4.
    static const char* phaseName(int32_t phase);
    // "Wheel" outside 1 and 2.
    static const char* kindName(int32_t kind);
};
