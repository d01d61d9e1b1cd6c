#pragma once

#include "runtime/graph/canvas_graph.h"

// Removes clips that cannot clip more than the enclosing clip of the same
// coordinate space already does.
class TrimClipPass final : public CanvasGraph::Visitor {
public:
    void run(CanvasGraph::Node* root);
    bool preVisit(CanvasGraph::Node* node) override;

private:
    CanvasGraph::ClipNode* m_currentClip = nullptr;
};
