/*
 * Paints a canvas graph through a CanvasPainter. CanvasGraph::paint optimises the graph, draws the
 * captures into layers of their own and then walks the root with a GraphPaintPass. While walking,
 * the painter's current state carries transform and opacity, and m_rotation sums the rotations
 * above the node visited. Neighbouring rectangles are gathered into shared meshes. Layers, effects
 * and blurs first paint their content into a separate layer with a new pass, then draw that layer.
 * Rounded rectangles and rounded textures share the outline and index helpers.
 */
#include "runtime/graph/graph_paint_pass.h"

#include "core/gl/platform/gl_context.h"
#include "core/log/kdebug.h"
#include "core/text/text_document.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/dithered_mesh.h"
#include "runtime/paint/draw_ops/texture_node.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/paint/painter_scope.h"
#include "runtime/paint/rectangle_mesh.h"
#include "runtime/paint/shape_mesh.h"
#include "runtime/textures/texture.h"

#include <algorithm>
#include <cmath>

namespace {

void setDark(ItemPaintData& state, bool dark)
{
    // Only the lowest bit tells dark from light; the other bits of appearance are kept.
    state.appearance = (state.appearance & ~1u) | (dark ? 1u : 0u);
}

bool opaqueColor(Color::Static c)
{
    return (c >> 24) == 0;
}

// Vertex colours are premultiplied, so a fringe vertex of colour 0 is fully transparent and
// blending towards it leaves no dark edge.
uint32_t premultiplied(Color::Static c)
{
    return Color(uint64_t(c)).premultiplied();
}

// Bilinear mix of the four corner colours (premultiplied RGBA8) at (u, v).
uint32_t cornerMix(const uint32_t c[4], float u, float v)
{
    uint32_t out = 0;
    // Each byte is mixed on its own, first along the top and bottom edges by u, then between them
    // by v. With 0 and 200 on top, 100 and 100 below, u = 0.25 and v = 0.5, the top gives 50, the
    // bottom 100 and the result is 75.
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = float((c[0] >> shift) & 0xFF), b = float((c[1] >> shift) & 0xFF);
        const float d = float((c[2] >> shift) & 0xFF), e = float((c[3] >> shift) & 0xFF);
        const float top = a + (b - a) * u, bottom = d + (e - d) * u;
        const float value = std::clamp(top + (bottom - top) * v, 0.0f, 255.0f);
        out |= uint32_t(std::lround(value)) << shift;
    }
    return out;
}

// Ten triangles over eight vertices: 0 to 3 are the inner corners and 4 to 7 the outer ones in the
// same order. The first two triangles fill the inside, the other eight form a ring with two per
// side.
constexpr uint16_t FringeIndices[30] = {
    0, 1, 2, 1, 2, 3, 4, 5, 0, 5, 0, 1, 1, 5, 3, 5, 3, 7, 2, 3, 6, 3, 6, 7, 4, 0, 6, 0, 6, 2};

// The most vertices one rectangle node adds (a rounded one at 36 segments
// per corner, outline and fringe, with the centre fan).
constexpr size_t MaxNodeVertices = 4 * 37 * 2 + 16;

