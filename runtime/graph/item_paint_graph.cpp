// The render-graph hooks of the built-in items.

#include "runtime/effects/apple_blur_layer.h"
#include "runtime/effects/blur_layer_effect.h"
#include "runtime/effects/box_shadow.h"
#include "runtime/effects/drop_shadow.h"
#include "runtime/graph/canvas_graph_painter.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/shader_effect.h"
#include "runtime/items/text.h"
#include "runtime/items/text_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns NaN and both infinities into 0, so that later min and max calls get an ordinary number.
float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

void Item::paintGraph(const CanvasGraphPainter& painter)
{
    // The false is the opaque flag: a general item makes no promise to cover what lies below it.
    if (hasContent())
        painter.paint(this, false, width(), height());
}

void ItemExtension::paintGraph(const CanvasGraphPainter& painter)
{
    // An extension has no size of its own and paints over its target's rectangle; without a target
    // it adds no node.
    if (Item* target = item())
        painter.paint(KRect(0, 0, target->width(), target->height()), this);
}

void KRectangle::paintGraph(const CanvasGraphPainter& painter)
{
    const float w = width(), h = height();
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones.
    if (!(w > 0) || !(h > 0))
        return;
    // Borders and gradients keep the item's own drawing.
    const float b = borderWidth();
    if (b > 0 || gradient()) {
        Item::paintGraph(painter);
        return;
    }
    // A negative or NaN radius fails the comparison and becomes 0; a huge or infinite one is cut
    // to 1.0e7 before it is fitted to the size.
    const float r = clampedRadius(std::min(radius() > 0 ? radius() : 0.0f, 1.0e7f), w, h);
    painter.fillRect(KRect(0, 0, w, h), color(), r);
}

void Text::paintGraph(const CanvasGraphPainter& painter)
{
    TextDocument* doc = document();
    if (!doc)
        return;
    const TextLayoutFrame f = dptr()->layoutFrame();
    // The frame's offset and its left and top add up: an offsetX of 2 with a left of 3 starts the
    // text at x = 5.
    painter.drawText(doc, color(), {f.offsetX + f.left, f.offsetY + f.top}, KRect(0, 0, width(), height()));
}

void BlurLayerEffect::paintGraph(const CanvasGraphPainter& painter)
{
    if (m_disabled.read(this) || !(blurRadius() > 0))
        return;
    const float w = width(), h = height();
    const float r = KRectangle::clampedRadius(radius(), w, h);
    // The shape is fixed here, but the callback reads blurRadius() when it runs, so this object
    // must still be alive then.
    painter.blur(RoundedRect(0, 0, w, h, r, r, r, r), this, [this](const CanvasPainter& p, CanvasPaintLayer* backdrop) {
        if (!backdrop)
            return;
        if (CanvasPaintLayer* blurred = blur(p, backdrop, backdrop->pixelWidth, backdrop->pixelHeight, blurRadius()))
            drawBlurred(p, blurred);
    });
}

void AppleBlurLayer::paintGraph(const CanvasGraphPainter& painter)
{
    if (!enabled())
        return;
    const float w = width(), h = height();
    // Keeps the radius between 0 and half the shorter side: in a 100 by 40 item, 30 becomes 20 and
    // -5 becomes 0.
    const float r = std::max(0.0f, std::min(finiteOrZero(radius()), std::min(w, h) * 0.5f));
    painter.blur(RoundedRect(0, 0, w, h, r, r, r, r), this, [this](const CanvasPainter& p, CanvasPaintLayer* backdrop) {
        if (!backdrop)
            return;
        if (CanvasPaintLayer* blurred =
                BlurLayerBase::blur(p, backdrop, backdrop->pixelWidth, backdrop->pixelHeight, defaultBlurRadius()))
            paintMaterial(p, blurred);
    });
}

void ShaderEffect::paintGraph(const CanvasGraphPainter& painter)
{
    const float w = width(), h = height();
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return;
    // The painter shader is made by the first paint, so a component without
    // a uniform table still gets its node; the paint draws nothing while
    // its program cannot be built.
    painter.paint(this, opaque(), w, h);
}

void DropShadow::paintShadowGraph(const CanvasGraphPainter& painter)
{
    Item* target = item();
    // The graph and parent are checked here because the node is made and attached directly, not
    // through a painter call.
    if (!target || !enabled() || !painter.graph || !painter.parent)
        return;
    const KRect bounds =
        boxShadowBounds(KRect(0, 0, target->width(), target->height()), x(), y(), blurRadius(), spreadRadius());
    CanvasGraph::PaintNode* node = painter.graph->newPaintNode(static_cast<ItemExtension*>(this), painter.dark);
    const _Vector2<float> origin = painter.offset ? *painter.offset : _Vector2<float>{0, 0};
    node->shape = RoundedRect(bounds.normalized().translated(origin));
    // The paint offset leads from the node's corner back to the target's origin: with the origin
    // at (10, 10) and bounds starting at (-4, -4), the node starts at (6, 6) and the offset is (4,
    // 4).
    node->paintOffset = origin - node->shape.rect.topLeft();
    node->paintFunction = [this](const CanvasPainter& p) { paintShadow(p); };
    painter.parent->children.push_back(node);
}

void DropShadow::paintShadowsGraph(const CanvasGraphPainter& painter, Item* item)
{
    // Extensions of other types fail the cast and are passed over; shadow nodes are added in list
    // order.
    for (ItemExtension* e = ItemExtension::first(item); e; e = e->next())
        if (Object* shadow = Object::castTo(e, staticMetaObject()))
            static_cast<DropShadow*>(shadow)->paintShadowGraph(painter);
}
