#pragma once

// The display link: a periodic timer on the main loop (a timerfd) that calls
// its frame function with the host time of each refresh. The window layer
// starts it and ticks the canvas from the frame function.

#include <cstdint>
#include <functional>
#include <memory>

struct DisplayLinkPrivate;

class DisplayLink {
public:
    // Called on the run loop's thread with the host time in seconds. Missed
    // refreshes are folded into one call.
    using Frame = std::function<void(double hostSeconds)>;

    explicit DisplayLink(Frame frame);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Starts (or restarts with the new interval) on the calling thread's run
    // loop. False, with one log line, when the interval is not positive or
    // the timer cannot be made.
    bool start(int64_t intervalNs = 16666667);
    void stop();
    bool isRunning() const;

private:
    std::unique_ptr<DisplayLinkPrivate> d;
};