// Appends one rectangle node's geometry to a run's mesh.
void appendRectGeometry(ShapeMesh& mesh, const CanvasGraph::RectNode* node, const ItemPaintData& state, bool aligned)
{
    const KRect& r = node->shape.rect;
    uint32_t c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = premultiplied(node->colors[i]);
    // Taken before anything is added: the indices of one node count from 0 and must be shifted
    // past the vertices already in the mesh.
    const auto base = uint16_t(mesh.vertices.size());
    // Edges that fall on device pixels need no smoothing, so four vertices with zero offsets do
    // and there is no fringe.
    if (node->shape.plain && aligned) {
        mesh.vertices.push_back({r.x0, r.y0, c[0], 0, 0, 0});
        mesh.vertices.push_back({r.x1, r.y0, c[1], 0, 0, 0});
        mesh.vertices.push_back({r.x0, r.y1, c[2], 0, 0, 0});
        mesh.vertices.push_back({r.x1, r.y1, c[3], 0, 0, 0});
        for (uint16_t i : {0, 1, 2, 1, 2, 3})
            mesh.indices.push_back(uint16_t(base + i));
        return;
    }
    if (node->shape.plain) {
        // The fringed rectangle of the painter's fillRect.
        constexpr float root2 = 1.41421354f;
        // Every corner appears twice at the same place. The first four vertices carry the colour
        // and point inwards, the last four are transparent and point outwards, so the edge fades
        // across the gap between them. The weight is the length of the diagonal (1, 1).
        const ShapeVertex v[8] = {
            {r.x0, r.y0, c[0], 1, 1, root2},
            {r.x1, r.y0, c[1], -1, 1, root2},
            {r.x0, r.y1, c[2], 1, -1, root2},
            {r.x1, r.y1, c[3], -1, -1, root2},
            {r.x0, r.y0, 0, -1, -1, root2},
            {r.x1, r.y0, 0, 1, -1, root2},
            {r.x0, r.y1, 0, -1, 1, root2},
            {r.x1, r.y1, 0, 1, 1, root2},
        };
        mesh.vertices.insert(mesh.vertices.end(), v, v + 8);
        for (uint16_t i : FringeIndices)
            mesh.indices.push_back(uint16_t(base + i));
        return;
    }
    // Rounded: the outline of the four corners (each its own radius), half
    // a device pixel inside, and its fringe half a pixel outside; colours
    // by position between the four corners.
    const float* radii = node->shape.radius;
    const bool uniform = c[0] == c[1] && c[1] == c[2] && c[2] == c[3];
    if (uniform && radii[0] == radii[1] && radii[1] == radii[2] && radii[2] == radii[3]) {
        // One radius and one colour: the rectangle item's own fill, so
        // both modes draw the same pixels.
        ShapeMesh rounded;
        // The radius is held to half the shorter side: a 100 by 20 rectangle with radius 15 is
        // drawn with 10.
        RectangleMesh::roundedFill(rounded, state, r, std::min(std::min(r.width(), r.height()) / 2, radii[0]), c[0]);
        mesh.vertices.insert(mesh.vertices.end(), rounded.vertices.begin(), rounded.vertices.end());
        for (uint16_t i : rounded.indices)
            mesh.indices.push_back(uint16_t(base + i));
        return;
    }
    const float largest = std::max(std::max(radii[0], radii[1]), std::max(radii[2], radii[3]));
    // All four corners use the step count of the largest radius, so the smaller ones come out
    // finer than they need.
    const int segments = GraphPaintPass::cornerSegments(largest, state.pixelScale());
    // The alpha passed is 1 and is not read below, because the vertex colours already contain it.
    const std::vector<GraphPaintPass::OutlineVertex> outline = GraphPaintPass::roundedOutline(node->shape, 1, segments);
    const std::vector<uint16_t> indices = GraphPaintPass::roundedIndices(outline.size());
    if (indices.empty())
        return;
    // Square corners fringe along their diagonal, as the plain rectangle does.
    const float square[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    constexpr float root2 = 1.41421354f;
    const float w = r.width(), h = r.height();
    // The whole outline goes in first and the whole fringe second. roundedIndices relies on this,
    // expecting the fringe partner of point j at j + n.
    for (int fringe = 0; fringe < 2; ++fringe) {
        int corner = 0;
        for (size_t k = 0; k < outline.size(); ++k) {
            const GraphPaintPass::OutlineVertex& o = outline[k];
            float nx = o.nx, ny = o.ny, weight = 1;
            // roundedOutline marks the single point of a square corner with a zero normal, which
            // would give it no fringe.
            if (nx == 0 && ny == 0) {
                // Which corner this point is: the nearest of the four.
                corner = (o.x > w / 2 ? 1 : 0) + (o.y > h / 2 ? 2 : 0);
                static constexpr int clockwise[4] = {0, 1, 3, 2};
                // corner numbers the points row by row while square runs clockwise, so the last
                // two are swapped. The bottom-right point is corner 3, maps to entry 2 and gets
                // (-1, -1), which points up and left into the rectangle.
                nx = square[clockwise[corner]][0], ny = square[clockwise[corner]][1];
                weight = root2;
            }
            uint32_t color = 0;
            // Fringe vertices keep colour 0. The size tests avoid dividing by zero for a flat
            // rectangle, which then takes the colours of its left or top edge.
            if (!fringe)
                color = uniform ? c[0]
                                : cornerMix(c, w > 0 ? std::clamp(o.x / w, 0.0f, 1.0f) : 0,
                                      h > 0 ? std::clamp(o.y / h, 0.0f, 1.0f) : 0);
            // The fringe repeats the outline's positions with the direction reversed; the two part
            // only when the offsets are applied.
            mesh.vertices.push_back({r.x0 + o.x, r.y0 + o.y, color, fringe ? -nx : nx, fringe ? -ny : ny, weight});
        }
    }
    for (uint16_t i : indices)
        mesh.indices.push_back(uint16_t(base + i));
}

} // namespace

