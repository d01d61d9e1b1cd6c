#pragma once

#include "core/string/kstring.h"

#include <atomic>
#include <cstdint>

namespace Kivo {

// Crash reporting without a crash service: a fatal signal (SEGV, BUS, ILL,
// FPE, ABRT) writes the crash marker, $XDG_DATA_HOME/kivo/crash-marker, from a
// handler on an alternate stack and raises the signal again; the next start
// reads the marker and removes it. A watchdog that declares a stall writes
// "stalled" into the marker and removes it when the main loop ticks again, so
// a process killed while stalled leaves "stalled" behind.
namespace CrashReporting {

// The crash state of this process, from the marker that the previous run left:
// 0 no crash known, 1 the previous run crashed, 2 the watchdog found the
// previous run stalled when it ended.
enum State {
    NoCrash = 0,
    Crashed = 1,
    Stalled = 2
};

// The marker's path for the current environment (read on every call).
KString markerPath();

// Reads the marker (the state above), removes it and installs the signal
// handler. Called once, from the start-up of the environment and the agent.
int start();
// The state that `start` read; `clear` sets it to 0.
int state();
void clear();

// Installs the fatal-signal handler only (the marker path is taken now).
void installSignalHandler();
// Takes the marker path now for the watchdog's marker (start and the
// handler take it themselves).
void rememberMarkerPath();

} // namespace CrashReporting

// Watches the main loop: the loop stores the monotonic time (nanoseconds) in
// the heartbeat on a 1000 ms timer and on every frame, and a thread named
// "Watchdog" checks it once a second. More than 5000 whole milliseconds
// between the heartbeat and the start of a round is a stall, unless a
// debugger traces the process (TracerPid in /proc/self/status).
class KivoWatchdog {
public:
    // A clock and a sleep of one second, replaceable for tests.
    struct Clock {
        uint64_t (*now)(); // nanoseconds on CLOCK_MONOTONIC
        void (*sleep)();
    };
    static Clock systemClock();

    // The process-wide watchdog: starts the main-loop timer and the thread.
    // Returns the existing one when called again.
    static KivoWatchdog* start();
    static KivoWatchdog* instance();
    // The frame hook: every frame stores the time in the heartbeat.
    static void frame();
    // Switches the stall test off (documentation export) or on again.
    static void setEnabled(bool on);

    // A watchdog without a timer or thread, driven round by round (tests and
    // the thread itself).
    explicit KivoWatchdog(Clock clock);
    void beat();
    void beatAt(uint64_t nanoseconds);
    // One round: the checks of a round that began at the clock's now.
    void round();
    bool stalled() const { return m_stalled; }

    // More than 5000 whole milliseconds between the heartbeat and the round.
    static bool isStall(uint64_t heartbeat, uint64_t roundStart);
    // Whether a debugger traces this process.
    static bool isTraced();

private:
    void run();

    Clock m_clock;
    std::atomic<uint64_t> m_heartbeat{0};
    bool m_stalled = false; // the watch thread's own state
};

} // namespace Kivo
