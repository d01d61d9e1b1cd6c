/*
 * Computes decay, bounce and spring motion from elapsed milliseconds and the curve's own
 * parameters. duration and evaluate read the parameters anew on each call and check them through
 * usable, so a bad one gives a duration of 0 and an immediate jump to the target. Bounce derives
 * its timing in flight, which both of its methods share, while decay and spring hand work to
 * helper functions.
 */
#include "runtime/animation/easing_physics.h"

#include "core/log/klog.h"

#include <cmath>
#include <cstring>

namespace {

void setFloat(void* slot, float value)
{
    std::memcpy(slot, &value, sizeof value);
}

template <class Cell>
double readCell(const Object* owner, const Cell& cell)
{
    return const_cast<Cell&>(cell).read(const_cast<Object*>(owner));
}

// The friction under which a velocity keeps 99 % of itself per millisecond.
constexpr float DefaultFriction = 10.050336f;

double signOf(double d)
{
    return d < 0 ? -1 : 1;
}

} // namespace

bool EasingPhysical::usable(double value, const char* name) const
{
    if (std::isfinite(value) && value > 0)
        return true;
    // One flag serves all parameters of the object, so after one report a different bad parameter
    // stays silent.
    if (!m_reported) {
        m_reported = true;
        KLog(static_cast<const Object*>(this)).appendObject(this)
            << ": " << name << " " << value << " is not a positive number; the motion ends at once";
    }
    return false;
}

EasingDecay::EasingDecay()
{
    setFloat(m_friction.slot, DefaultFriction);
}

int32_t EasingDecay::duration(const EasingState&) const
{
    const double friction = readCell(this, m_friction);
    return usable(friction, "friction") ? decayDuration(friction) : 0;
}

EasingValue EasingDecay::evaluate(int32_t elapsedMs, const EasingState& state) const
{
    const double friction = readCell(this, m_friction);
    if (!usable(friction, "friction"))
        return {0, state.to};
    const double k = -0.001 * friction;
    const double v = (state.from - state.to) * k;
    const double e = std::exp(elapsedMs * k);
    // This reduces to to + (from - to) * e. From 0 to 100 with the default friction, e is about
    // 0.366 after 100 ms, giving about 63.4.
    const double value = state.from + v * (e - 1) / k;
    // Both tests must hold: the first rules long distances, the second keeps short ones from
    // stopping early. From 0 to 100 this ends after about 917 ms.
    if (std::fabs(state.to - value) < 0.01 && std::fabs(e - 1) > 0.999)
        return {0, state.to};
    return {-1, value};
}

EasingBounce::EasingBounce()
{
    setFloat(m_gravity.slot, 5.0f);
    setFloat(m_elasticity.slot, 0.5f);
}

struct EasingBounce::Flight {
    double g = 0; // per ms^2
    double e = 0; // elasticity in [0, 1]
    double d = 0; // distance to + from
    double t0 = 0; // time of the first fall
    double v = 0; // speed at the first impact
    double total = 0; // time until the ball rests (infinite at elasticity 1)
};

bool EasingBounce::flight(const EasingState& state, Flight* out) const
{
    const double gravity = readCell(this, m_gravity);
    if (!usable(gravity, "gravity"))
        return false;
    const double elasticity = readCell(this, m_elasticity);
    Flight f;
    f.g = gravity / 1000;
    // NaN fails the comparison and becomes 0; values above 1 are cut to 1, since a larger one
    // would gain height with each bounce.
    f.e = elasticity > 0 ? std::fmin(1.0, elasticity) : 0;
    f.d = state.to - state.from;
    if (f.d == 0) {
        *out = f; // no distance: no flight at all
        return true;
    }
    f.t0 = std::sqrt(2 * std::fabs(f.d) / f.g);
    f.v = f.g * f.t0;
    // The bounce times form a geometric series. For distance 100 and the defaults, t0 = 200, v = 1
    // and total = 200 + 200 / 0.5 = 600 ms.
    f.total = f.t0 + (2 * f.e * f.v / f.g) / (1 - f.e);
    *out = f;
    return true;
}

int32_t EasingBounce::duration(const EasingState& state) const
{
    Flight f;
    if (!flight(state, &f))
        return 0;
    return Easing::saturatedMs(std::trunc(f.total));
}

EasingValue EasingBounce::evaluate(int32_t elapsedMs, const EasingState& state) const
{
    Flight f;
    if (!flight(state, &f))
        return {0, state.to};
    const double T = elapsedMs;
    if (T >= f.total)
        return {Easing::saturatedMs(std::trunc(T - f.total)), state.to};
    const double sign = signOf(f.d);
    if (T < f.t0)
        return {-1, state.from + sign * 0.5 * f.g * T * T};
    double r = T - f.t0;
    double w = f.v * f.e;
    double flightTime = 2 * w / f.g;
    // Finds the bounce that holds the moment, taking off whole flights and slowing the ball by the
    // elasticity each time. In the same example, 450 ms leaves r = 250; the first flight takes
    // 200, so r = 50, w = 0.25 and the value is 100 - 6.25 = 93.75.
    for (;;) {
        r = std::trunc(r);
        if (r <= flightTime)
            break;
        r -= flightTime;
        w *= f.e;
        flightTime = 2 * w / f.g;
        // Bounces this short are shown as rest, but -1 keeps the run going until total is reached.
        if (flightTime < 16)
            return {-1, state.to};
    }
    return {-1, state.to - sign * std::fabs(0.5 * f.g * r * r - w * r)};
}

EasingSpring::EasingSpring()
{
    setFloat(m_tension.slot, 200.0f);
    setFloat(m_friction.slot, DefaultFriction);
    setFloat(m_mass.slot, 1.0f);
}

int32_t EasingSpring::duration(const EasingState&) const
{
    const double tension = readCell(this, m_tension);
    const double friction = readCell(this, m_friction);
    const double mass = readCell(this, m_mass);
    // Checks in the same order as evaluate and stops at the first bad parameter, so that one is
    // named in the log.
    if (!usable(tension, "tension") || !usable(friction, "friction") || !usable(mass, "mass"))
        return 0;
    return springDuration(tension, friction, mass);
}

EasingValue EasingSpring::evaluate(int32_t elapsedMs, const EasingState& state) const
{
    const double tension = readCell(this, m_tension);
    const double friction = readCell(this, m_friction);
    const double mass = readCell(this, m_mass);
    if (!usable(tension, "tension") || !usable(friction, "friction") || !usable(mass, "mass"))
        return {0, state.to};
    return springValueAt(elapsedMs, state, 0, tension, friction, mass);
}
