/*
 * Keeps the process's modifier bits, double-click interval, clock override and modifier listener
 * in static storage, where the setters write and the getters read back.
 */
#include "runtime/input/input.h"

#include <ctime>
#include <utility>

namespace {

uint32_t g_modifiers = 0;
int64_t g_doubleClickInterval = 400000000;

std::function<uint64_t()>& clockOverride()
{
    static std::function<uint64_t()> clock;
    return clock;
}

std::function<void()>& modifiersChangedHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

uint32_t Input::currentModifiers()
{
    return g_modifiers;
}

void Input::setCurrentModifiers(uint32_t modifiers)
{
    // Bits without a named modifier are dropped before the comparison, so 0x21 after 0x1 counts as
    // no change and calls nobody.
    modifiers &= 0x1F;
    if (modifiers == g_modifiers)
        return;
    // Stored before the call, so a handler that asks currentModifiers() gets the new bits.
    g_modifiers = modifiers;
    // A copy: the handler may replace itself.
    if (std::function<void()> handler = modifiersChangedHandler())
        handler();
}

void Input::setModifiersChangedHandler(std::function<void()> handler)
{
    modifiersChangedHandler() = std::move(handler);
}

int64_t Input::doubleClickInterval()
{
    return g_doubleClickInterval;
}

void Input::setDoubleClickInterval(int64_t nanoseconds)
{
    // Zero and negative values leave the previous interval in place.
    if (nanoseconds > 0)
        g_doubleClickInterval = nanoseconds;
}

uint64_t Input::hostClock()
{
    if (const auto& clock = clockOverride())
        return clock();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

void Input::setHostClock(std::function<uint64_t()> clock)
{
    clockOverride() = std::move(clock);
}
