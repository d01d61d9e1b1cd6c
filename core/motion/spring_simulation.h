#pragma once

// A damped spring integrated in fixed steps of one millisecond: the working
// record of one spring evaluation, filled fresh for every evaluation.
class SpringSimulation {
public:
    // The moving state: x is the distance still to go, v its velocity.
    struct State {
        double x = 0;
        double v = 0;
    };

    SpringSimulation(double tension, double friction, double mass, double positionThreshold, double velocityThreshold,
        double accelerationThreshold)
        : m_tension(tension), m_friction(friction), m_mass(mass), m_positionThreshold(positionThreshold),
          m_velocityThreshold(velocityThreshold), m_accelerationThreshold(accelerationThreshold)
    {
    }

    double acceleration(double x, double v) const;
    // One classical fourth-order Runge-Kutta step of length h.
    void rk4Step(State& state, double time, double h);
    // Advances the state by dt seconds (at most 30 per call) in steps of
    // 0.001 s, carrying the remainder in the accumulator; time counts the
    // steps taken.
    void advance(State& state, double& time, double dt);
    bool isAtRest() const;

    double lastPosition() const { return m_lastPosition; }
    double lastVelocity() const { return m_lastVelocity; }
    double lastAcceleration() const { return m_lastAcceleration; }

    static constexpr double Step = 0.001;
    static constexpr double MaxSlice = 30;

private:
    double m_tension;
    double m_friction;
    double m_mass;
    double m_positionThreshold;
    double m_velocityThreshold;
    double m_accelerationThreshold;
    double m_accumulator = 0;
    double m_lastPosition = 0;
    double m_lastVelocity = 0;
    double m_lastAcceleration = 0;
    bool m_stepped = false;
};