void CanvasGraph::paint(FrameRecorder& recorder, const CanvasRoot* paintedRoot)
{
    CanvasPaintScript* script = recorder.paintScript();
    if (!script)
        return;
    // Must come before any traversal, as both the captures and the root are walked in their
    // optimised form.
    optimise(true);
    CanvasPainter& p = recorder.painter();
    FrameRecorder* frames = &recorder;
    for (CanvasGraph::SESLayer* capture : layers) {
        CanvasGraph::ClipNode* content = capture ? capture->root : nullptr;
        if (!content)
            continue;
        // At the root's scale, never below 1, as the immediate capture.
        const float scale = paintedRoot && paintedRoot->scale() > 1 ? paintedRoot->scale() : 1;
        // The callback holds plain pointers to the recorder and the content, so both must live for
        // as long as it can run.
        CanvasPaintLayer* layer = p.newLayer(capture->width, capture->height, scale, 0, capture->background,
            [frames, content](const CanvasPainter& lp, CanvasPaintLayer*) {
                // Works on a copy of the layer's state, and the scope puts it on the recorder's
                // own painter, which is the one the pass draws with.
                ItemPaintData state = *lp.state;
                PainterScope scope(frames->painter(), nullptr, &state);
                GraphPaintPass pass(&frames->painter());
                content->traverse(&pass);
            });
        if (layer)
            script->captureLayers().emplace(capture->source, layer);
    }
    // Colour words store 255 minus alpha, and flipping the top byte turns that into alpha: the
    // opaque 0x00203040 becomes 0xFF203040.
    script->rootTarget()->clearColor = background ^ 0xFF000000u;
    for (Texture* texture : textures)
        if (texture)
            p.useTexture(texture->shared());
    if (root) {
        GraphPaintPass pass(&p);
        root->traverse(&pass);
    }
}

void GraphPaintPass::walkChildren(CanvasGraph::GroupNode* group)
{
    std::vector<CanvasGraph::Node*>& children = group->children;
    // Splits the children into runs of neighbouring rectangles and single other nodes without
    // changing their order, since later children cover earlier ones. Two rectangles, a text and a
    // rectangle give a run of two, the text, then a run of one.
    for (size_t i = 0; i < children.size();) {
        if (children[i]->kind != CanvasGraph::RectNodeKind) {
            children[i]->traverse(this);
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < children.size() && children[end]->kind == CanvasGraph::RectNodeKind)
            ++end;
        paintRectRun(children.data() + i, children.data() + end);
        i = end;
    }
}

bool GraphPaintPass::visit(CanvasGraph::ClipNode* node)
{
    if (!m_painter->state)
        return false;
    const KRect& r = node->clip.rect;
    // The clip holds while the scope lives, so the children must be walked before it ends. Only
    // the rectangle is applied here, not the radii.
    CanvasPainter::ClipScope scope(*m_painter, r.x0, r.y0, r.x1, r.y1);
    walkChildren(node);
    // The children have been walked already; returning true would let the traversal reach them
    // again.
    return false;
}

