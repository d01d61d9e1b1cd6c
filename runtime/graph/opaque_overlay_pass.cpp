/*
 * Thins out child lists by erasing nodes that lie wholly under an opaque one. Later children paint
 * over earlier ones, so the lists are searched from the back. The innermost clip is kept during
 * the walk, because a node that fills it hides all earlier siblings, and it is put back when a
 * subtree is done.
 */
#include "runtime/graph/opaque_overlay_pass.h"

namespace {

// An opaque visual node whose shape (never a NaN one) contains the given one.
bool opaqueCover(CanvasGraph::Node* node, const RoundedRect& shape)
{
    CanvasGraph::VisualNode* visual = node->asVisual();
    return visual && (visual->visualFlags & CanvasGraph::Opaque) && !visual->shape.hasNaN() && !shape.hasNaN() &&
        visual->shape.contains(shape);
}

} // namespace

void OpaqueOverlayPass::run(CanvasGraph::Node* root)
{
    m_currentClip = nullptr;
    CanvasGraph::traverse(root, this);
}

bool OpaqueOverlayPass::visit(CanvasGraph::ClipNode* node)
{
    std::vector<CanvasGraph::Node*>& children = node->children;
    size_t n = children.size();
    while (n >= 2) {
        const size_t k = n - 1;
        CanvasGraph::VisualNode* candidate = children[k]->asVisual();
        if (!candidate || !(candidate->visualFlags & CanvasGraph::Opaque)) {
            n = k;
            continue;
        }
        if (opaqueCover(candidate, node->clip)) {
            // With children A, B, C and B filling the clip, A goes while B and C stay.
            children.erase(children.begin(), children.begin() + k);
            break;
        }
        // Short of filling the clip, the candidate removes only the unbroken run of covered nodes
        // right beneath it. If C covers B but not A, B is erased and A is kept.
        size_t at = k;
        while (at > 0) {
            CanvasGraph::VisualNode* below = children[at - 1]->asVisual();
            if (!below || !opaqueCover(candidate, below->shape))
                break;
            children.erase(children.begin() + (at - 1));
            --at;
        }
        n = at;
    }
    CanvasGraph::ClipNode* const saved = m_currentClip;
    m_currentClip = node;
    node->visitChildren(this);
    m_currentClip = saved;
    return false;
}

bool OpaqueOverlayPass::visit(CanvasGraph::OpacityNode* node)
{
    if (!m_currentClip)
        return true;
    std::vector<CanvasGraph::Node*>& children = node->children;
    // Stops at index 1, since the first child has nothing below it.
    for (size_t i = children.size(); i-- > 1;) {
        if (opaqueCover(children[i], m_currentClip->clip)) {
            children.erase(children.begin(), children.begin() + i);
            break;
        }
    }
    return true;
}

bool OpaqueOverlayPass::visit(CanvasGraph::TransformNode* node)
{
    CanvasGraph::ClipNode* const saved = m_currentClip;
    // Shapes below a transform use other coordinates and cannot be compared with the outer clip.
    m_currentClip = nullptr;
    node->visitChildren(this);
    m_currentClip = saved;
    return false;
}

bool OpaqueOverlayPass::visit(CanvasGraph::EffectNode* node)
{
    CanvasGraph::ClipNode* const saved = m_currentClip;
    m_currentClip = nullptr;
    node->visitChildren(this);
    m_currentClip = saved;
    return false;
}
