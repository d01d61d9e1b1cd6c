/*
 * Rewrites a render graph so that translucent groups, rounded clips and effects are drawn through
 * layer nodes. The work happens after a group's children are finished, so an inner group already
 * has its layer when its parent is looked at. Replacements are written into the parent's child
 * slot, so the root node itself is not wrapped. A second visitor measures content to size the new
 * layers.
 */
#include "runtime/graph/insert_layers_pass.h"

void InsertLayersPass::run(CanvasGraph* graph, CanvasGraph::Node* root)
{
    m_graph = graph;
    CanvasGraph::traverse(root, this);
}

void InsertLayersPass::postVisit(CanvasGraph::Node* node)
{
    CanvasGraph::GroupNode* group = node->asGroup();
    if (!group)
        return;
    for (CanvasGraph::Node*& child : group->children) {
        if (child->kind == CanvasGraph::OpacityNodeKind) {
            auto* opacity = static_cast<CanvasGraph::OpacityNode*>(child);
            if (opacity->children.size() == 1 && opacity->children[0]->kind == CanvasGraph::EffectNodeKind) {
                auto* effect = static_cast<CanvasGraph::EffectNode*>(opacity->children[0]);
                // The opacity group is dropped and its factor folded into its only child, which
                // saves a layer: 0.5 over an effect at 0.8 leaves 0.4.
                effect->opacity *= opacity->opacity;
                child = effect;
                continue;
            }
            if (opacity->children.size() == 1 && opacity->children[0]->kind == CanvasGraph::LayerNodeKind) {
                auto* layer = static_cast<CanvasGraph::LayerNode*>(opacity->children[0]);
                layer->opacity *= opacity->opacity;
                child = layer;
                continue;
            }
            // Must be measured while the group still holds its children, as the move below empties
            // it.
            const KRect bounds = BoundingRectPass().run(opacity);
            CanvasGraph::LayerNode* layer = m_graph->newLayerNode();
            layer->opacity = opacity->opacity;
            layer->shape = RoundedRect(bounds);
            CanvasGraph::ClipNode* content = m_graph->newClipNode();
            content->clip = RoundedRect(bounds);
            content->children = std::move(opacity->children);
            opacity->children.clear();
            layer->content = content;
            child = layer;
        } else if (child->kind == CanvasGraph::ClipNodeKind) {
            auto* clip = static_cast<CanvasGraph::ClipNode*>(child);
            // A plain clip stays in its slot without a layer.
            if (clip->clip.plain)
                continue;
            CanvasGraph::LayerNode* layer = m_graph->newLayerNode();
            layer->shape = clip->clip;
            layer->content = clip;
            child = layer;
        } else if (child->kind == CanvasGraph::EffectNodeKind) {
            // A clipped effect's layer is its item's rectangle; any other
            // covers what its content draws.
            auto* effect = static_cast<CanvasGraph::EffectNode*>(child);
            const KRect bounds = effect->clipped ? effect->rect : BoundingRectPass().run(effect);
            CanvasGraph::LayerNode* layer = m_graph->newLayerNode();
            layer->shape = RoundedRect(bounds);
            CanvasGraph::ClipNode* content = m_graph->newClipNode();
            content->clip = RoundedRect(bounds);
            content->children = std::move(effect->children);
            effect->children.clear();
            layer->content = content;
            // Unlike the other cases the effect keeps its slot; its former children now hang below
            // the layer's content.
            effect->layer = layer;
        }
    }
}

KRect BoundingRectPass::run(CanvasGraph::Node* node)
{
    m_bounds = KRect();
    CanvasGraph::traverse(node, this);
    return m_bounds;
}

bool BoundingRectPass::preVisit(CanvasGraph::Node* node)
{
    if (CanvasGraph::VisualNode* visual = node->asVisual()) {
        if (!visual->shape.hasNaN())
            m_bounds.unite(visual->shape.rect);
        return false;
    }
    return true;
}

bool BoundingRectPass::visit(CanvasGraph::TransformNode* node)
{
    // Child rectangles are in the transform's inner coordinates, so they are gathered apart and
    // mapped once: a 10 wide child at 0, moved by 5, adds 5 to 15 to the outer union.
    const KRect saved = m_bounds;
    m_bounds = KRect();
    node->visitChildren(this);
    const KRect inner = m_bounds;
    m_bounds = saved;
    if (!inner.isEmpty())
        m_bounds.unite(node->mapRectToParent(inner));
    return false;
}

bool BoundingRectPass::visit(CanvasGraph::EffectNode* node)
{
    if (!node->layer)
        return true;
    // The effect's children have moved into the layer, so the layer's rectangle stands for them.
    m_bounds.unite(node->layer->shape.rect);
    return false;
}
