#pragma once

#include "runtime/graph/canvas_graph.h"

// Multiplies an opacity node's factor into the single visual node below it
// (at any depth) and sets the node's opacity to 1, so trimming drops it.
class FoldOpacityPass final : public CanvasGraph::Visitor {
public:
    void run(CanvasGraph::Node* root);
    bool preVisit(CanvasGraph::Node* node) override;
    bool visit(CanvasGraph::OpacityNode* node) override;

private:
    CanvasGraph::VisualNode* m_visual = nullptr;
    int m_count = 0;
};
