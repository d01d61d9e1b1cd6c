#pragma once

#include "core/motion/velocity_tracker_strategy.h"

// Estimates the velocity of touch or mouse pointers from their recent
// movements; velocities are in the caller's position unit per second.
class PointerVelocityTracker {
public:
    PointerVelocityTracker();
    ~PointerVelocityTracker();
    PointerVelocityTracker(const PointerVelocityTracker&) = delete;
    PointerVelocityTracker& operator=(const PointerVelocityTracker&) = delete;

    static constexpr int64_t StopTime = 40000000; // ns

    void reset();
    void dropPointers(PointerIdBits ids);
    // positions: one per id of ids, in increasing id order.
    void addSample(int64_t time, PointerIdBits ids, const PointerPosition* positions);
    bool estimate(int32_t id, MotionEstimate* out) const;
    bool velocity(int32_t id, float* vx, float* vy) const;
    int32_t activeId() const { return m_activeId; }

private:
    int64_t m_lastTime = 0;
    PointerIdBits m_currentIds;
    int32_t m_activeId = -1;
    android::VelocityTrackerStrategy* m_strategy;
};
