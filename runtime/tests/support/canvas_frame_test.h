#pragma once

// A canvas on the pixel test context that records one frame of a root at a
// time and executes it into a framebuffer of the root's pixel size: the base
// of the painting tests' fixtures. Skips where there is no GL.

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

class CanvasFrameTest : public ::testing::Test {
public:
    std::unique_ptr<Canvas> canvas;
    Canvas::Root root;
    ItemPaintData data;
    CanvasPaintScript* script = nullptr;
    RootedItems items;

    void SetUp() override
    {
        if (!pixelTestContext())
            GTEST_SKIP() << "no GL";
        canvas = std::make_unique<Canvas>();
        ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
    }
    void TearDown() override
    {
        if (canvas && canvas->recorder().paintScript())
            end();
        items.release();
        canvas.reset();
    }
    // Starts a frame of a root w by h at scale, painting into its world.
    CanvasPainter& begin(float w, float h, float scale = 1)
    {
        root.setSize(w, h);
        root.setScale(scale);
        script = canvas->recorder().beginFrame(
            &root, KRecti{0, 0, int(std::lround(w * scale)), int(std::lround(h * scale))});
        data = ItemPaintData();
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas->recorder().painter().state = &data;
        return canvas->recorder().painter();
    }
    std::unique_ptr<CanvasPaintScript> end()
    {
        script->closeTarget(script->rootTarget());
        canvas->recorder().painter().state = nullptr;
        return canvas->recorder().endFrame();
    }
    // Ends the frame and executes it into a target of the root's pixels.
    PixelImage execute()
    {
        const int pw = int(std::lround(root.size().x * root.scale()));
        const int ph = int(std::lround(root.size().y * root.scale()));
        GLPixelTarget target(pw, ph);
        EXPECT_TRUE(target.isComplete());
        std::unique_ptr<CanvasPaintScript> frame = end();
        canvas->gl().executeGL(nullptr, frame.get());
        return target.read();
    }
    PixelImage frame(float w, float h, float scale, const std::function<void(CanvasPainter&)>& paint)
    {
        paint(begin(w, h, scale));
        return execute();
    }
};
