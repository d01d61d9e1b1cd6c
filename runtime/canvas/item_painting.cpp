// The painting hooks of items that the canvas calls.

#include "runtime/items/canvas_paint_controller.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_painter.h"

#include <algorithm>

void Item::paint(const CanvasPainter&)
{
}

bool Item::hasContent()
{
    // Either mark is enough; m_private may be null, so it is tested before its flags are read.
    return (flags & PaintsOwnContent) || (m_private && (m_private->flags & Private::PaintsContent));
}

Item::ClipShape Item::clipShape()
{
    return {};
}

bool Item::clips()
{
    return (flags & AlwaysClips) || hasManagedClip() || clip();
}

void Item::setManagedClip(const float* radii)
{
    // Clearing a clip that is not set ends here, without asking for private data or a repaint.
    if (!radii && !hasManagedClip())
        return;
    Private* d = privateData();
    if (radii) {
        d->flags |= Private::ManagedClip;
        // Four radii are read and copied, so the caller's array need not live on. Clearing leaves
        // the old values in place, and the flag alone decides whether they count.
        std::copy(radii, radii + 4, d->managedClipRadii);
    } else {
        d->flags &= ~Private::ManagedClip;
    }
    update(UpdateRepaint);
}

bool Item::hasManagedClip() const
{
    return m_private && (m_private->flags & Private::ManagedClip);
}

// A managed clip replaces the item's own clipShape instead of being combined with it.
Item::ClipShape Item::effectiveClipShape()
{
    if (!hasManagedClip())
        return clipShape();
    ClipShape shape;
    shape.kind = ClipShape::RoundedRect;
    std::copy(m_private->managedClipRadii, m_private->managedClipRadii + 4, shape.radii);
    return shape;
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
    // The child gets its parent's paint data unchanged.
    out = in;
}
