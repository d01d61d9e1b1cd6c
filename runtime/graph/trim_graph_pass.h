#pragma once

#include "runtime/graph/canvas_graph.h"

// Removes what cannot paint: opacity nodes of exactly 1 give way to their
// children, visual nodes with a null rectangle go, and so do groups that hold
// no visual node at any depth.
class TrimGraphPass final : public CanvasGraph::Visitor {
public:
    void run(CanvasGraph::Node* root);
    bool preVisit(CanvasGraph::Node* node) override;

    // Both corners coincide; a NaN corner counts as null too (it makes every
    // containment test lie).
    static bool isNull(const KRect& r);

private:
    void trimChildren(CanvasGraph::GroupNode* group);
    bool keepsAsIs(CanvasGraph::Node* child);
    // Appends what of child stays (its children when it gives way).
    void keep(CanvasGraph::Node* child, std::vector<CanvasGraph::Node*>& out);

    int m_count = 0;
};
