#pragma once

#include <cstdint>
#include <deque>

class CanvasPainter;

// One frame of a root's frame-time history, in milliseconds.
struct FrameSample {
    int64_t frameId = 0;
    double frameTime = 0; // host time since the previous frame
    double clockAdvance = 0; // canvas clock advance since the previous frame
};

// The debugging overlay of root flag 0x10: the newest frame times (red) and
// clock advances (green) as polylines over a grid of 16.6 ms steps.
struct FrameTimeGraph {
    static constexpr int MaxSamples = 1000;
    static constexpr float Height = 66.4f;

    std::deque<FrameSample> history;
    bool painted = false; // the root has painted before
    int64_t lastHostNs = 0;
    double lastClockMs = 0;

    // Appends a sample, dropping the oldest beyond MaxSamples.
    void push(const FrameSample& sample);
    // Draws the graph over a root of width x height points at scale; the
    // canvas's main root puts it 16 above its bottom, other roots 16 below
    // their top. Nothing when fewer than two samples can be shown.
    static void paint(const CanvasPainter& painter, const std::deque<FrameSample>& history, float width, float height,
        float scale, bool mainRoot, bool graphMode);
};
