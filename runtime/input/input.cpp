#include "runtime/input/input.h"

#include <ctime>

namespace {

uint32_t g_modifiers = 0;
int64_t g_doubleClickInterval = 500000000;

std::function<uint64_t()>& clockOverride()
{
    static std::function<uint64_t()> clock;
    return clock;
}

} // namespace

uint32_t Input::currentModifiers()
{
    return g_modifiers;
}

void Input::setCurrentModifiers(uint32_t modifiers)
{
    g_modifiers = modifiers & 0x1F;
}

int64_t Input::doubleClickInterval()
{
    return g_doubleClickInterval;
}

void Input::setDoubleClickInterval(int64_t nanoseconds)
{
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
