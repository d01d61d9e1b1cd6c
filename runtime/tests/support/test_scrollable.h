/*
 * Plays the owner that scrolling code queries and drives: public fields supply the answers, so a
 * test changes behaviour by assignment, while events and offsets are recorded in order. run()
 * steps the frames and phases() condenses the recorded events for comparison.
 */
#pragma once

#include "runtime/views/scrollable.h"

#include <functional>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// An owner with fixed geometry that records the events it is sent.
class TestScrollable : public Scrollable {
public:
    Bounds b{{0, -1000}, {0, 0}};
    KRect view{0, 0, 300, 400};
    _Vector2<float> current;
    bool bouncing = true;
    bool lock = false;
    bool bounceY = false;
    bool scrollable = true;
    int32_t style = DefaultIndicators;
    Lines events;
    std::vector<_Vector2<float>> offsets;
    std::function<_Vector2<float>(const ScrollTarget&)> adjust;
    std::function<void(const ScrollEvent&)> onEvent;
    ScrollTarget lastRequest;

    void emitScrollEvent(const ScrollEvent& e) override
    {
        static const char* const names[] = {"Start", "Scrolled", "Completed", "Interrupted"};
        // The phase is used directly as an index, so the names must keep the order of the phase
        // values 0 to 3.
        events.push_back(names[e.phase()]);
        if (onEvent)
            onEvent(e);
    }
    _Vector2<float> adjustTarget(const ScrollTarget& r) override
    {
        lastRequest = r;
        return adjust ? adjust(r) : r.target;
    }
    bool bounces() override { return bouncing; }
    bool directionalLock() override { return lock; }
    bool alwaysBounceY() override { return bounceY; }
    bool isScrollable() override { return scrollable; }
    int32_t indicatorStyle() override { return style; }
    void update() override { }
    Bounds bounds() override { return b; }
    KRect viewport() override { return view; }
    _Vector2<float> offset() override { return current; }
    void setOffset(_Vector2<float> o, HandleBatch*) override
    {
        current = o;
        offsets.push_back(o);
    }

    // Runs 16 ms frames until nothing moves (or the limit); the elapsed time
    // of the last frame.
    int32_t run(int32_t limitMs = 20000)
    {
        // Time restarts at 0 in each call, so the first frame gets 16; with nothing moving, the
        // result is 0.
        int32_t t = 0;
        while (isTicking() && t < limitMs) {
            t += 16;
            frame(t);
        }
        return t;
    }
    // Collapses runs of equal event names: "Scrolled*".
    Lines phases() const
    {
        Lines out;
        for (const std::string& e : events) {
            // The second comparison catches a third repeat: Start, Scrolled, Scrolled, Scrolled
            // becomes Start, Scrolled*.
            if (!out.empty() && (out.back() == e || out.back() == e + "*")) {
                out.back() = e + "*";
                continue;
            }
            out.push_back(e);
        }
        return out;
    }
};
