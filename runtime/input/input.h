#pragma once

#include <cstdint>
#include <functional>

// Process-wide input settings that the platform layer supplies: the modifier
// keys of the current event, the double-click interval and the host clock.
// Each is a seam that tests set; nothing here reads the platform itself.
class Input {
public:
    // Modifier bits of the current event.
    enum Modifier : uint32_t {
        Shift = 0x1,
        Command = 0x2,
        Option = 0x4,
        Control = 0x8,
        Fn = 0x10
    };

    static uint32_t currentModifiers();
    // Set by the window layer as events arrive (and by tests).
    static void setCurrentModifiers(uint32_t modifiers);
    static bool isCommandDown() { return currentModifiers() & Command; }
    static bool isOptionDown() { return currentModifiers() & Option; }

    // Nanoseconds; 500 ms until the window layer reads the desktop's setting.
    static int64_t doubleClickInterval();
    static void setDoubleClickInterval(int64_t nanoseconds);

    // The host clock in nanoseconds (monotonic); a null function restores it.
    static uint64_t hostClock();
    static void setHostClock(std::function<uint64_t()> clock);
};
