#pragma once

#include "core/eventloop/event_loop.h"
#include "runtime/maps/platform/map_run_loop.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace KivoTest {

// Waits, without running a loop, until done() holds or the time is up.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// A thread running an EventLoop with a map run loop on it, as the map
// engine's threads are.
class MapTestThread {
public:
    MapTestThread()
    {
        m_loop = std::make_unique<EventLoop>();
        std::atomic<bool> started{false};
        m_loop->startRunLoopThread([this, &started] {
            m_mapLoop = new Platform::MapRunLoop();
            started = true;
        });
        waitFor([&] { return started.load(); });
    }
    ~MapTestThread()
    {
        run([this] {
            delete m_mapLoop;
            m_mapLoop = nullptr;
        });
        m_loop->quit(true);
    }
    MapTestThread(const MapTestThread&) = delete;
    MapTestThread& operator=(const MapTestThread&) = delete;

    // Runs the closure on the thread and waits for it.
    void run(const std::function<void()>& closure)
    {
        std::atomic<bool> done{false};
        m_loop->post([&] {
            closure();
            done = true;
        });
        waitFor([&] { return done.load(); }, 30000);
    }
    void post(std::function<void()> closure) { m_loop->post(std::move(closure)); }
    EventLoop* loop() const { return m_loop.get(); }
    Platform::MapRunLoop* mapLoop() const { return m_mapLoop; }

private:
    std::unique_ptr<EventLoop> m_loop;
    Platform::MapRunLoop* m_mapLoop = nullptr;
};

} // namespace KivoTest
