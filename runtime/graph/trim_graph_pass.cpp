#include "runtime/graph/trim_graph_pass.h"

#include <cmath>

bool TrimGraphPass::isNull(const KRect& r)
{
    if (std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1))
        return true;
    return r.isEmpty();
}

void TrimGraphPass::run(CanvasGraph::Node* root)
{
    CanvasGraph::traverse(root, this);
}

bool TrimGraphPass::preVisit(CanvasGraph::Node* node)
{
    if (CanvasGraph::GroupNode* group = node->asGroup())
        trimChildren(group);
    else if (node->asVisual())
        ++m_count;
    return true;
}

// Whether the child stays as it is: a visual node with a rectangle, or a
// group holding a visual node at some depth (trimmed on the way). An opacity
// node of 1 never does: its children take its place.
bool TrimGraphPass::keepsAsIs(CanvasGraph::Node* child)
{
    if (child->kind == CanvasGraph::OpacityNodeKind && static_cast<CanvasGraph::OpacityNode*>(child)->opacity == 1.0f)
        return false;
    if (CanvasGraph::VisualNode* visual = child->asVisual())
        return !isNull(visual->shape.rect);
    const int saved = m_count;
    m_count = 0;
    child->traverse(this);
    const bool empty = m_count == 0;
    m_count = saved;
    return !empty;
}

void TrimGraphPass::keep(CanvasGraph::Node* child, std::vector<CanvasGraph::Node*>& out)
{
    if (child->kind == CanvasGraph::OpacityNodeKind && static_cast<CanvasGraph::OpacityNode*>(child)->opacity == 1.0f) {
        // Its children take its place, each examined in turn.
        for (CanvasGraph::Node* inner : static_cast<CanvasGraph::OpacityNode*>(child)->children)
            keep(inner, out);
        return;
    }
    if (keepsAsIs(child))
        out.push_back(child);
}

void TrimGraphPass::trimChildren(CanvasGraph::GroupNode* group)
{
    // The children up to the first that goes or gives way stay in place; the
    // rest are gathered anew (in order), so that removals cost no moves.
    std::vector<CanvasGraph::Node*>& children = group->children;
    size_t i = 0;
    while (i < children.size() && keepsAsIs(children[i]))
        ++i;
    if (i == children.size())
        return;
    std::vector<CanvasGraph::Node*> out;
    out.reserve(children.size());
    out.assign(children.begin(), children.begin() + long(i));
    // The child at i was examined already unless it gives way.
    CanvasGraph::Node* first = children[i];
    if (first->kind == CanvasGraph::OpacityNodeKind && static_cast<CanvasGraph::OpacityNode*>(first)->opacity == 1.0f)
        keep(first, out);
    for (size_t k = i + 1; k < children.size(); ++k)
        keep(children[k], out);
    children.swap(out);
}
