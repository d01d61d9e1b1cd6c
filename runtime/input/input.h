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
    // Set by the window layer as events arrive (and by tests); a change of
    // the bits calls the modifiers-changed handler.
    static void setCurrentModifiers(uint32_t modifiers);
    static bool isShiftDown() { return currentModifiers() & Shift; }
    static bool isCommandDown() { return currentModifiers() & Command; }
    static bool isOptionDown() { return currentModifiers() & Option; }
    static bool isControlDown() { return currentModifiers() & Control; }
    static bool isFnDown() { return currentModifiers() & Fn; }
    // True when every given bit is held.
    static bool areModifiersDown(uint32_t bits) { return (currentModifiers() & bits) == bits; }
    // The one process-wide listener of modifier changes; empty clears it.
    static void setModifiersChangedHandler(std::function<void()> handler);

    // Nanoseconds; 400 ms until the window layer reads the XSETTINGS value.
    static int64_t doubleClickInterval();
    static void setDoubleClickInterval(int64_t nanoseconds);

    // The host clock in nanoseconds (monotonic); a null function restores it.
    static uint64_t hostClock();
    static void setHostClock(std::function<uint64_t()> clock);
};
