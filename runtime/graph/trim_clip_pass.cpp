#include "runtime/graph/trim_clip_pass.h"

void TrimClipPass::run(CanvasGraph::Node* root)
{
    if (!root)
        return;
    m_currentClip = root->kind == CanvasGraph::ClipNodeKind ? static_cast<CanvasGraph::ClipNode*>(root) : nullptr;
    root->traverse(this);
}

bool TrimClipPass::preVisit(CanvasGraph::Node* node)
{
    CanvasGraph::GroupNode* group = node->asGroup();
    if (!group)
        return false;
    std::vector<CanvasGraph::Node*>& children = group->children;
    for (size_t i = 0; i < children.size(); ++i) {
        CanvasGraph::Node* child = children[i];
        CanvasGraph::ClipNode* const saved = m_currentClip;
        if (child->kind == CanvasGraph::ClipNodeKind) {
            auto* clip = static_cast<CanvasGraph::ClipNode*>(child);
            if (m_currentClip && !m_currentClip->clip.hasNaN() && clip->clip.contains(m_currentClip->clip)) {
                const std::vector<CanvasGraph::Node*> inner = clip->children;
                children.erase(children.begin() + i);
                children.insert(children.begin() + i, inner.begin(), inner.end());
                --i;
                continue;
            }
            m_currentClip = clip;
        } else if (child->kind == CanvasGraph::TransformNodeKind || child->kind == CanvasGraph::EffectNodeKind) {
            // Shapes below a transform are in other coordinates; an effect's
            // content is drawn into a layer of its own, where what lies
            // beyond the enclosing clip still reaches the effect (a blur).
            m_currentClip = nullptr;
        }
        child->traverse(this);
        m_currentClip = saved;
    }
    return false;
}