bool GraphPaintPass::visit(CanvasGraph::TransformNode* node)
{
    if (!m_painter->state)
        return false;
    ItemPaintData s = *m_painter->state;
    // Scale and rotation turn about transformOrigin: points are moved back by it, scaled, rotated
    // and then moved out. With offset (10, 0), origin (5, 5) and scale 2, the point (5, 5) lands
    // on (15, 5) and (0, 0) on (5, -5).
    const _Vector2<float> at = node->offset + node->transformOrigin;
    s.transform.translate(at.x, at.y);
    const float savedRotation = m_rotation;
    if (node->rotation != 0) {
        s.transform.rotate(node->rotation, 0, 0, 1);
        // paintRectRun reads this sum to decide whether edges can lie on pixels.
        m_rotation += node->rotation;
    }
    if (node->scale.x != 1 || node->scale.y != 1)
        s.transform.scale(node->scale.x, node->scale.y);
    s.transform.translate(-node->transformOrigin.x, -node->transformOrigin.y);
    {
        // The scope is handed a pointer to s, so s is declared outside and outlives it.
        PainterScope scope(*m_painter, nullptr, &s);
        walkChildren(node);
    }
    // Restores the saved value instead of subtracting, which could leave a rounding remainder and
    // make later siblings look rotated.
    m_rotation = savedRotation;
    return false;
}

bool GraphPaintPass::visit(CanvasGraph::PaintNode* node)
{
    if (!m_painter->state || !node->object)
        return true;
    ItemPaintData s = *m_painter->state;
    // The sum gives back the origin the node was described with, so the item or callback paints in
    // its own coordinates whatever corner the shape has.
    s.transform.translate(node->shape.rect.x0 + node->paintOffset.x, node->shape.rect.y0 + node->paintOffset.y);
    s.opacity = node->opacity;
    setDark(s, node->dark);
    Item* item = node->extension ? nullptr : static_cast<Item*>(node->object);
    // A callback takes precedence over the object's own paint, which is how paintDeferred draws
    // something other than the item's normal content.
    if (node->paintFunction) {
        PainterScope scope(*m_painter, item, &s);
        node->paintFunction(*m_painter);
    } else if (item) {
        PainterScope scope(*m_painter, item, &s);
        item->paint(*m_painter);
    } else if (node->extension) {
        // static_cast checks nothing, so node->extension must tell truly which kind of object this
        // is.
        auto* extension = static_cast<ItemExtension*>(static_cast<ExtObject*>(node->object));
        PainterScope scope(*m_painter, extension->item(), &s);
        extension->paintBehind(*m_painter, extension->item());
    }
    return true;
}

bool GraphPaintPass::visit(CanvasGraph::RectNode* node)
{
    // Serves a rectangle reached by plain traversal instead of walkChildren, as a run of one.
    CanvasGraph::Node* run[1] = {node};
    paintRectRun(run, run + 1);
    return true;
}

