#pragma once

// The frame loop's state inside the canvas (canvas_frame_loop.cpp).

#include "runtime/canvas/canvas.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class Item;

struct CanvasFrameLoop {
    // One registered per-frame callback.
    struct Entry {
        Canvas::FrameCallback callback = nullptr; // null once stopped
        void* data = nullptr;
        int32_t startMs = 0; // -1: the clock of the first call
        bool finished = false;
        uint64_t startedInWalk = 0; // the walk during which it was started
        uint64_t id = 0; // rises with registration: the list is sorted by it
    };

    CanvasFrameLoop();
    ~CanvasFrameLoop();
    CanvasFrameLoop(const CanvasFrameLoop&) = delete;
    CanvasFrameLoop& operator=(const CanvasFrameLoop&) = delete;

    double timeScale = 1.0;
    double clock = 0;
    double clockOffset = -1.0; // -1: not started
    int pauseMode = 0;
    int32_t msClock = 0; // refreshed by each walk
    // In registration order, held by value so that a walk reads one array;
    // callbacks may append (the array may move), only a walk removes.
    std::vector<Entry> entries;
    uint64_t nextId = 1;
    // The ids of the live entries of each (callback, data), in registration
    // order, so that stopping one does not search the whole list.
    struct Key {
        Canvas::FrameCallback callback;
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
    std::unordered_map<Key, std::vector<uint64_t>, KeyHash> live;
    // Takes the entry out of `live` (it is stopped or leaves the list).
    void forget(const Entry& entry);
    // The entry of this id, or null (binary search: ids rise along the list).
    Entry* find(uint64_t id);
    // The entry a walk is calling and the done flag handed to it: the
    // entries may move while it runs, the flag may not.
    uint64_t callingId = 0;
    bool* callingDone = nullptr;
    uint64_t walkSerial = 0;
    bool walking = false;
    bool advancing = false;
    // The current frame task: one reference held.
    Ruda::TaskVoid::Private* frameTask = nullptr;
    int64_t frameTaskStampMs = 0;
    bool frameTaskStamped = false;
    Canvas::FrameStatistics statistics;
};

// Helpers for per-frame callbacks.
// Asks for a repaint of the item (null: nothing).
void repaintItem(Item* item);
// from + (to - from) * y(s) where x(s) of the cubic Bezier curve from (0, 0)
// to (1, 1) through (x1, y1), (x2, y2) meets progress t; t is held in [0, 1].
float cubicBezierEase(float t, float from, float to, float x1, float y1, float x2, float y2);
// to + (from - to) * 0.99^e; within 0.5 of to it gives to and status 0, else
// status -1 (keep going).
float approachExponentially(int elapsedMs, int* status, float from, float to);
