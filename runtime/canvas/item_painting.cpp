// The painting hooks of items that the canvas calls.

#include "runtime/canvas/canvas_paint_controller.h"
#include "runtime/canvas/canvas_painter.h"
#include "runtime/items/item.h"

void Item::paint(const CanvasPainter&)
{
}

bool Item::hasContent()
{
    return (flags & PaintsOwnContent) || (m_private && (m_private->flags & Private::PaintsContent));
}

Item::ClipShape Item::clipShape()
{
    return {};
}

bool Item::clips()
{
    return (flags & AlwaysClips) || clip();
}

bool Item::isContentItemOfRoot() const
{
    return m_focusLink & 1; // the root-content mark
}

void Item::paintChildrenBegin(CanvasPaintController&)
{
}

void Item::paintEnd(CanvasPaintController&)
{
}

void Item::paintChildBegin(CanvasPaintController&, Item*)
{
}

void Item::paintChildEnd(CanvasPaintController&, Item*)
{
}

void Item::childPaintData(ItemPaintData& out, const ItemPaintData& in, Item*)
{
    out = in;
}