void GraphPaintPass::paintRectRun(CanvasGraph::Node* const* first, CanvasGraph::Node* const* end)
{
    CanvasPainter& p = *m_painter;
    if (!p.state || !p.canvas || !p.script())
        return;
    const bool rotated = m_rotation != 0 || p.state->transform.type() > 3;
    // Kept between calls so its buffers can be reused; it therefore has to be cleared before each
    // batch.
    static thread_local ShapeMesh mesh;
    while (first != end) {
        mesh.clear();
        bool runFast = false, runDithered = false;
        // Collects nodes until one differs in kind or the mesh might overflow. The first node sets
        // the kind and never breaks out, so each round consumes at least one node and the outer
        // loop ends.
        CanvasGraph::Node* const* at = first;
        for (; at != end; ++at) {
            auto* node = static_cast<CanvasGraph::RectNode*>(*at);
            const bool opaque = opaqueColor(node->colors[0]) && opaqueColor(node->colors[1]) &&
                opaqueColor(node->colors[2]) && opaqueColor(node->colors[3]);
            const bool aligned = node->shape.plain && !rotated && p.isPixelAligned(node->shape.rect);
            // Kept apart from other rectangles because the flag given to addMeshOp holds for the
            // whole mesh.
            const bool fast = aligned && opaque;
            const bool dithered = node->mode & CanvasGraph::RectNode::Dithered;
            if (at == first) {
                runFast = fast;
                runDithered = dithered;
            } else if (fast != runFast || dithered != runDithered ||
                mesh.vertices.size() + MaxNodeVertices > ShapeMesh::MaxVertices) {
                break;
            }
            // Tested after the comparison above, so a NaN rectangle adds no geometry but can still
            // begin or end a batch.
            if (node->shape.hasNaN())
                continue;
            appendRectGeometry(mesh, node, *p.state, aligned);
            p.reportBounds(node->shape.rect);
        }
        // Moved on before the early exits below, which would otherwise repeat the same batch for
        // ever.
        first = at;
        if (mesh.vertices.empty())
            continue;
        if (!runDithered) {
            p.canvas->addMeshOp(p, mesh, runFast);
            continue;
        }
        GLBufferWriteRef vertices;
        if (!mesh.submitVertices(*p.canvas, *p.state, vertices))
            continue;
        // The payload comes from the frame's allocator, not the stack, since the mesh is emptied
        // for the next batch.
        auto* payload = p.frameAllocator()->make<CanvasPainter::ColoredMeshPayload>();
        payload->vertices = vertices;
        payload->indices = mesh.submitIndices(*p.canvas);
        DrawOps::ditheredMesh(p, payload);
    }
}

bool GraphPaintPass::visit(CanvasGraph::TextNode* node)
{
    CanvasPainter& p = *m_painter;
    if (!node->document || !p.state)
        return true;
    ItemPaintData s = *p.state;
    s.opacity *= node->opacity;
    PainterScope scope(p, nullptr, &s);
    // The text starts at the clip's corner plus the origin stored relative to it, undoing the
    // subtraction made in drawText.
    node->document->paint(p, Color(uint64_t(node->color)), node->textClip.topLeft() + node->origin, node->textClip, 0);
    return true;
}

bool GraphPaintPass::visit(CanvasGraph::LayerNode* node)
{
    CanvasGraph::ClipNode* content = node->content;
    CanvasPainter& p = *m_painter;
    if (!content || !p.state || !p.canvas)
        return false;
    FrameRecorder* canvas = p.canvas;
    // Content goes into a layer first so that opacity applies to it as a whole. Two overlapping
    // opaque rectangles faded singly at 0.5 would cover 0.75 where they overlap; faded as one
    // layer they cover 0.5 throughout.
    CanvasPaintLayer* layer = p.newScreenSpaceLayer(
        node->shape.rect, 0, node->background, [canvas, content](const CanvasPainter& lp, CanvasPaintLayer*) {
            // The layer is drawn with the node's opacity: its content at 1.
            ItemPaintData state = *lp.state;
            state.opacity = 1;
            PainterScope scope(canvas->painter(), nullptr, &state);
            GraphPaintPass pass(&canvas->painter());
            content->traverse(&pass);
        });
    if (!layer)
        return false;
    CornerShape shape;
    shape.kind = CornerShape::Corners;
    for (int i = 0; i < 4; ++i)
        shape.radii[i] = node->shape.plain ? 0 : node->shape.radius[i];
    // The opacity is set on the recorded operation alone, so the painter's own state stays as it
    // was for the next node.
    if (PaintOp* op = p.drawLayer(node->shape.rect, layer, shape, 1))
        op->state.opacity = node->opacity;
    return false;
}

