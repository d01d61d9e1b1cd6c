#pragma once

#include "runtime/paint/frame_clock.h"

#include <cstdint>

// A per-frame canvas callback that hands its owner the elapsed whole
// milliseconds of the canvas clock since it was started. It keeps no pointer
// of its own (elements are copied from images): the owner passes itself to
// start and stop, and stops it before it goes away.
template <class Owner, void (Owner::*Tick)(int64_t elapsedMs)>
class GestureTimer {
public:
    GestureTimer() = default;
    GestureTimer(const GestureTimer&) = delete;
    GestureTimer& operator=(const GestureTimer&) = delete;

    bool isRunning() const { return m_running; }
    void start(Owner* owner)
    {
        stop(owner);
        if (FrameClock* frameClock = FrameClock::current()) {
            m_running = true;
            frameClock->startAnimation(&frame, owner);
        }
    }
    void stop(Owner* owner)
    {
        if (!m_running)
            return;
        m_running = false;
        if (FrameClock* frameClock = FrameClock::current())
            frameClock->stopAnimation(&frame, owner);
    }

private:
    static Ruda::VM::FrameResult frame(Ruda::VM::FramePhase phase, double elapsed, double, bool*, void* data)
    {
        if (phase != Ruda::VM::FramePhase::Tick || !data)
            return Ruda::VM::FrameResult::Finished;
        (static_cast<Owner*>(data)->*Tick)(elapsed > 0 ? int64_t(elapsed) : 0);
        return Ruda::VM::FrameResult::KeepRunning;
    }

    bool m_running = false;
};
