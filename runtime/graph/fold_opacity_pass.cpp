/*
 * Counts the visual nodes below each opacity node, starting from zero on entry and adding the
 * saved count back on exit, so that nested opacities fold from the inside out into a lone visual.
 */
#include "runtime/graph/fold_opacity_pass.h"

void FoldOpacityPass::run(CanvasGraph::Node* root)
{
    CanvasGraph::traverse(root, this);
}

bool FoldOpacityPass::preVisit(CanvasGraph::Node* node)
{
    if (CanvasGraph::VisualNode* visual = node->asVisual()) {
        m_visual = visual;
        ++m_count;
        return false;
    }
    return true;
}

bool FoldOpacityPass::visit(CanvasGraph::OpacityNode* node)
{
    CanvasGraph::VisualNode* const savedVisual = m_visual;
    const int savedCount = m_count;
    m_visual = nullptr;
    m_count = 0;
    node->visitChildren(this);
    if (m_count == 0) {
        node->opacity = 1;
    } else if (m_count == 1 && m_visual->foldOpacity(node->opacity)) {
        // Once faded, the node no longer hides what lies beneath it.
        m_visual->visualFlags &= ~CanvasGraph::Opaque;
        node->opacity = 1;
    }
    // The group above needs the visual of its own count: the one found here, or else the one met
    // earlier.
    if (!m_visual)
        m_visual = savedVisual;
    m_count += savedCount;
    return false;
}

bool FoldOpacityPass::visit(CanvasGraph::EffectNode* node)
{
    CanvasGraph::VisualNode* const savedVisual = m_visual;
    const int savedCount = m_count;
    m_visual = nullptr;
    m_count = 0;
    node->visitChildren(this);
    // Counts as more than one visual for the groups above.
    m_visual = savedVisual;
    m_count = savedCount + 2;
    return false;
}
