#pragma once

#include "runtime/graph/canvas_graph.h"

// Folds leading full-size solid rectangles into the colour a frame or layer
// is cleared with, and makes that colour opaque black when opaque content
// covers everything anyway.
class BackgroundFoldPass final : public CanvasGraph::Visitor {
public:
    Color::Static run(CanvasGraph::Node* root, Color::Static background);
    bool visit(CanvasGraph::LayerNode* node) override;

    static Color::Static foldBackground(CanvasGraph::ClipNode* clip, Color::Static background);
};
