#pragma once

// A canvas on the pixel test context that records one frame of a root at a
// time and executes it into a framebuffer of the root's pixel size, for the
// controls' painting tests.

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_paint_script.h"
#include "runtime/canvas/canvas_painter.h"
#include "runtime/canvas/paint_script_layer.h"

#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

class ControlPainting : public ::testing::Test {
protected:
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
        ASSERT_TRUE(canvas->setupGL(pixelTestContext()));
    }
    void TearDown() override
    {
        if (canvas && canvas->paintScript())
            end();
        items.release();
        canvas.reset();
    }
    CanvasPainter& begin(float w, float h, float scale = 1)
    {
        root.setSize(w, h);
        root.setScale(scale);
        script = canvas->beginFrame(&root, KRecti{0, 0, int(std::lround(w * scale)), int(std::lround(h * scale))});
        data = ItemPaintData();
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas->painter().state = &data;
        return canvas->painter();
    }
    std::unique_ptr<CanvasPaintScript> end()
    {
        script->closeTarget(script->rootTarget());
        canvas->painter().state = nullptr;
        return canvas->endFrame();
    }
    PixelImage execute()
    {
        const int pw = int(std::lround(root.size().x * root.scale()));
        const int ph = int(std::lround(root.size().y * root.scale()));
        GLPixelTarget target(pw, ph);
        EXPECT_TRUE(target.isComplete());
        std::unique_ptr<CanvasPaintScript> frame = end();
        canvas->executeGL(nullptr, frame.get());
        return target.read();
    }
    PixelImage frame(float w, float h, float scale, const std::function<void(CanvasPainter&)>& paint)
    {
        paint(begin(w, h, scale));
        return execute();
    }
    template <class T>
    T* make(float w, float h)
    {
        T* item = items.make<T>();
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }
    // Paints one item as the canvas would, in the current frame.
    void paintItem(Item* item)
    {
        CanvasPainter& p = canvas->painter();
        p.item = item;
        item->paint(p);
        p.item = nullptr;
    }
    int32_t opCount() const { return script->opCount(); }
};
