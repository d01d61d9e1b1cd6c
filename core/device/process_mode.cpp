/*
 * Holds the role in one atomic number that starts at 0; relaxed order keeps the number itself
 * whole across threads but publishes no other memory written before the store.
 */
#include "core/device/process_mode.h"

#include <atomic>

namespace {
std::atomic<int> g_processMode{0};
}

int processMode()
{
    return g_processMode.load(std::memory_order_relaxed);
}

void setProcessMode(int mode)
{
    g_processMode.store(mode, std::memory_order_relaxed);
}
