/*
 * Works in two stages. A walk over the graph tracks the matrix to the root and the stack of
 * entered layers, and records the blurs that have a visible area. Then, for each record, a second
 * walk from the root follows the same order, copies overlapping nodes and stops at the blur, after
 * which further passes run on the copy. The main graph loses its hidden nodes last, because the
 * gathering walks still read them.
 */
#include "runtime/graph/blur_pass.h"

#include "runtime/graph/fold_clip_pass.h"
#include "runtime/graph/insert_layers_pass.h"
#include "runtime/graph/opaque_overlay_pass.h"
#include "runtime/graph/trim_clip_pass.h"
#include "runtime/graph/trim_graph_pass.h"

#include <cmath>

void BlurPass::run(CanvasGraph* graph, CanvasGraph::Node* root)
{
    m_graph = graph;
    m_matrix = Matrix4();
    m_layers.clear();
    m_records.clear();
    if (!graph || !root)
        return;
    CanvasGraph::traverse(root, this);
    if (m_records.empty())
        return;
    // Records are in paint order, and that matters: a clone of an earlier blur copies its backdrop
    // pointer, which must be set by then.
    for (Record& record : m_records) {
        CanvasGraph::ClipNode* backdrop = graph->newClipNode();
        backdrop->clip = RoundedRect(record.rect);
        record.blur->backdrop = backdrop;
        GatherPass gather(graph, &record, backdrop);
        CanvasGraph::traverse(root, &gather);
        TrimGraphPass().run(backdrop);
        TrimClipPass().run(backdrop);
        OpaqueOverlayPass().run(backdrop);
        FoldClipPass().run(backdrop);
        InsertLayersPass().run(graph, backdrop);
        if (record.covers)
            record.blur->visualFlags |= CanvasGraph::Opaque;
    }
    // What an opaque blur hides is painted only into its backdrop.
    OpaqueOverlayPass().run(root);
}

bool BlurPass::visit(CanvasGraph::TransformNode* node)
{
    const Matrix4 saved = m_matrix;
    m_matrix = m_matrix * node->toParent();
    // The children are visited here, while m_matrix includes this node; returning false keeps
    // accept() from visiting them again.
    node->visitChildren(this);
    m_matrix = saved;
    return false;
}

bool BlurPass::visit(CanvasGraph::LayerNode* node)
{
    m_layers.push_back(node);
    // LayerNode::accept() does not descend by itself. The layer is popped in endVisit, which runs
    // although this returns false.
    CanvasGraph::traverse(node->content, this);
    return false;
}

void BlurPass::endVisit(CanvasGraph::LayerNode*)
{
    if (!m_layers.empty())
        m_layers.pop_back();
}

bool BlurPass::visit(CanvasGraph::BlurNode* node)
{
    CanvasRoot* root = m_graph->canvasRoot;
    const float scale = root ? root->scale() : 1;
    const float s = std::isfinite(scale) && scale > 0 ? scale : 1;
    const _Vector2<float> size = root ? root->size() : _Vector2<float>{0, 0};
    const KRect shape = node->shape.rect;
    if (node->shape.hasNaN())
        return false;
    const KRect mapped = shape.transformed(m_matrix);
    const KRect pixels(mapped.x0 * s, mapped.y0 * s, mapped.x1 * s, mapped.y1 * s);
    KRect r = pixels.roundedOut();
    // At scale 1.5 a span of 10..20 becomes pixels 15..30 and is aligned, while 10..21 ends at
    // 31.5 and is not.
    const bool aligned = r == pixels;
    r = KRect(r.x0 / s, r.y0 / s, r.x1 / s, r.y1 / s);
    const KRect visible = r.intersected(KRect(0, 0, size.x, size.y));
    // A null area (or a NaN one) gets no backdrop.
    if (TrimGraphPass::isNull(visible) || !(visible.width() > 0) || !(visible.height() > 0))
        return false;
    node->screenRect = visible;
    const _Vector2<float> corners[4] = {
        {shape.x0, shape.y0}, {shape.x1, shape.y0}, {shape.x0, shape.y1}, {shape.x1, shape.y1}};
    _Vector2<float> mappedCorners[4];
    for (int i = 0; i < 4; ++i) {
        const _Vector2<float> p = m_matrix.map(corners[i]);
        mappedCorners[i] = p;
        // A corner beyond the visible part falls outside 0..1: with x from -20 to 80 and 0..80
        // visible, the left corner gets -20 / 80 = -0.25.
        node->corners[i] = {(p.x - visible.x0) / visible.width(), (p.y - visible.y0) / visible.height()};
    }
    // Only a plain blur on whole device pixels, neither rotated nor
    // sheared, covers every pixel of its area with opaque paint: a rounded
    // panel shows what lies under its corners, an anti-aliased edge what
    // lies under its fringe.
    const bool upright = mappedCorners[0].x == mappedCorners[2].x && mappedCorners[1].x == mappedCorners[3].x &&
        mappedCorners[0].y == mappedCorners[1].y && mappedCorners[2].y == mappedCorners[3].y;
    m_records.push_back({node, visible, m_layers, node->fillsShape && node->shape.plain && aligned && upright});
    return false;
}

// Drives the descent itself and returns false in every case, so accept() is not called and
// children are not copied a second time.
bool BlurPass::GatherPass::preVisit(CanvasGraph::Node* node)
{
    if (m_done || !node)
        return false;
    if (node == m_record->blur) {
        m_done = true;
        return false;
    }
    CanvasGraph::Node* entered = node;
    if (node->kind == CanvasGraph::EffectNodeKind)
        entered = static_cast<CanvasGraph::EffectNode*>(node)->layer;
    std::vector<CanvasGraph::LayerNode*>& path = m_record->path;
    // The path is used up as it is entered: with [A, B], A is matched first, and B is the front
    // while A's content is walked.
    if (entered && !path.empty() && path.front() == entered) {
        // The blur lies inside this layer: its backdrop is what precedes it
        // in the layer's content, not the finished layer.
        path.erase(path.begin());
        CanvasGraph::traverse(static_cast<CanvasGraph::LayerNode*>(entered)->content, this);
        return false;
    }
    if (CanvasGraph::VisualNode* visual = node->asVisual()) {
        if (m_rect.intersects(visual->shape.rect))
            m_target->children.push_back(node->clone(m_graph));
        return false;
    }
    CanvasGraph::GroupNode* group = node->asGroup();
    if (!group)
        return false;
    if (node->kind == CanvasGraph::TransformNodeKind) {
        const KRect saved = m_rect;
        // The children's shapes are in this node's own coordinates, so the area is brought there
        // before comparing.
        m_rect = static_cast<CanvasGraph::TransformNode*>(node)->mapRectFromParent(m_rect);
        copyGroup(group);
        m_rect = saved;
        return false;
    }
    copyGroup(group);
    return false;
}

void BlurPass::GatherPass::copyGroup(CanvasGraph::GroupNode* group)
{
    // The clone of a group comes without children; they are added below, filtered, until the blur
    // is reached.
    CanvasGraph::Node* copy = group->clone(m_graph);
    m_target->children.push_back(copy);
    CanvasGraph::GroupNode* saved = m_target;
    m_target = copy->asGroup();
    for (CanvasGraph::Node* child : group->children) {
        if (m_done)
            break;
        CanvasGraph::traverse(child, this);
    }
    m_target = saved;
}
