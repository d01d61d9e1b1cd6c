#pragma once

#include "core/eventloop/delegate.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace Platform {
class RunLoop;
}

// Runs posted closures and timers on one thread: the main thread, a thread of
// its own, or whichever thread binds it later. Work crosses threads only by
// posting closures to the loop of the thread that owns the objects.
class EventLoop {
public:
    enum Kind : int32_t {
        Unbound = 0, // no thread yet: closures wait until the loop is bound
        Attached = 1, // the bound thread's run loop drives the queue; exec does nothing
        RunLoop = 2, // exec runs the bound thread's run loop until quit
        Blocking = 3, // no run loop: exec waits on a condition variable
    };

    using Closure = std::function<void()>;
    class Private;

    explicit EventLoop(Kind kind = Unbound);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Binds an unbound loop to the calling thread; closures already queued run
    // as soon as the thread drives the loop. A loop is bound once.
    void bindToCurrentThread(Kind kind);
    Kind kind() const;
    bool isRunning() const;
    // Set by an owner that started a thread for the loop: the destructor
    // then quits the loop and waits for its thread's exec to end.
    void setRunning(bool running);
    bool isCurrentThread() const;

    // Any thread. The loop is woken only when its queue was empty.
    void post(Closure closure);
    void post(void (*function)(void*), void* data);
    // Destroys every queued closure without running it.
    void clear();

    // Runs the closure once, after ms milliseconds, on the loop's thread; any
    // thread. Loops without a run loop (unbound and blocking ones) take no
    // timers: the closure is dropped.
    void postDelayed(unsigned ms, Closure closure);
    // Runs the closure every ms milliseconds, the first time ms from now, and
    // answers its id (0 when the loop has no run loop, as above). An interval
    // of 0 fires once.
    uint64_t startTimer(unsigned ms, Closure closure);
    void stopTimer(uint64_t id);

    // On the bound thread: runs a RunLoop or Blocking loop until quit; returns
    // at once for the other kinds and for a loop that was told to quit.
    void exec();
    // Asks the loop to stop, for good. With wait, and from another thread,
    // blocks until exec has finished (a loop attached to a run loop that
    // someone else runs is not waited for).
    void quit(bool wait = false);
    // Holds the queue: closures stay queued (timers still fire). With wait,
    // from another thread, blocks until the loop's thread has seen the hold.
    void pause(bool wait = false);
    void resume();

    // Starts a detached thread that binds the loop as Blocking (or RunLoop),
    // calls start, runs exec, then calls finish. Answers false, with nothing
    // started, when no thread could be created.
    bool startThread(Closure start = {}, Closure finish = {});
    bool startRunLoopThread(Closure start = {}, Closure finish = {});

    // Creates the main loop on the calling thread, once.
    static void initMainLoop();
    static EventLoop* mainLoop();
    // The main loop on the main thread, else the thread's RunLoop-kind loop.
    static EventLoop* current();
    // The calling thread is the frame thread or the main loop's thread.
    static bool isMainThread();
    // Makes the calling thread count as the main thread (the display link
    // calls it on every frame).
    static void registerFrameThread();
    // A shared RunLoop-kind loop on a thread of its own, made on first use.
    static EventLoop* backgroundLoop();
    // For one-time creation of shared objects: atomic load; when null, lock,
    // load again, create, publish with an atomic store.
    static std::mutex& globalMutex();
    // Runs the closure once on the process-wide thread pool.
    static void runAsync(Closure closure);
    // The main thread and its run loop on the main thread, else the calling
    // thread and its run loop.
    static std::thread::id nativeThread();
    static Platform::RunLoop* nativeRunLoop();
    // Ends the application: emits aboutToQuit once and stops the main loop's
    // run loop, on the main thread.
    static void terminateApplication();

    // Emitted once when the application terminates.
    static delegate<void()> aboutToQuit;

private:
    Private* d;
};
