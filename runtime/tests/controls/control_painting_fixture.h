#pragma once

// The controls' painting tests: frames of a root on the pixel test context,
// items of a given size, and one item painted as the canvas would.

#include "runtime/canvas/canvas_painter.h"
#include "runtime/items/item.h"

#include "support/canvas_frame_test.h"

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
        CanvasPainter& p = canvas->painter();
        p.item = item;
        item->paint(p);
        p.item = nullptr;
    }
    int32_t opCount() const { return script->opCount(); }
};
