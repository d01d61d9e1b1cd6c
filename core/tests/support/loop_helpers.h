#pragma once

#include "core/eventloop/platform/runloop.h"

#include <chrono>
#include <functional>
#include <thread>

namespace KivoTest {

// Runs the calling thread's run loop until done() holds or the timeout has
// passed; answers done().
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    auto loop = Platform::RunLoop::current();
    int64_t deadline = Platform::runLoopNow() + int64_t(timeoutMs) * 1000000;
    while (!done() && Platform::runLoopNow() < deadline)
        loop->runFor(2000000);
    return done();
}

// Waits without running a loop until done() holds or the timeout has passed.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return done();
}

} // namespace KivoTest
