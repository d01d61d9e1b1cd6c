#pragma once

#include <cstdint>
#include <functional>

class EventLoop;

// A timer of the map engine on the calling thread's current EventLoop:
// after the timeout, then every repeat interval until stopped (a repeat of 0
// fires once). Durations are nanoseconds, truncated to whole milliseconds.
namespace Platform {

class MapTimer {
public:
    MapTimer() = default;
    ~MapTimer();
    MapTimer(const MapTimer&) = delete;
    MapTimer& operator=(const MapTimer&) = delete;

    // Starting a timer that is armed replaces it: the earlier event-loop
    // timer is stopped first, so it never fires again.
    void start(int64_t timeoutNs, int64_t repeatNs, std::function<void()> callback);
    void stop();
    bool isArmed() const { return m_timerId != 0; }

    // Nanoseconds to the milliseconds an EventLoop timer takes (toward zero,
    // negative durations as 0).
    static unsigned toMilliseconds(int64_t ns);

private:
    void timerFired();

    EventLoop* m_loop = nullptr;
    bool m_active = false;
    uint64_t m_timerId = 0;
    int64_t m_repeatMs = 0;
    std::function<void()> m_callback;
};

} // namespace Platform
