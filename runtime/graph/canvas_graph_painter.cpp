/*
 * Records an item's drawing calls as nodes of the canvas graph instead of drawing at once.
 * Coordinates arrive relative to the item, and origin() is added here, so the stored nodes are in
 * the parent group's coordinates. The item paint overloads narrow down to the one taking a
 * RoundedRect, and the fills resolve their colours for light or dark and meet in addRect. Finished
 * nodes go through append in call order, which is also their painting order. paintItem works
 * differently: it nests groups itself and leaves the content to addItemContent.
 */
#include "runtime/graph/canvas_graph_painter.h"

#include "core/text/text_document.h"
#include "runtime/items/item.h"
#include "runtime/textures/texture.h"

#include <algorithm>
#include <cmath>

namespace {

// Colour words keep 255 minus alpha in the top byte.
bool fullyTransparent(Color::Static c)
{
    // 0xFF stands for an alpha of 0, so 0xFF102030 shows nothing whatever its lower 24 bits hold.
    return (c >> 24) == 0xFF;
}

bool fullyOpaque(Color::Static c)
{
    return (c >> 24) == 0;
}

} // namespace

void CanvasGraphPainter::append(CanvasGraph::Node* node) const
{
    // The drawing calls test graph but leave a missing parent to this check; their node is then
    // not linked anywhere.
    if (parent && node)
        parent->children.push_back(node);
}

void CanvasGraphPainter::paintItem(Item* target, float opacity, const Matrix4& m) const
{
    // Written as a negated comparison so that a NaN opacity is refused along with zero and
    // negative ones.
    if (!graph || !target || !parent || !(opacity > 0))
        return;
    CanvasGraph::GroupNode* into = parent;
    // A missing clip becomes a huge rectangle, so the mapping into a transform below needs no
    // special case.
    KRect c = clip ? *clip : KRect(-1e9f, -1e9f, 1e9f, 1e9f);
    _Vector2<float> o = origin();
    // The opacity group has no coordinates of its own, so c and o stay valid inside it.
    if (opacity < 1) {
        CanvasGraph::OpacityNode* node = graph->newOpacityNode();
        node->owner = target;
        node->opacity = std::min(opacity, 1.0f);
        into->children.push_back(node);
        into = node;
    }
    // Only these four entries of m are read, so it must hold nothing beyond a translation and a
    // scale.
    if (m(0, 0) != 1 || m(1, 1) != 1 || m(0, 3) != 0 || m(1, 3) != 0) {
        CanvasGraph::TransformNode* node = graph->newTransformNode();
        // The origin moves into the node's offset: o = (10, 20) and a translation of (5, 0) give
        // (15, 20). From then on o must be zero, or the origin would count twice, and the clip
        // must be in the node's coordinates.
        node->offset = o + _Vector2<float>{m(0, 3), m(1, 3)};
        node->scale = {m(0, 0), m(1, 1)};
        into->children.push_back(node);
        c = node->mapRectFromParent(c);
        o = {0, 0};
        into = node;
    }
    graph->addItemContent(target, c, into, o, dark);
}

void CanvasGraphPainter::paint(Item* target, bool opaque) const
{
    if (target)
        paint(target, opaque, target->width(), target->height());
}

void CanvasGraphPainter::paint(Item* target, bool opaque, float width, float height) const
{
    paint(KRect(0, 0, width, height), target, opaque);
}

void CanvasGraphPainter::paint(const KRect& rect, Item* target, bool opaque) const
{
    paint(RoundedRect(rect), target, opaque);
}

void CanvasGraphPainter::paint(const RoundedRect& shape, Item* target, bool opaque) const
{
    if (!graph || !target)
        return;
    CanvasGraph::PaintNode* node = graph->newPaintNode(target, dark);
    node->shape = shape;
    node->shape.rect.translate(origin());
    // Cancels the rectangle's own corner when GraphPaintPass adds the two. With the origin at
    // (100, 50) and a rectangle from (-4, -4), the shape starts at (96, 46), the offset is (4, 4),
    // and the item paints from (100, 50).
    node->paintOffset = {-shape.rect.x0, -shape.rect.y0};
    if (opaque)
        node->visualFlags |= CanvasGraph::Opaque;
    append(node);
}

void CanvasGraphPainter::paint(const KRect& rect, ItemExtension* extension) const
{
    if (!graph || !extension)
        return;
    CanvasGraph::PaintNode* node = graph->newPaintNode(extension, dark);
    node->shape = RoundedRect(rect.translated(origin()));
    node->paintOffset = {-rect.x0, -rect.y0};
    append(node);
}

void CanvasGraphPainter::paintDeferred(Item* target, std::function<void(const CanvasPainter&)> callback) const
{
    if (!graph || !target || !callback)
        return;
    const float w = target->width(), h = target->height();
    // The comparison also turns away NaN sizes, and isfinite the infinite ones.
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return;
    CanvasGraph::PaintNode* node = graph->newPaintNode(target, dark);
    node->shape = RoundedRect(KRect(0, 0, w, h).translated(origin()));
    node->paintFunction = std::move(callback);
    append(node);
}

void CanvasGraphPainter::blur(const KRect& rect, Item* target, const CanvasGraph::BlurFunction& function) const
{
    blur(RoundedRect(rect), target, function);
}

void CanvasGraphPainter::blur(const RoundedRect& shape, Item* target, const CanvasGraph::BlurFunction& function) const
{
    if (!graph)
        return;
    CanvasGraph::BlurNode* node = graph->newBlurNode(target, dark, function);
    node->shape = RoundedRect(shape.rect.translated(origin()));
    node->fillsShape = shape.plain;
    append(node);
}

