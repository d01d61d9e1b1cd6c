#pragma once

// The canvas's frame loop: the clock, the per-frame callbacks, the frame task
// and the statistics of a tick (canvas_frame_loop.cpp).

#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/task.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class Canvas;
class Item;

class CanvasFrameLoop {
public:
    using FrameCallback = Ruda::VM::CanvasHooks::FrameCallback;
    using FramePhase = Ruda::VM::FramePhase;
    using FrameResult = Ruda::VM::FrameResult;

    explicit CanvasFrameLoop(Canvas& canvas);
    ~CanvasFrameLoop();
    CanvasFrameLoop(const CanvasFrameLoop&) = delete;
    CanvasFrameLoop& operator=(const CanvasFrameLoop&) = delete;

    // One tick at the host time in seconds, in named steps: moveClock (by
    // exactly 16 ms when stepping), polishAfterSafeAreas, followPointer
    // (hover and drag), the texture work, runAnimations unless paused,
    // completeFrameTask, polish, collection, recordTick. The caller then
    // records the roots that ask for it (each recording polishes first).
    void advance(bool stepping, double seconds);
    // The frame's polish step: lays out what is queued for polish and
    // answers whether there was any. Each point of a frame that needs laid-out
    // geometry calls it (before hover and drag, after the frame task, before
    // a root is recorded); a point finds work only when a step since the
    // last one queued some, so a frame's layout is done once and a later
    // point polishes only what a later step changed.
    bool polish();
    // The polish steps that found work, since the loop was made.
    uint64_t polishPasses() const { return m_polishPasses; }
    // Calls every registered per-frame callback once (the walk of one tick).
    void runAnimations();
    // Completes the frame task of the tick and installs a done one.
    void completeFrameTask();
    // The "idle" task: within 12 ms of a tick a done task (the waiter goes on
    // at once), later a pending one that the next tick completes.
    Ruda::TaskVoid frameTask();
    // Whether someone waits for the frame task (the next tick completes it).
    bool idleRequested() const;

    // Clock seconds per host second; a change keeps the clock where it is.
    void setTimeScale(double scale);
    double timeScale() const { return m_timeScale; }
    // Paused, the clock stands and no callback runs (Canvas::setPauseMode
    // also holds touches back).
    void setPaused(bool paused) { m_pauseMode = paused ? 1 : 0; }
    int pauseMode() const { return m_pauseMode; }
    // The canvas clock in seconds (0 at the first tick).
    double clock() const { return m_clock; }
    // The millisecond clock of the last callback walk, in nanoseconds.
    int64_t frameTimeNs() const { return int64_t(m_msClock) * 1000000; }
    // The latest walk's millisecond clock.
    double frameTime() const { return double(m_msClock); }
    int32_t msClock() const { return m_msClock; }

    // Registers a per-frame callback, started at the current millisecond
    // clock; the AtNextRun form starts it at its first call's clock.
    void startAnimation(FrameCallback callback, void* data);
    void startAnimationAtNextRun(FrameCallback callback, void* data);
    // Cancels the first callback registered with both: never called again,
    // removed by the next walk.
    void stopAnimation(FrameCallback callback, void* data);
    size_t frameCallbackCount() const;
    // How many callbacks started during a walk that walk still calls; the
    // rest wait for the next tick.
    static constexpr int MaxStartedPerRun = 1024;

    // Host-clock durations in nanoseconds, kept for a performance view.
    struct FrameStatistics {
        int64_t tickStamp = 0; // host time of the last tick
        int64_t animationNs = 0;
        int64_t touchNs = 0;
        int64_t keyNs = 0;
        int64_t paintNs = 0;
        int64_t tailNs = 0; // collection, texture purge and the timed event of the last tick
        double clockStep = 0; // seconds
        int64_t intervalNs = 0; // between the last two ticks
        int64_t reportedMs = 0; // callback walks that ran past 100 ms windows
    };
    const FrameStatistics& frameStatistics() const { return m_statistics; }
    void resetFrameStatistics();

    // Script time of the frame in progress and of the previous frame (clock
    // units); advance moves the one into the other and starts again at 0.
    uint64_t scriptTime() const { return m_scriptTime; }
    uint64_t lastFrameScriptTime() const { return m_lastScriptTime; }
    void addScriptTime(uint64_t units) { m_scriptTime += units; }

private:
    // One registered per-frame callback.
    struct Entry {
        FrameCallback callback = nullptr; // null once stopped
        void* data = nullptr;
        int32_t startMs = 0; // -1: the clock of the first call
        bool finished = false;
        uint64_t startedInWalk = 0; // the walk during which it was started
        uint64_t id = 0; // rises with registration: the list is sorted by it
    };
    // The ids of the live entries of each (callback, data), in registration
    // order, so that stopping one does not search the whole list.
    struct Key {
        FrameCallback callback;
        void* data;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const
        {
            return std::hash<const void*>()(reinterpret_cast<const void*>(key.callback)) * 31u ^
                std::hash<const void*>()(key.data);
        }
    };

    // The steps of advance.
    // Moves the clock to the host time and stamps the tick; answers the
    // tick's host start.
    int64_t moveClock(bool stepping, double seconds);
    // Brings the roots' safe areas to their items, then polishes.
    void polishAfterSafeAreas();
    // The pointer's hover follows what moved under it, and a running drag
    // its targets.
    void followPointer();
    // The tick's timed event and the tail statistic.
    void recordTick(int64_t tickStart, int64_t tailStart);

    // Takes the entry out of m_live (it is stopped or leaves the list).
    void forget(const Entry& entry);
    // The entry of this id, or null (binary search: ids rise along the list).
    Entry* find(uint64_t id);

    Canvas& m_canvas;
    double m_timeScale = 1.0;
    double m_clock = 0;
    double m_clockOffset = -1.0; // -1: not started
    int m_pauseMode = 0;
    int32_t m_msClock = 0; // refreshed by each walk
    // In registration order, held by value so that a walk reads one array;
    // callbacks may append (the array may move), only a walk removes.
    std::vector<Entry> m_entries;
    uint64_t m_nextId = 1;
    std::unordered_map<Key, std::vector<uint64_t>, KeyHash> m_live;
    // The entry a walk is calling and the done flag handed to it: the
    // entries may move while it runs, the flag may not.
    uint64_t m_callingId = 0;
    bool* m_callingDone = nullptr;
    uint64_t m_walkSerial = 0;
    bool m_walking = false;
    bool m_advancing = false;
    uint64_t m_polishPasses = 0;
    // The current frame task: one reference held.
    Ruda::TaskVoid::Private* m_frameTask = nullptr;
    int64_t m_frameTaskStampMs = 0;
    bool m_frameTaskStamped = false;
    FrameStatistics m_statistics;
    uint64_t m_scriptTime = 0;
    uint64_t m_lastScriptTime = 0;
};

// Helpers for per-frame callbacks.
// Asks for a repaint of the item (null: nothing).
void repaintItem(Item* item);
// to + (from - to) * 0.99^e; within 0.5 of to it gives to and status 0, else
// status -1 (keep going).
float approachExponentially(int elapsedMs, int* status, float from, float to);
