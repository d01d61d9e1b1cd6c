#include "runtime/items/item_nvg.h"

#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/nvg_painter.h"

ItemNVG::ItemNVG()
{
    flags |= PaintsOwnContent | NeedsOpacityGroup;
}

void ItemNVG::paint(const CanvasPainter& painter)
{
    if (!painter.state || !painter.script())
        return;
    // The painter's end flushes what was drawn into the frame.
    NVGPainter vector(painter);
    paintVector(vector);
}

void ItemNVG::paintVector(NVGPainter&)
{
}
