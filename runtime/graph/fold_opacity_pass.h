#pragma once

#include "runtime/graph/canvas_graph.h"

// Multiplies an opacity node's factor into the single visual node below it
// (at any depth) and sets the node's opacity to 1, so trimming drops it.
class FoldOpacityPass final : public CanvasGraph::Visitor {
public:
    void run(CanvasGraph::Node* root);
    bool preVisit(CanvasGraph::Node* node) override;
    bool visit(CanvasGraph::OpacityNode* node) override;
    // An effect's content is folded inside it, but an opacity above the
    // effect never reaches into it: the effect draws its layer with that
    // opacity, which is not the same as drawing translucent content
    // through it (a tint by alpha, a colour matrix).
    bool visit(CanvasGraph::EffectNode* node) override;

private:
    CanvasGraph::VisualNode* m_visual = nullptr;
    int m_count = 0;
};
