#pragma once

#include "runtime/graph/canvas_graph.h"

// Wraps the groups that must be composited on their own (translucent groups
// of several nodes, rounded clips, effects) in layer nodes.
class InsertLayersPass final : public CanvasGraph::Visitor {
public:
    void run(CanvasGraph* graph, CanvasGraph::Node* root);
    void postVisit(CanvasGraph::Node* node) override;

private:
    CanvasGraph* m_graph = nullptr;
};

// The union of the rectangles of all visual nodes below a node, in its coordinates.
class BoundingRectPass final : public CanvasGraph::Visitor {
public:
    KRect run(CanvasGraph::Node* node);
    bool preVisit(CanvasGraph::Node* node) override;
    bool visit(CanvasGraph::TransformNode* node) override;
    bool visit(CanvasGraph::EffectNode* node) override;

private:
    KRect m_bounds;
};