bool GraphPaintPass::visit(CanvasGraph::EffectNode* node)
{
    // What the node shows is its layer's content drawn through the
    // extension; its own children were moved into that layer.
    CanvasGraph::LayerNode* l = node->layer;
    CanvasPainter& p = *m_painter;
    if (!l || !l->content || !node->extension || !p.state || !p.canvas)
        return false;
    FrameRecorder* canvas = p.canvas;
    CanvasGraph::ClipNode* content = l->content;
    const KRect rect = l->shape.rect;
    CanvasPaintLayer* layer =
        p.newScreenSpaceLayer(rect, 0, l->background, [canvas, content](const CanvasPainter& lp, CanvasPaintLayer*) {
            ItemPaintData state = *lp.state;
            state.opacity = 1; // the effect draws the layer with the node's opacity
            PainterScope scope(canvas->painter(), nullptr, &state);
            GraphPaintPass pass(&canvas->painter());
            content->traverse(&pass);
        });
    if (!layer)
        return false;
    const float w = rect.width(), h = rect.height();
    ItemPaintData s = *p.state;
    // The extension draws from (0, 0) to (w, h), so the layer's corner becomes the origin.
    s.transform.translate(rect.x0, rect.y0);
    s.opacity *= node->opacity;
    setDark(s, node->dark);
    ItemExtension::LayerTexture texture;
    texture.layer = layer;
    const float pixels = layer->pixelExtent().x;
    // Layer pixels per unit of width, taken from the real extent: 300 pixels for a width of 150
    // give 2. An empty width or a result that is not finite falls back to the layer's own scale.
    texture.scale = w > 0 && pixels > 0 && std::isfinite(pixels / w) ? pixels / w : layer->scale;
    PainterScope scope(p, nullptr, &s);
    node->extension->paintLayer2(p, s, _Vector2<float>(w, h), texture);
    return false;
}

bool GraphPaintPass::visit(CanvasGraph::BlurNode* node)
{
    CanvasGraph::ClipNode* backdrop = node->backdrop;
    CanvasPainter& p = *m_painter;
    if (!backdrop || !node->blurFunction || !p.state || !p.canvas)
        return false;
    FrameRecorder* canvas = p.canvas;
    const KRect area = backdrop->clip.rect;
    // The backdrop is captured at the target's scale, or at 1 when the state has no target.
    const float scale = p.state->target ? p.state->target->scale : 1;
    // The backdrop in its own coordinates: the area's top-left corner at the
    // layer's origin, whatever transform the blur node lies under.
    CanvasPaintLayer* layer = p.newLayer(
        area.width(), area.height(), scale, 0, [canvas, backdrop, area](const CanvasPainter& lp, CanvasPaintLayer*) {
            ItemPaintData state = *lp.state;
            state.opacity = 1;
            PainterScope scope(canvas->painter(), nullptr, &state);
            // Shifts the area's corner to the layer's origin: with the area at (30, 40), a point
            // at (35, 45) lands on (5, 5).
            canvas->painter().translate(-area.x0, -area.y0);
            GraphPaintPass pass(&canvas->painter());
            backdrop->traverse(&pass);
        });
    if (!layer)
        return false;
    layer->setCorners(node->corners[0], node->corners[1], node->corners[2], node->corners[3]);
    // Runs restore when the function is left in any way, also if the blur function throws, so that
    // save below is always matched.
    struct Restore {
        const CanvasPainter& painter;
        ~Restore() { painter.restore(); }
    };
    p.save();
    Restore restore{p};
    // From here on the blur function sees the node's top-left corner as (0, 0).
    p.translate(node->shape.rect.x0, node->shape.rect.y0);
    setDark(*p.state, node->dark);
    node->blurFunction(p, layer);
    return false;
}

namespace {

// The texture's GL name at the state's scale, registered for the frame;
// 0 when it has none (not ready, vector, or not uploaded).
uint32_t frameTexture(const CanvasPainter& p, Texture* texture)
{
    Texture::SharedData* shared = texture ? texture->shared() : nullptr;
    if (!shared)
        return 0;
    // Comes before the tests below, so the texture is registered for the frame even when 0 is
    // returned.
    p.useTexture(shared);
    if (!texture->isReady() || (shared->flags & (Texture::Data::Vector | Texture::Data::SkipBitmapDraws)))
        return 0;
    const uint32_t name = texture->glTexture(p.state->pixelScale());
    // Waiting on the fence needs a current GL context, so without one the name is returned at
    // once.
    if (name && shared->uploadFence && GLContext::current())
        shared->waitForUpload();
    return name;
}

} // namespace

