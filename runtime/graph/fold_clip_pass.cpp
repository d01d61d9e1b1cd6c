#include "runtime/graph/fold_clip_pass.h"

#include "runtime/graph/trim_graph_pass.h"

void FoldClipPass::markClip(CanvasGraph::Node* node, CanvasGraph::ClipNode* clip)
{
    CanvasGraph::VisualNode* visual = node->asVisual();
    if (!visual)
        return;
    visual->flags &= ~(CanvasGraph::Unclipped | CanvasGraph::Clippable);
    // A NaN shape or clip proves nothing: the node keeps needing the clip.
    if (!clip || visual->shape.hasNaN() || clip->clip.hasNaN())
        return;
    if (clip->clip.contains(visual->shape)) {
        visual->flags |= CanvasGraph::Unclipped;
        return;
    }
    if ((visual->visualFlags & CanvasGraph::ClipCapable) && visual->canClipTo(clip->clip))
        visual->flags |= CanvasGraph::Clippable;
}

void FoldClipPass::gatherUnder(CanvasGraph::Node* child, CanvasGraph::ClipNode* clip, bool rotated,
    std::vector<CanvasGraph::Node*>& out, int& need)
{
    if (child->kind == CanvasGraph::ClipNodeKind && canRemove(static_cast<CanvasGraph::ClipNode*>(child), rotated)) {
        // Its children take its place, each examined in turn.
        for (CanvasGraph::Node* inner : static_cast<CanvasGraph::ClipNode*>(child)->children)
            markClip(inner, clip);
        for (CanvasGraph::Node* inner : static_cast<CanvasGraph::ClipNode*>(child)->children)
            gatherUnder(inner, clip, rotated, out, need);
        return;
    }
    CanvasGraph::VisualNode* visual = child->asVisual();
    if (visual && !visual->shape.rect.intersects(clip->clip.rect))
        return;
    markClip(child, clip);
    if (!(child->flags & (CanvasGraph::Unclipped | CanvasGraph::Clippable)))
        ++need;
    out.push_back(child);
}

bool FoldClipPass::canRemove(CanvasGraph::ClipNode* clip, bool rotated)
{
    int need = 0;
    // The children are gathered anew, in order, so that dissolving a clip
    // among them or dropping one costs no moves of the others.
    std::vector<CanvasGraph::Node*> kept;
    kept.reserve(clip->children.size());
    for (CanvasGraph::Node* child : clip->children)
        gatherUnder(child, clip, rotated, kept, need);
    clip->children.swap(kept);
    std::vector<CanvasGraph::Node*>& children = clip->children;
    if (need != 0)
        return false;
    // A node cut to the clip draws the cut edge with its own anti-aliasing.
    // Immediate painting cuts a rounded clip's content in a layer drawn with
    // the shape (whose corner blends differently, and once for all nodes at
    // it), and a rotated plain clip with an aliased stencil: such a clip
    // stays (a rounded one becomes a layer), so both modes draw one picture.
    if (!clip->clip.plain || rotated) {
        for (CanvasGraph::Node* child : children) {
            if (child->flags & CanvasGraph::Clippable)
                return false;
        }
    }
    for (CanvasGraph::Node* child : children) {
        if (child->flags & CanvasGraph::Clippable)
            child->asVisual()->clipTo(clip->clip);
    }
    return true;
}

void FoldClipPass::run(CanvasGraph::Node* root)
{
    if (!root)
        return;
    m_currentClip = nullptr;
    root->traverse(this);
    RemovePass remove;
    root->traverse(&remove);
    TrimGraphPass().run(root);
}

bool FoldClipPass::preVisit(CanvasGraph::Node* node)
{
    markClip(node, m_currentClip);
    return true;
}

bool FoldClipPass::visit(CanvasGraph::ClipNode* node)
{
    if (m_currentClip) {
        bool exact = false;
        const RoundedRect folded = RoundedRect::intersected(node->clip, m_currentClip->clip, exact);
        if (exact && !node->clip.hasNaN() && !m_currentClip->clip.hasNaN()) {
            node->flags |= CanvasGraph::Unclipped;
            node->clip = folded;
            if (TrimGraphPass::isNull(folded.rect)) {
                node->children.clear();
                return false;
            }
        }
    }
    CanvasGraph::ClipNode* const saved = m_currentClip;
    m_currentClip = node;
    node->visitChildren(this);
    m_currentClip = saved;
    return false;
}

bool FoldClipPass::visit(CanvasGraph::TransformNode* node)
{
    CanvasGraph::ClipNode* const saved = m_currentClip;
    m_currentClip = nullptr;
    node->visitChildren(this);
    m_currentClip = saved;
    return false;
}

// Whether the child is a clip that dissolves; any other child is visited.
bool FoldClipPass::RemovePass::dissolves(CanvasGraph::Node* child)
{
    if (child->kind != CanvasGraph::ClipNodeKind) {
        const bool rotates = child->kind == CanvasGraph::TransformNodeKind &&
            static_cast<CanvasGraph::TransformNode*>(child)->rotation != 0;
        m_rotations += rotates ? 1 : 0;
        child->traverse(this);
        m_rotations -= rotates ? 1 : 0;
        return false;
    }
    if (!canRemove(static_cast<CanvasGraph::ClipNode*>(child), m_rotations > 0))
        return false;
    for (CanvasGraph::Node* inner : static_cast<CanvasGraph::ClipNode*>(child)->children)
        markClip(inner, nullptr);
    return true;
}

void FoldClipPass::RemovePass::gather(CanvasGraph::Node* child, std::vector<CanvasGraph::Node*>& out)
{
    if (!dissolves(child)) {
        out.push_back(child);
        return;
    }
    // Its children take its place, each examined in turn.
    for (CanvasGraph::Node* inner : static_cast<CanvasGraph::ClipNode*>(child)->children)
        gather(inner, out);
}

bool FoldClipPass::RemovePass::preVisit(CanvasGraph::Node* node)
{
    CanvasGraph::GroupNode* group = node->asGroup();
    if (!group)
        return true;
    // The children up to the first clip that dissolves stay in place; from
    // there they are gathered anew, in order, so that a dissolved clip costs
    // no moves of the others.
    std::vector<CanvasGraph::Node*>& children = group->children;
    size_t i = 0;
    while (i < children.size() && !dissolves(children[i]))
        ++i;
    if (i == children.size())
        return false;
    std::vector<CanvasGraph::Node*> kept;
    kept.reserve(children.size());
    kept.assign(children.begin(), children.begin() + long(i));
    for (CanvasGraph::Node* inner : static_cast<CanvasGraph::ClipNode*>(children[i])->children)
        gather(inner, kept);
    for (size_t k = i + 1; k < children.size(); ++k)
        gather(children[k], kept);
    children.swap(kept);
    return false;
}

bool FoldClipPass::visit(CanvasGraph::EffectNode* node)
{
    CanvasGraph::ClipNode* const saved = m_currentClip;
    m_currentClip = nullptr;
    node->visitChildren(this);
    m_currentClip = saved;
    return false;
}