void CanvasGraphPainter::addRect(const KRect& rect, const Color::Static colors[4], uint32_t mode, float radius) const
{
    if (!graph)
        return;
    CanvasGraph::RectNode* node = graph->newRectNode();
    const KRect r = rect.translated(origin());
    // A NaN radius counts as none.
    const float rr = std::isnan(radius) ? 0 : radius;
    node->shape = RoundedRect(r);
    if (rr != 0) {
        node->shape.plain = false;
        for (float& corner : node->shape.radius)
            corner = rr;
    }
    node->mode = mode;
    // One translucent corner is enough to lose Opaque, because its colour is mixed into the area
    // between the corners.
    bool opaque = true;
    for (int i = 0; i < 4; ++i) {
        node->colors[i] = colors[i];
        opaque = opaque && fullyOpaque(colors[i]);
    }
    if (opaque)
        node->visualFlags |= CanvasGraph::Opaque;
    append(node);
}

void CanvasGraphPainter::fillRect(const KRect& rect, const Color& color, float radius) const
{
    const Color::Static c = color.resolve(uint8_t(dark ? 1 : 0));
    if (fullyTransparent(c))
        return;
    // A solid fill is four equal corners, so it shares addRect with the gradients.
    const Color::Static colors[4] = {c, c, c, c};
    addRect(rect, colors, CanvasGraph::RectNode::Solid, radius);
}

void CanvasGraphPainter::fillGradient(
    const KRect& rect, const Color& c0, const Color& c1, const Color& c2, const Color& c3, float radius) const
{
    const uint8_t appearance = dark ? 1 : 0;
    const Color::Static colors[4] = {
        c0.resolve(appearance), c1.resolve(appearance), c2.resolve(appearance), c3.resolve(appearance)};
    // All four corners must vanish before the node is skipped; a single visible one still tints
    // the area around it.
    if (fullyTransparent(colors[0]) && fullyTransparent(colors[1]) && fullyTransparent(colors[2]) &&
        fullyTransparent(colors[3]))
        return;
    addRect(rect, colors, 0, radius);
}

void CanvasGraphPainter::fillDitheredGradient(
    const KRect& rect, const Color& c0, const Color& c1, const Color& c2, const Color& c3, float radius) const
{
    const uint8_t appearance = dark ? 1 : 0;
    const Color::Static colors[4] = {
        c0.resolve(appearance), c1.resolve(appearance), c2.resolve(appearance), c3.resolve(appearance)};
    if (fullyTransparent(colors[0]) && fullyTransparent(colors[1]) && fullyTransparent(colors[2]) &&
        fullyTransparent(colors[3]))
        return;
    addRect(rect, colors, CanvasGraph::RectNode::Dithered, radius);
}

void CanvasGraphPainter::useTexture(const Texture& texture) const
{
    if (graph)
        graph->textures.insert(const_cast<Texture*>(&texture));
}

void CanvasGraphPainter::drawTexture(
    const KRect& rect, const Texture& texture, const KRect& source, float opacity) const
{
    // Comes before the readiness test, so a texture that is not ready yet is still entered in the
    // graph's set.
    useTexture(texture);
    if (!graph || !texture.isReady())
        return;
    const float tw = float(texture.width()), th = float(texture.height());
    // Also keeps the divisions by tw and th below from meeting zero.
    if (!(tw > 0) || !(th > 0))
        return;
    const Texture::Range range = texture.textureRange();
    CanvasGraph::TextureNode* node = graph->newTextureNode();
    node->shape = RoundedRect(rect.translated(origin()));
    node->opacity = opacity;
    // Texture pixels onto the texture's coordinate rectangle.
    const float su = (range.uMax - range.uMin) / tw, sv = (range.vMax - range.vMin) / th;
    // For a texture 200 pixels wide that occupies u from 0 to 0.5, su is 0.0025, so a source x of
    // 40 becomes 0.1.
    node->sourceRect = KRect(range.uMin + source.x0 * su, range.vMin + source.y0 * sv, range.uMin + source.x1 * su,
        range.vMin + source.y1 * sv);
    node->texture = const_cast<Texture*>(&texture);
    const Texture::SharedData* shared = texture.shared();
    // Opaque pixels alone are not enough: below an opacity of 1 whatever lies beneath shows
    // through.
    if (shared && (shared->flags & Texture::Data::Opaque) && opacity == 1)
        node->visualFlags |= CanvasGraph::Opaque;
    append(node);
}

void CanvasGraphPainter::drawText(
    TextDocument* document, const Color& color, const _Vector2<float>& position, const KRect& clipRect) const
{
    if (!graph || !document)
        return;
    const _Vector2<float> at = origin();
    const KRect layout = document->layoutRect().translated(position);
    CanvasGraph::TextNode* node = graph->newTextNode();
    // The shape covers only the part of the layout inside the clip. Both are intersected in item
    // coordinates and then shifted together.
    node->shape = RoundedRect(layout.intersected(clipRect).translated(at));
    node->color = color.resolve(uint8_t(dark ? 1 : 0));
    // Kept relative to the clip's corner, so that cutting the clip later
    // leaves the text where it is.
    node->origin = position - clipRect.topLeft();
    // With at = (10, 20), position (5, 5) and a clip corner of (2, 0), origin is (3, 5) and this
    // clip starts at (12, 20). Painting adds the two and gets (15, 25), which is at plus position.
    node->textClip = clipRect.translated(at);
    node->document = document;
    append(node);
}
