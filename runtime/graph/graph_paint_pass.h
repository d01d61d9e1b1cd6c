#pragma once

#include "runtime/graph/canvas_graph.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CanvasPainter;
class ShapeMesh;

// Paints a render graph through the canvas painter: clip scopes for clips,
// transformed paint states for transforms, items' own paint for paint
// nodes, batched coloured geometry for runs of rectangle nodes and frame
// layers for layer nodes. One pass per walk; layer contents get their own
// pass when the frame records them.
class GraphPaintPass final : public CanvasGraph::Visitor {
public:
    explicit GraphPaintPass(CanvasPainter* painter) : m_painter(painter) { }

    bool visit(CanvasGraph::ClipNode* node) override;
    bool visit(CanvasGraph::RectNode* node) override;
    bool visit(CanvasGraph::TextNode* node) override;
    bool visit(CanvasGraph::BlurNode* node) override;
    bool visit(CanvasGraph::EffectNode* node) override;
    bool visit(CanvasGraph::PaintNode* node) override;
    bool visit(CanvasGraph::LayerNode* node) override;
    bool visit(CanvasGraph::TextureNode* node) override;
    bool visit(CanvasGraph::TransformNode* node) override;

    // Segments per rounded corner of a texture node: ceil(r s pi / 6) for
    // the largest radius r at s pixels per unit, 3 below 4, at most 36.
    static int cornerSegments(float radius, float pixelScale);
    // The outline of a rounded texture node relative to its shape's
    // top-left corner: per corner (top-left, top-right, bottom-right,
    // bottom-left) segments + 1 points, one for a zero radius. Each vertex
    // is x, y, alpha, then the direction its fringe offset takes.
    struct OutlineVertex {
        float x, y, alpha, nx, ny;
    };
    static std::vector<OutlineVertex> roundedOutline(const RoundedRect& shape, float opacity, int segments);
    // The 16-bit indices over an outline of n points followed by its n
    // fringe copies: the inside as a strip, the fringe as quads.
    static std::vector<uint16_t> roundedIndices(size_t n);

private:
    // Children in order, consecutive rectangle nodes as one run each.
    void walkChildren(CanvasGraph::GroupNode* group);
    // Paints nodes [first, end) of a run of rectangle nodes, as many
    // operations as their kinds need.
    void paintRectRun(CanvasGraph::Node* const* first, CanvasGraph::Node* const* end);

    CanvasPainter* m_painter;
    float m_rotation = 0;
};
