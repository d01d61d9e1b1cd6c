#pragma once

// The controls' painting tests: frames of a root on the pixel test context,
// items of a given size, and one item painted as the canvas would; and their
// touch tests: a canvas with one root that input scripts drive.

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_painter.h"

#include "support/canvas_frame_test.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

class ControlPainting : public CanvasFrameTest {
protected:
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
        CanvasPainter& p = canvas->recorder().painter();
        p.item = item;
        item->paint(p);
        p.item = nullptr;
    }
    int32_t opCount() const { return script->opCount(); }
};

// A root of the given size on a canvas at time 0; after the test its touches
// are cancelled and its items released.
class ControlTouches : public ::testing::Test {
protected:
    ControlTouches(float width, float height) : m_width(width), m_height(height) { }

    Canvas canvas;
    RootedItems items;
    Canvas::Root root{true};

    void SetUp() override
    {
        canvas.frameLoop().advance(true, 0);
        root.setSizeMode(Canvas::Root::SizeIndependent);
        root.setSize(m_width, m_height);
    }
    void TearDown() override
    {
        canvas.input().cancelTouches(&root);
        root.setItem(nullptr);
        items.release();
    }

private:
    float m_width;
    float m_height;
};
