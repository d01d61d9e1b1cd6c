#include "runtime/maps/platform/map_timer.h"

#include "core/eventloop/event_loop.h"

#include <limits>

namespace Platform {

MapTimer::~MapTimer()
{
    stop();
}

unsigned MapTimer::toMilliseconds(int64_t ns)
{
    if (ns <= 0)
        return 0;
    const int64_t ms = ns / 1000000;
    return ms > int64_t(std::numeric_limits<unsigned>::max()) ? std::numeric_limits<unsigned>::max() : unsigned(ms);
}

void MapTimer::start(int64_t timeoutNs, int64_t repeatNs, std::function<void()> callback)
{
    stop();
    m_loop = EventLoop::current();
    m_repeatMs = toMilliseconds(repeatNs);
    m_callback = std::move(callback);
    m_active = true;
    if (m_loop)
        m_timerId = m_loop->startTimer(toMilliseconds(timeoutNs), [this] { timerFired(); });
}

void MapTimer::stop()
{
    if (m_timerId != 0 && m_loop)
        m_loop->stopTimer(m_timerId);
    m_timerId = 0;
}

void MapTimer::timerFired()
{
    if (m_active) {
        m_active = false;
        // An EventLoop timer repeats at its own interval: the first one is
        // replaced by one at the repeat interval, or by none.
        stop();
        if (m_repeatMs != 0 && m_loop)
            m_timerId = m_loop->startTimer(unsigned(m_repeatMs), [this] { timerFired(); });
    }
    // The callback may stop or restart this timer, or destroy its owner:
    // it runs from a copy.
    std::function<void()> callback = m_callback;
    if (callback)
        callback();
}

} // namespace Platform
