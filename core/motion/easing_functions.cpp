/*
 * Turns an elapsed time in milliseconds into an animated value, by linear, Bezier,
 * exponential-decay or spring motion. The Bezier paths search for the curve parameter whose x
 * equals the progress, then scale that parameter's y to the value range. Linear and smooth motion
 * end at the state's duration and report the time left over; decay and spring ignore that
 * duration, end once close enough to the target and report 0. The functions keep no state between
 * calls, so a spring is integrated again from its start on each evaluation.
 */
#include "core/motion/easing_functions.h"

#include "core/motion/spring_simulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Easing {

int32_t saturatedMs(double ms)
{
    // NaN and large values must be caught before the cast, which is undefined outside the int32
    // range.
    if (std::isnan(ms) || ms >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (ms <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(ms);
}

int32_t leftover(int32_t elapsed, int32_t duration)
{
    const int64_t d = int64_t(elapsed) - int64_t(duration);
    return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

EasingValue linearValueAt(const EasingState& state, int32_t elapsedMs)
{
    // With elapsed times from 0 up, a duration of 0 goes to the finished return and never reaches
    // the division. From 0 to 10 over 200 ms, 50 ms gives 2.5 and 230 ms gives status 30 with
    // value 10.
    if (elapsedMs < state.duration)
        return {-1, state.from + elapsedMs * (state.to - state.from) / state.duration};
    return {leftover(elapsedMs, state.duration), state.to};
}

} // namespace Easing

float cubicBezier(float s, float p0, float p1, float p2, float p3)
{
    const float u = 1 - s;
    return u * u * u * p0 + 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s * p3;
}

float bezierEase(float t, float from, float to, float x1, float y1, float x2, float y2)
{
    // Written as a negated test so that NaN, which fails every comparison, becomes 0.
    if (!(t > 0))
        t = 0;
    else if (t > 1)
        t = 1;
    float s = 0.5f;
    float lo = 0;
    float hi = 1;
    // This is x(s) at s = 0.5, where both middle weights are 3/8 and the last is 1/8, so the loop
    // starts with x and s in step.
    float x = 0.375f * x1 + 0.375f * x2 + 0.125f;
    for (int i = 0; i < 64 && double(std::fabs(x - t)) > 0.0001; ++i) {
        if (!(t > x))
            hi = s;
        if (x < t)
            lo = s;
        s = (lo + hi) / 2;
        x = cubicBezier(s, 0, x1, x2, 1);
    }
    return from + (to - from) * cubicBezier(s, 0, y1, y2, 1);
}

float smoothEase(
    float t, float from, float to, double speedIn, double speedOut, double influenceIn, double influenceOut)
{
    // Each speed is the curve's slope at its end and each influence the horizontal reach of the
    // control point. Speeds of 0 with influences of 0.25 give the points (0.25, 0) and (0.75, 1).
    return bezierEase(t, from, to, float(influenceIn), float(speedIn * influenceIn), float(1 - influenceOut),
        float(1 - speedOut * influenceOut));
}

EasingValue smoothValueAt(int32_t elapsedMs, const EasingState& state, double speedIn, double speedOut,
    double influenceIn, double influenceOut)
{
    if (elapsedMs >= state.duration)
        return {Easing::leftover(elapsedMs, state.duration), state.to};
    const float t = float(elapsedMs) / float(state.duration);
    return {
        -1, double(smoothEase(t, float(state.from), float(state.to), speedIn, speedOut, influenceIn, influenceOut))};
}

EasingValue decayValueAt(int32_t elapsedMs, const EasingState& state, double minVelocity, double friction)
{
    double k = -0.001 * friction;
    double v = k * (state.from - state.to);
    // A start velocity weaker than minVelocity in the same direction is raised to it, and k is
    // rederived so that the motion still converges on the target. From 0 to 100 with friction 2, v
    // is 0.2 per ms; a minVelocity of 0.5 changes k from -0.002 to -0.005.
    if (state.from != state.to && ((v < 0 && minVelocity < v) || (v > 0 && minVelocity > v))) {
        v = minVelocity;
        k = minVelocity / (state.from - state.to);
    }
    const double value = state.from + v * (std::exp(elapsedMs * k) - 1) / k;
    // The exponential only approaches the target, so half a unit away counts as arrived.
    if (std::fabs(state.to - value) < 0.5)
        return {0, state.to};
    return {-1, value};
}

int32_t decayDuration(double friction)
{
    // The time until 1% of the velocity is left: friction 2 gives 2302 ms, friction 0 saturates at
    // the int32 maximum.
    return Easing::saturatedMs(std::log(0.01) / (-0.001 * friction));
}

double decayDistance(double velocity, double friction)
{
    // The whole path of a decaying velocity per millisecond, the inverse of decayVelocity: 0.2
    // with friction 2 travels 100.
    return velocity / (0.001 * friction);
}

double decayVelocity(double from, double to, double friction)
{
    return (from - to) * (-0.001 * friction);
}

EasingValue springValueAt(
    int32_t elapsedMs, const EasingState& state, double velocity, double tension, double friction, double mass)
{
    const double d = state.to - state.from;
    // Without a distance the rest thresholds below would be zero, and isAtRest compares strictly,
    // so it could not report rest.
    if (std::fabs(d) <= 1e-12)
        return {0, state.to};
    friction = criticalFriction(tension, friction, mass);
    const double q = std::fabs(0.01 * d);
    SpringSimulation simulation(tension, friction, mass, 0.5 * q, 25 * q, 625 * q * q);
    SpringSimulation::State moving{d, velocity};
    double remaining = 0.001 * elapsedMs;
    double time = 0;
    while (remaining > 0) {
        // advance does not integrate slices above MaxSlice; 70 s are fed as 30, 30 and 10.
        const double slice = std::min(SpringSimulation::MaxSlice, remaining);
        simulation.advance(moving, time, slice);
        remaining -= slice;
    }
    if (simulation.isAtRest())
        return {0, state.to};
    // The simulated x is the distance still to go, so the distance covered is d - x.
    return {-1, state.from + (d - moving.x)};
}

int32_t springDuration(double, double friction, double mass)
{
    // The time in which exp(-friction / mass * t) falls to a millionth; friction 10 and mass 1
    // give 1381 ms. Tension plays no part.
    return Easing::saturatedMs(std::log(1e-6) / (-0.001 * friction / mass));
}

double criticalFriction(double tension, double friction, double mass)
{
    // Critical damping is where friction squared equals 4 * mass * tension. Tension 100 and mass 1
    // limit a friction of 30 to 20 and leave 15 as it is.
    if (friction * friction > 4 * mass * tension)
        return 2 * std::sqrt(tension * mass);
    return friction;
}

float cubicBezierEase(float t, float from, float to, float x1, float y1, float x2, float y2)
{
    // Progress outside [0, 1] is held at the ends; NaN counts as the start.
    if (!(t > 0))
        t = 0;
    else if (t > 1)
        t = 1;
    // The end points are fixed at 0 and 1, so the p0 term vanishes and the last weight stands
    // alone.
    auto bezier = [](float s, float p1, float p2) {
        const float u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    float low = 0, high = 1, s = 0.5f;
    // Bisection halves the interval every step: 32 steps are far below float
    // precision, and bound the search for curves whose x is not monotonic.
    for (int step = 0; step < 32; ++step) {
        const float x = bezier(s, x1, x2);
        if (std::fabs(x - t) < 0.0001f)
            break;
        if (t > x)
            low = s;
        else
            high = s;
        s = (low + high) / 2;
    }
    return from + (to - from) * bezier(s, y1, y2);
}
