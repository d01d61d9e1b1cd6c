#pragma once

#include "core/geometry/vector2.h"
#include "runtime/input/wheel_event.h"

#include <cstdint>

// A scroll as the window layer reads it (from XI2 scroll valuators or the
// core buttons 4 to 7), before the wheel-gesture rules apply.
struct ScrollRecord {
    enum Phase : int32_t {
        NoPhase = 0, // the device reports none (a plain wheel)
        MayBegin,
        Began,
        Changed,
        Ended,
        Cancelled,
        Other, // a phase value that names none of the above
    };
    Phase phase = NoPhase;
    bool momentum = false; // the device's own inertia events
    bool preciseDeltas = false; // deltas in points rather than notches
    _Vector2<float> delta; // scrolling deltas
    double timestamp = 0; // seconds
};

// Turns scroll records into wheel events. Holds only whether a wheel
// gesture is under way, which the phases start and end.
class ScrollTranslator {
public:
    // False when the record makes no event (momentum, a phase out of turn,
    // a phaseless record during a gesture); otherwise fills event.
    bool translate(const ScrollRecord& record, WheelEvent& event);
    bool isUnderWay() const { return m_underWay; }

private:
    bool m_underWay = false;
};
