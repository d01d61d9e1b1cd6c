/*
 * Passes pointer samples to a least-squares strategy and reads velocities back from its fitted
 * polynomials. Beside the strategy's history it keeps the current pointer set, the active pointer
 * and the last sample time, which addSample uses to discard history after a pause. The tracker
 * owns the strategy for its whole life.
 */
#include "core/motion/pointer_velocity_tracker.h"

// Degree 2 fits position, velocity and acceleration; weighting 0 gives every sample the weight 1.
PointerVelocityTracker::PointerVelocityTracker() : m_strategy(new android::LeastSquaresVelocityTrackerStrategy(2, 0))
{
}

PointerVelocityTracker::~PointerVelocityTracker()
{
    delete m_strategy;
}

void PointerVelocityTracker::reset()
{
    m_currentIds = PointerIdBits();
    m_activeId = -1;
    m_strategy->reset();
}

void PointerVelocityTracker::dropPointers(PointerIdBits ids)
{
    PointerIdBits remaining;
    remaining.value = m_currentIds.value & ~ids.value;
    m_currentIds = remaining;
    // If the active pointer goes, the lowest remaining id takes over, or -1 when none is left.
    if (m_activeId != -1 && ids.has(m_activeId))
        m_activeId = remaining.firstId();
    m_strategy->dropPointers(ids);
}

void PointerVelocityTracker::addSample(int64_t time, PointerIdBits ids, const PointerPosition* positions)
{
    // A pointer that has not moved for a while has stopped: its older samples
    // no longer describe its motion.
    if ((ids.value & m_currentIds.value) && time >= m_lastTime + StopTime)
        m_strategy->reset();
    // Stored only after the pause test, which needs the previous sample's time.
    m_lastTime = time;
    m_currentIds = ids;
    if (m_activeId == -1 || !ids.has(m_activeId))
        m_activeId = ids.firstId();
    m_strategy->addSample(time, ids, positions);
}

bool PointerVelocityTracker::estimate(int32_t id, MotionEstimate* out) const
{
    return m_strategy->estimate(id, out);
}

bool PointerVelocityTracker::velocity(int32_t id, float* vx, float* vy) const
{
    MotionEstimate estimate;
    // Degree 0 carries a position but no slope. Otherwise coefficient 1 is the slope at the newest
    // sample, which lies at time 0.
    if (m_strategy->estimate(id, &estimate) && estimate.degree >= 1) {
        *vx = estimate.xCoefficients[1];
        *vy = estimate.yCoefficients[1];
        return true;
    }
    *vx = 0;
    *vy = 0;
    return false;
}
