/*
 * Paints a frame-time graph from hand-made samples and checks the pixels that come out. The
 * fixture holds a canvas on the test's GL context, and its paint() records the graph into a frame
 * by hand, runs that frame and reads the pixels back. One test compares the result with a stored
 * image; the other checks the limit on the history and what a very narrow root still shows.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_time_graph.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class FrameTimes : public ::testing::Test {
protected:
    std::unique_ptr<Canvas> canvas;
    Canvas::Root root;

    void SetUp() override
    {
        if (!pixelTestContext())
            GTEST_SKIP() << "no GL";
        canvas = std::make_unique<Canvas>();
        ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
    }
    void TearDown() override { canvas.reset(); }

    PixelImage paint(const std::deque<FrameSample>& history, float w, float h, bool graphMode)
    {
        root.setSize(w, h);
        root.setScale(1);
        const int pw = int(w), ph = int(h);
        CanvasPaintScript* script = canvas->recorder().beginFrame(&root, KRecti{0, 0, pw, ph});
        ItemPaintData data;
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas->recorder().painter().state = &data;
        FrameTimeGraph::paint(canvas->recorder().painter(), history, w, h, 1, false, graphMode);
        GLPixelTarget target(pw, ph);
        EXPECT_TRUE(target.isComplete());
        script->closeTarget(script->rootTarget());
        // The state points at the local data above, so it must be cleared before this method
        // returns and data goes away.
        canvas->recorder().painter().state = nullptr;
        std::unique_ptr<CanvasPaintScript> frame = canvas->recorder().endFrame();
        canvas->gl().executeGL(nullptr, frame.get());
        return target.read();
    }
};

// A fixed history: frame times around 16.7 ms with spikes, clock advances
// of 16.7 ms with one stall.
std::deque<FrameSample> fixedHistory(int count)
{
    std::deque<FrameSample> history;
    for (int i = 0; i < count; ++i) {
        // Frames 5, 18, 31 and so on gain 30 ms and frames 11, 40, 69 gain 90; the 13 test comes
        // first, so it wins where both match.
        const double spike = i % 13 == 5 ? 30 : i % 29 == 11 ? 90 : 0;
        const double time = 16.7 + 4 * std::sin(i * 0.7) + spike;
        history.push_back({i, time, i == 100 ? 0 : 16.7});
    }
    return history;
}

TEST_F(FrameTimes, TheGraphOfAFixedHistory)
{
    EXPECT_TRUE(matchesGolden(paint(fixedHistory(120), 200, 100, true), "frame-time-graph", 1));
}

TEST_F(FrameTimes, HistoryIsBoundedAndNarrowRootsDrawNoLines)
{
    FrameTimeGraph graph;
    for (int i = 0; i < FrameTimeGraph::MaxSamples + 5; ++i)
        graph.push({i, 1, 1});
    // Frames 0 to 4 were pushed out by the last five, so the oldest one left is frame 5.
    EXPECT_EQ(int(graph.history.size()), FrameTimeGraph::MaxSamples);
    EXPECT_EQ(graph.history.front().frameId, 5);

    // 7 units wide at scale 1 shows int(7 / 4) = 1 sample: the grid alone.
    PixelImage image = paint(fixedHistory(50), 7, 100, false);
    // Red is the low byte and green the one above it; zero in both leaves just blue and alpha to
    // the grid.
    for (uint32_t pixel : image.pixels) {
        const int red = int(pixel & 0xFF), green = int((pixel >> 8) & 0xFF);
        ASSERT_EQ(red, 0);
        ASSERT_EQ(green, 0);
    }
    // The grid is drawn: the bottom line at 16 + 66.4.
    EXPECT_GT(int(image.at(3, 82) >> 24), 100);
}

} // namespace
