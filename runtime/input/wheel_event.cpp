#include "runtime/input/wheel_event.h"

#include <cmath>

float WheelEvent::zoomFactor() const
{
    const float dy = delta.y;
    if (dy == 0 || std::isnan(dy))
        return 1.0f;
    // 1.01^8000 is about 4e34: inside float range, so a huge precise delta
    // zooms a lot but never to infinity.
    constexpr double maxExponent = 8000;
    const double step = kind == Wheel ? 1.1 : std::pow(1.01, std::fmin(std::fabs(double(dy)), maxExponent));
    return float(dy > 0 ? step : 1.0 / step);
}

const char* WheelEvent::phaseName(int32_t phase)
{
    static const char* const names[] = {"Start", "Change", "ChangeInertia", "End"};
    return phase >= 1 && phase <= 4 ? names[phase - 1] : "None";
}

const char* WheelEvent::kindName(int32_t kind)
{
    return kind == TouchWheel ? "TouchWheel" : kind == PreciseWheel ? "PreciseWheel" : "Wheel";
}
