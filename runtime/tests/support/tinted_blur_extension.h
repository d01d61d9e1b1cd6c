#pragma once

#include "runtime/graph/canvas_graph_painter.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "runtime/paint/canvas_painter.h"

// A blur stand-in for graph mode: it adds one blur node over its item whose
// function draws the backdrop layer unchanged over the item's rectangle and
// a translucent tint on top, so a backdrop shows in pixels (what lay behind,
// tinted) and in dumps. It paints nothing in immediate mode.
class TintedBlurExtension final : public ItemExtension {
public:
    uint32_t features() const override { return 0; }
    uint32_t capabilities() const override { return PaintsBehind; }
    void paintGraph(const CanvasGraphPainter& painter) override
    {
        Item* target = item();
        if (!target)
            return;
        const Color tint = this->tint;
        painter.blur(KRect(0, 0, target->width(), target->height()), target,
            [target, tint](const CanvasPainter& p, CanvasPaintLayer* backdrop) {
                p.drawLayer(KRect(0, 0, target->width(), target->height()), backdrop);
                p.fillRect(tint, 0, 0, target->width(), target->height());
            });
    }
    Color tint = Color::fromArgb(0x8000FF00);
};
