#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// The run loop of a thread: sources signalled from any thread and performed on
// the loop's thread, one-shot and repeating timers, observers of the loop's
// activities and level-triggered watches of file descriptors. Runs may nest:
// a callback may run the same loop again, and everything added to the loop
// fires in the nested run too, except a timer, observer or watch whose own
// callback is the one that is running. Built on poll, eventfd and timerfd.
namespace Platform {

class RunLoop;
class RunLoopPrivate;

// Times are nanoseconds of the monotonic clock (monotonicTicks).
int64_t runLoopNow();

class RunLoopSource {
public:
    explicit RunLoopSource(std::function<void()> perform);
    RunLoopSource(const RunLoopSource&) = delete;
    RunLoopSource& operator=(const RunLoopSource&) = delete;

    // Marks the source for a perform; callable from any thread. The caller
    // then wakes the loop (RunLoop::wakeUp) if it may be waiting.
    void signal() { m_signalled.store(true, std::memory_order_seq_cst); }
    bool isSignalled() const { return m_signalled.load(std::memory_order_relaxed); }
    // Withdraws a signal that has nothing left to do.
    void clearSignal() { m_signalled.store(false, std::memory_order_relaxed); }
    // No perform after this; the loop drops the source.
    void invalidate() { m_valid.store(false); }
    bool isValid() const { return m_valid.load(); }

private:
    friend class RunLoop;
    friend class RunLoopPrivate;
    std::function<void()> m_perform;
    std::atomic<bool> m_signalled{false};
    std::atomic<bool> m_valid{true};
};

class RunLoopTimer {
public:
    // Fires first at fireTime (runLoopNow's scale), then every interval
    // nanoseconds; an interval of 0 or less fires once.
    RunLoopTimer(int64_t fireTime, int64_t interval, std::function<void()> handler);
    RunLoopTimer(const RunLoopTimer&) = delete;
    RunLoopTimer& operator=(const RunLoopTimer&) = delete;

    bool isRepeating() const { return m_interval > 0; }
    bool isValid() const { return m_valid.load(); }

private:
    friend class RunLoop;
    friend class RunLoopPrivate;
    std::function<void()> m_handler;
    int64_t m_fireTime;
    int64_t m_interval;
    std::atomic<bool> m_valid{true};
    bool m_scheduled = false; // in a loop's timer list (under the loop's mutex)
};

class RunLoopObserver {
public:
    enum Activity : unsigned {
        Entry = 1,
        BeforeWaiting = 2,
        AfterWaiting = 4,
        Exit = 8,
        AllActivities = 15,
    };
    // A non-repeating observer is dropped after its first call.
    RunLoopObserver(unsigned activities, bool repeats, std::function<void(Activity)> callback);
    RunLoopObserver(const RunLoopObserver&) = delete;
    RunLoopObserver& operator=(const RunLoopObserver&) = delete;

    bool isValid() const { return m_valid.load(); }
    void invalidate() { m_valid.store(false); }

private:
    friend class RunLoop;
    friend class RunLoopPrivate;
    std::function<void(Activity)> m_callback;
    unsigned m_activities;
    bool m_repeats;
    bool m_firing = false;
    std::atomic<bool> m_valid{true};
};

class RunLoopFdWatch {
public:
    enum Events : unsigned {
        Readable = 1,
        Writable = 2,
    };
    // Calls back on the loop's thread with the descriptor and the events it
    // is ready for, on every turn while it stays ready. Hang-ups and errors
    // are reported as readiness for the watched events, so that the reader
    // sees the end of file or the error. The descriptor is never closed here;
    // a descriptor closed while watched is dropped from the watch.
    RunLoopFdWatch(int fd, unsigned events, std::function<void(int, unsigned)> callback);
    RunLoopFdWatch(const RunLoopFdWatch&) = delete;
    RunLoopFdWatch& operator=(const RunLoopFdWatch&) = delete;

    int fd() const { return m_fd; }
    unsigned events() const { return m_events.load(); }
    // Changes the events watched; on another thread than the loop's, wake
    // the loop afterwards.
    void setEvents(unsigned events) { m_events.store(events); }
    bool isValid() const { return m_valid.load(); }
    void invalidate() { m_valid.store(false); }

private:
    friend class RunLoop;
    friend class RunLoopPrivate;
    std::function<void(int, unsigned)> m_callback;
    int m_fd;
    std::atomic<unsigned> m_events;
    bool m_firing = false;
    std::atomic<bool> m_valid{true};
};

class RunLoop {
public:
    enum class RunResult {
        Stopped,
        TimedOut,
    };

    // The calling thread's run loop, created on first use; it lives while
    // the thread or any holder of the pointer does.
    static std::shared_ptr<RunLoop> current();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    std::thread::id thread() const { return m_thread; }
    bool isCurrent() const { return std::this_thread::get_id() == m_thread; }

    // Adding and removing are callable from any thread. Removing ends an
    // item for good: it is not called again, not even by a turn that is
    // already under way.
    void addSource(const std::shared_ptr<RunLoopSource>& source);
    void removeSource(const std::shared_ptr<RunLoopSource>& source);
    void addTimer(const std::shared_ptr<RunLoopTimer>& timer);
    // Stops the timer: it does not fire again once this returns (unless its
    // handler is running on the loop's thread right now).
    void removeTimer(const std::shared_ptr<RunLoopTimer>& timer);
    void addObserver(const std::shared_ptr<RunLoopObserver>& observer);
    void removeObserver(const std::shared_ptr<RunLoopObserver>& observer);
    void addFdWatch(const std::shared_ptr<RunLoopFdWatch>& watch);
    void removeFdWatch(const std::shared_ptr<RunLoopFdWatch>& watch);

    // On the loop's thread only (elsewhere both return Stopped at once):
    // runs until stop().
    void run();
    // On the loop's thread only: runs until stop() or until timeout
    // nanoseconds have passed; a timeout of 0 runs one turn without waiting.
    RunResult runFor(int64_t timeout);
    // Any thread: ends the innermost run of this loop (or the next run when
    // none is running).
    void stop();
    // Any thread: makes a waiting loop take another turn.
    void wakeUp();
    // Any thread: whether a timer is scheduled or a source is signalled, that
    // is, whether running the loop would still do something without outside
    // input (descriptor watches do not count).
    bool hasPendingWork() const;

    // How many times wakeUp was called: the cost of waking the loop.
    uint64_t wakeUpCount() const { return m_wakeUps.load(std::memory_order_relaxed); }
    // How deep runs are nested on the loop's thread now (0 when not running).
    int depth() const;

private:
    RunLoop();
    RunResult runUntil(int64_t deadline);

    std::thread::id m_thread;
    std::unique_ptr<RunLoopPrivate> d;
    std::atomic<uint64_t> m_wakeUps{0};
};

} // namespace Platform
