#pragma once

// The arithmetic of easing curves, shared by the animation curves and the
// places that ease values with explicit parameters (the canvas, view
// controllers, buttons, the easing plot). Times are whole milliseconds.

#include <cstdint>

class EasingCurve;

// What a caller hands to a curve: the start and end values, the animation's
// duration in milliseconds and the curve (null: linear; not owned).
struct EasingState {
    double from = 0;
    double to = 0;
    int32_t duration = 0;
    const EasingCurve* curve = nullptr;
};

// One evaluation: status -1 while the motion runs, else the milliseconds the
// elapsed time passed its end; once finished the value is exactly `to`.
struct EasingValue {
    int32_t status = -1;
    double value = 0;
};

namespace Easing {

// A double of milliseconds as int32: truncated, saturated at the int32
// range, NaN counting as the largest value (a duration without end).
int32_t saturatedMs(double ms);
// elapsed - duration without overflow, saturated.
int32_t leftover(int32_t elapsed, int32_t duration);

// The linear interpolation in double precision that a state without a
// curve gets.
EasingValue linearValueAt(const EasingState& state, int32_t elapsedMs);

} // namespace Easing

// from + (to - from) * y(s) where x(s) of the cubic Bezier curve from (0, 0)
// to (1, 1) through (x1, y1), (x2, y2) meets progress t; t is held in [0, 1].
float cubicBezierEase(float t, float from, float to, float x1, float y1, float x2, float y2);

float cubicBezier(float s, float p0, float p1, float p2, float p3);
// The value at time t on the cubic curve through (0,0), (x1,y1), (x2,y2) and
// (1,1), scaled from..to. t is held in [0, 1] (NaN counts as 0) and the
// bisection stops after 64 halvings.
float bezierEase(float t, float from, float to, float x1, float y1, float x2, float y2);
float smoothEase(
    float t, float from, float to, double speedIn, double speedOut, double influenceIn, double influenceOut);
EasingValue smoothValueAt(int32_t elapsedMs, const EasingState& state, double speedIn, double speedOut,
    double influenceIn, double influenceOut);

// Exponential decay with friction F (per second; the velocity keeps
// exp(-0.001 F) of itself per millisecond).
EasingValue decayValueAt(int32_t elapsedMs, const EasingState& state, double minVelocity, double friction);
int32_t decayDuration(double friction);
double decayDistance(double velocity, double friction);
double decayVelocity(double from, double to, double friction);

// A damped spring from `from` to `to` with a start velocity.
EasingValue springValueAt(
    int32_t elapsedMs, const EasingState& state, double velocity, double tension, double friction, double mass);
int32_t springDuration(double tension, double friction, double mass);
// The friction, limited to critical damping.
double criticalFriction(double tension, double friction, double mass);
