/*
 * Integrates a damped spring around x = 0 and judges when it has settled. advance splits the given
 * time into fixed Runge-Kutta steps, carries the unused rest to its next call and records the last
 * motion values, which isAtRest compares with the thresholds.
 */
#include "core/motion/spring_simulation.h"

#include <cmath>

double SpringSimulation::acceleration(double x, double v) const
{
    return (-m_tension / m_mass) * x - (m_friction / m_mass) * v;
}

void SpringSimulation::rk4Step(State& state, double, double h)
{
    const double k1x = state.v;
    const double k1v = acceleration(state.x, state.v);
    const double k2x = state.v + h / 2 * k1v;
    const double k2v = acceleration(state.x + h / 2 * k1x, k2x);
    const double k3x = state.v + h / 2 * k2v;
    const double k3v = acceleration(state.x + h / 2 * k2x, k3x);
    const double k4x = state.v + h * k3v;
    const double k4v = acceleration(state.x + h * k3x, k4x);
    // The middle slopes count twice and the sum is divided by 6.
    const double sx = ((k2x + k3x) + (k2x + k3x) + k1x + k4x) * 0.16666666666666666;
    const double sv = ((k2v + k3v) + (k2v + k3v) + k1v + k4v) * 0.16666666666666666;
    state.x += h * sx;
    state.v += h * sv;
    m_lastAcceleration = sv;
}

void SpringSimulation::advance(State& state, double& time, double dt)
{
    m_stepped = true;
    // An oversized slice leaves state and time untouched but zeroes the recorded motion, so
    // isAtRest then reports rest for positive thresholds.
    if (dt > MaxSlice) {
        m_lastPosition = 0;
        m_lastVelocity = 0;
        m_lastAcceleration = 0;
        return;
    }
    m_accumulator += dt;
    State current = state;
    State previous = current;
    while (m_accumulator >= Step) {
        previous = current;
        rk4Step(current, time, Step);
        time += Step;
        m_accumulator += -Step;
    }
    // Blends the last two steps by the unused fraction: from an empty accumulator, 0.0024 s takes
    // two steps and mixes 0.6 of the first with 0.4 of the second.
    const double a = m_accumulator / Step;
    state.x = (1 - a) * previous.x + a * current.x;
    state.v = (1 - a) * previous.v + a * current.v;
    m_lastPosition = state.x;
    m_lastVelocity = state.v;
}

bool SpringSimulation::isAtRest() const
{
    // The velocity and acceleration thresholds are compared with squares, the position threshold
    // with a plain distance.
    return m_stepped && std::fabs(m_lastPosition) < m_positionThreshold &&
        m_lastVelocity * m_lastVelocity < m_velocityThreshold &&
        m_lastAcceleration * m_lastAcceleration < m_accelerationThreshold;
}
