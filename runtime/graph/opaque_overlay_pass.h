#pragma once

#include "runtime/graph/canvas_graph.h"

// Removes the painting that an opaque node above it hides.
class OpaqueOverlayPass final : public CanvasGraph::Visitor {
public:
    void run(CanvasGraph::Node* root);
    bool visit(CanvasGraph::ClipNode* node) override;
    bool visit(CanvasGraph::OpacityNode* node) override;
    bool visit(CanvasGraph::TransformNode* node) override;
    // An effect's content is painted into a layer of its own: the
    // enclosing clip does not cut it (the effect may draw beyond it).
    bool visit(CanvasGraph::EffectNode* node) override;

private:
    CanvasGraph::ClipNode* m_currentClip = nullptr;
};