int GraphPaintPass::cornerSegments(float radius, float pixelScale)
{
    // A quarter arc is radius times pi / 2 long, so this allows about three device pixels per
    // segment. Radius 10 at scale 2 gives 10.47, rounded up to 11; radius 100 at scale 1 gives 53
    // and is capped at 36.
    const double n = std::ceil(double(radius) * double(pixelScale) * (M_PI / 6));
    // The negated test also catches NaN, so the result stays between 3 and 36 and roundedOutline
    // can divide by it.
    if (!(n >= 4))
        return 3;
    return n > 36 ? 36 : int(n);
}

std::vector<GraphPaintPass::OutlineVertex> GraphPaintPass::roundedOutline(
    const RoundedRect& shape, float opacity, int segments)
{
    std::vector<OutlineVertex> out;
    const float w = shape.rect.width(), h = shape.rect.height();
    const float* r = shape.radius;
    // Corners clockwise from the top-left; the radius order of the shape is
    // top-left, top-right, bottom-left, bottom-right.
    const float radii[4] = {r[0], r[1], r[3], r[2]};
    // Centres are relative to the rectangle's own corner, so callers add x0 and y0 themselves.
    // Both arrays swap the last two radii to follow the clockwise order.
    const _Vector2<float> centres[4] = {{r[0], r[0]}, {w - r[1], r[1]}, {w - r[3], h - r[3]}, {r[2], h - r[2]}};
    const double step = (M_PI / 2) / segments;
    const float ca = float(std::cos(step)), sa = float(std::sin(step));
    // The direction starts at the left and makes a quarter turn per corner. It is not reset in
    // between, because the last direction of one corner is the first of the next.
    float dx = -1, dy = 0;
    out.reserve(size_t(4 * (segments + 1)));
    for (int corner = 0; corner < 4; ++corner) {
        const float radius = radii[corner];
        const _Vector2<float> c = centres[corner];
        for (int i = 0; i <= segments; ++i) {
            // Turns even when the radius is 0 and nothing is added; otherwise the next corner
            // would start from a wrong direction.
            if (i > 0) {
                const float nx = dx * ca - dy * sa, ny = dx * sa + dy * ca;
                dx = nx, dy = ny;
            }
            // The normal points inwards, towards the corner's centre. A square corner gives one
            // point with a zero normal instead of many in the same place.
            if (radius != 0)
                out.push_back({c.x + radius * dx, c.y + radius * dy, opacity, -dx, -dy});
            else if (i == 0)
                out.push_back({c.x, c.y, opacity, 0, 0});
        }
    }
    return out;
}

std::vector<uint16_t> GraphPaintPass::roundedIndices(size_t n)
{
    std::vector<uint16_t> indices;
    // Both the outline and its fringe must fit, hence 2 * n. An empty result tells the caller to
    // draw nothing.
    if (n < 3 || 2 * n > ShapeMesh::MaxVertices)
        return indices;
    size_t m = n - 2;
    // Fills the convex outline as a strip, with i rising from the start and m falling from the
    // end. For n = 8 it begins (0, 7, 1), (7, 1, 6), (1, 6, 2) and ends after six triangles. An
    // odd n closes with one triangle of no area.
    for (size_t i = 0; 2 * i + 2 < n; ++i, --m) {
        indices.insert(indices.end(), {uint16_t(i), uint16_t(m + 1), uint16_t(i + 1)});
        indices.insert(indices.end(), {uint16_t(m + 1), uint16_t(i + 1), uint16_t(m)});
    }
    // Joins each outline edge to its fringe edge with two triangles; the modulo links the last
    // point back to the first.
    for (size_t j = 0; j < n; ++j) {
        const size_t k = (j + 1) % n;
        indices.insert(indices.end(), {uint16_t(j), uint16_t(j + n), uint16_t(k)});
        indices.insert(indices.end(), {uint16_t(j + n), uint16_t(k), uint16_t(n + k)});
    }
    return indices;
}

