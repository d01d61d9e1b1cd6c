/*
 * Keeps a bounded history of frame samples and draws its newest part as two polylines over a grid.
 * One millisecond is one unit of height, measured up from a baseline.
 */
#include "runtime/paint/frame_time_graph.h"

#include "core/color/color.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/nvg_painter.h"

#include <algorithm>
#include <cmath>

void FrameTimeGraph::push(const FrameSample& sample)
{
    history.push_back(sample);
    while (history.size() > size_t(MaxSamples))
        history.pop_front();
}

void FrameTimeGraph::paint(const CanvasPainter& painter, const std::deque<FrameSample>& history, float width,
    float height, float scale, bool mainRoot, bool graphMode)
{
    if (!(width > 0) || !std::isfinite(width) || !std::isfinite(height))
        return;
    // y grows downward, so y0 is the top and o the baseline: a main root 600 high gives 517.6 and
    // 584.
    const float y0 = mainRoot ? height - Height - 16 : 16;
    const float o = y0 + Height;
    // One sample per four scaled units of width: 800 at scale 2 shows up to 400. A non-finite
    // product becomes 0 before the cast to int, which could not represent it.
    const double wanted = std::floor(double(scale) * double(width) * 0.25);
    const int limit = int(std::clamp(std::isfinite(wanted) ? wanted : 0.0, 0.0, double(MaxSamples)));
    const int n = std::min(limit, int(history.size()));
    NVGPainter vg(painter);
    vg.setStrokeWidth(1);
    vg.setStrokeColor(Color::fromArgb(0xFF000000));
    for (int i = 0; i <= 4; ++i) {
        // The fifth line lies 4 * 16.6 = 66.4 above the baseline, at y0.
        const float y = o - 16.6f * float(i);
        vg.moveTo(0, y);
        vg.lineTo(width, y);
    }
    vg.moveTo(0, o + 2);
    vg.lineTo(width, o + 2);
    vg.stroke();
    // Sample i sits at i / (n - 1) of the width: fewer than two show no line.
    if (n >= 2) {
        const size_t first = history.size() - size_t(n);
        auto polyline = [&](bool frameTimes, uint32_t argb) {
            for (int i = 0; i < n; ++i) {
                const FrameSample& s = history[first + size_t(i)];
                const double value = frameTimes ? s.frameTime : s.clockAdvance;
                // A 100 ms frame is cut to 66.4 and touches the top line; non-finite values lie on
                // the baseline.
                const float v = float(std::isfinite(value) ? std::clamp(value, 0.0, double(Height)) : 0.0);
                const float x = float(i) / float(n - 1) * width;
                if (i == 0)
                    vg.moveTo(x, o - v);
                else
                    vg.lineTo(x, o - v);
            }
            vg.setStrokeColor(Color::fromArgb(argb));
            vg.stroke();
        };
        polyline(true, 0xFFFF0000);
        polyline(false, 0xFF00FF00);
    }
    if (graphMode) {
        vg.rect(width - 15, y0 - 16, 15, 15);
        vg.setFillColor(Color::fromPalette(6));
        vg.fill();
    }
}
