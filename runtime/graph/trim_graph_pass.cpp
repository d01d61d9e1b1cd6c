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

void TrimGraphPass::trimChildren(CanvasGraph::GroupNode* group)
{
    std::vector<CanvasGraph::Node*>& children = group->children;
    for (size_t i = 0; i < children.size(); ++i) {
        CanvasGraph::Node* child = children[i];
        if (child->kind == CanvasGraph::OpacityNodeKind &&
            static_cast<CanvasGraph::OpacityNode*>(child)->opacity == 1.0f) {
            // Splice: its children take its place; the first is examined next.
            const std::vector<CanvasGraph::Node*> inner = static_cast<CanvasGraph::OpacityNode*>(child)->children;
            children.erase(children.begin() + i);
            children.insert(children.begin() + i, inner.begin(), inner.end());
            --i;
        } else if (CanvasGraph::VisualNode* visual = child->asVisual()) {
            if (isNull(visual->shape.rect)) {
                children.erase(children.begin() + i);
                --i;
            }
        } else {
            const int saved = m_count;
            m_count = 0;
            child->traverse(this);
            const bool empty = m_count == 0;
            m_count = saved;
            if (empty) {
                children.erase(children.begin() + i);
                --i;
            }
        }
    }
}
