// The render-graph hooks of the built-in items.

#include "runtime/graph/canvas_graph_painter.h"
#include "runtime/items/item.h"
#include "runtime/items/rectangle.h"

#include <algorithm>

void Item::paintGraph(const CanvasGraphPainter& painter)
{
    if (hasContent())
        painter.paint(this, false, width(), height());
}

void KRectangle::paintGraph(const CanvasGraphPainter& painter)
{
    const float w = width(), h = height();
    if (!(w > 0) || !(h > 0))
        return;
    // Borders and gradients keep the item's own drawing.
    const float b = borderWidth();
    if (b > 0 || gradient()) {
        Item::paintGraph(painter);
        return;
    }
    const float r = clampedRadius(std::min(radius() > 0 ? radius() : 0.0f, 1.0e7f), w, h);
    painter.fillRect(KRect(0, 0, w, h), color(), r);
}