bool GraphPaintPass::visit(CanvasGraph::TextureNode* node)
{
    CanvasPainter& p = *m_painter;
    if (!p.state || !p.canvas || !p.script() || node->shape.hasNaN())
        return true;
    const uint32_t name = frameTexture(p, node->texture);
    if (!name)
        return true;
    const KRect& r = node->shape.rect;
    const KRect& t = node->sourceRect;
    if (node->shape.plain) {
        // Two triangles with the shared diagonal written twice, as this path draws without
        // indices.
        const CanvasPainter::TexturedVertex v[6] = {{r.x0, r.y0, t.x0, t.y0}, {r.x1, r.y0, t.x1, t.y0},
            {r.x0, r.y1, t.x0, t.y1}, {r.x1, r.y0, t.x1, t.y0}, {r.x0, r.y1, t.x0, t.y1}, {r.x1, r.y1, t.x1, t.y1}};
        auto* payload = p.frameAllocator()->make<CanvasPainter::TexturedQuadPayload>();
        payload->texture = int32_t(name);
        payload->opacity = node->opacity;
        payload->vertices = p.canvas->appendVertices(v, 6);
        payload->count = 6;
        p.reportBounds(r);
        DrawOps::textureTriangles(p, payload);
        return true;
    }
    // The texture matrix below divides by both sizes; NaN is refused here too.
    if (!(r.width() > 0) || !(r.height() > 0))
        return true;
    const float* radii = node->shape.radius;
    const float largest = std::max(std::max(radii[0], radii[1]), std::max(radii[2], radii[3]));
    const int segments = cornerSegments(largest, p.state->pixelScale());
    const std::vector<OutlineVertex> outline = roundedOutline(node->shape, node->opacity, segments);
    const std::vector<uint16_t> indices = roundedIndices(outline.size());
    if (indices.empty())
        return true;
    // Half a device pixel inwards on the outline, outwards on the fringe.
    const ShapeOffsetConverter converter(*p.state);
    std::vector<float> vertices;
    vertices.reserve(outline.size() * 6);
    for (int fringe = 0; fringe < 2; ++fringe) {
        for (const OutlineVertex& o : outline) {
            ShapeVertex v{o.x, o.y, 0, fringe ? -o.nx : o.nx, fringe ? -o.ny : o.ny, 1};
            float dx = 0, dy = 0;
            converter.offset(v, dx, dy);
            // Three floats a vertex: position and alpha. Alpha drops to 0 on the fringe, which
            // fades the edge, while texture coordinates come from the matrix below.
            vertices.insert(vertices.end(), {r.x0 + o.x + dx, r.y0 + o.y + dy, fringe ? 0.0f : o.alpha});
        }
    }
    auto* payload = p.frameAllocator()->make<RoundedTextureDraw>();
    payload->toTexture = Matrix4();
    // Calls apply to a point in reverse order: subtract the rectangle's corner, scale, add the
    // source corner. For a rectangle from x = 10, 100 wide, and a source from 0.25, 0.5 wide, x =
    // 60 becomes 50, then 0.25, then 0.5.
    payload->toTexture.translate(t.x0, t.y0);
    payload->toTexture.scale(t.width() / r.width(), t.height() / r.height());
    payload->toTexture.translate(-r.x0, -r.y0);
    payload->texture = int32_t(name);
    payload->vertices = p.canvas->appendVertexBytes(vertices.data(), int32_t(vertices.size() * sizeof(float)));
    payload->indices =
        p.canvas->appendIndices(indices.data(), int32_t(indices.size() * sizeof(uint16_t)), int32_t(indices.size()));
    p.reportBounds(r);
    DrawOps::roundedTexture(p, payload);
    return true;
}
