#pragma once

#include "runtime/graph/canvas_graph.h"

// Narrows nested clips to their intersection, marks which visual nodes need
// no clip (Unclipped) or can take it into their geometry (Clippable),
// dissolves the clips nobody needs any more and trims the result.
class FoldClipPass final : public CanvasGraph::Visitor {
public:
    class RemovePass final : public CanvasGraph::Visitor {
    public:
        bool preVisit(CanvasGraph::Node* node) override;
    };

    void run(CanvasGraph::Node* root);
    bool preVisit(CanvasGraph::Node* node) override;
    bool visit(CanvasGraph::ClipNode* node) override;
    bool visit(CanvasGraph::TransformNode* node) override;
    // An effect's content is painted into a layer of its own: the
    // enclosing clip does not cut it (the effect may draw beyond it).
    bool visit(CanvasGraph::EffectNode* node) override;

    // Evaluates a visual node against a clip (or none) and sets its marks.
    static void markClip(CanvasGraph::Node* node, CanvasGraph::ClipNode* clip);
    // Whether the clip node can be dissolved; edits its children on the way.
    static bool canRemove(CanvasGraph::ClipNode* clip);

private:
    CanvasGraph::ClipNode* m_currentClip = nullptr;
};
