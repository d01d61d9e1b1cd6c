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

    private:
        // Appends what of child stays in its group (the children of a clip
        // dissolved).
        void gather(CanvasGraph::Node* child, std::vector<CanvasGraph::Node*>& out);
        bool dissolves(CanvasGraph::Node* child);
        int m_rotations = 0; // rotating transforms around the node visited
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
    // Under a rotation (rotated: the clip is then a stencil, aliased) and
    // for rounded clips (drawn through a layer with the shape) no child is
    // cut to the clip instead: immediate painting does not cut either.
    static bool canRemove(CanvasGraph::ClipNode* clip, bool rotated = false);

private:
    // Appends what of child stays under clip, counting the children that
    // still need it.
    static void gatherUnder(CanvasGraph::Node* child, CanvasGraph::ClipNode* clip, bool rotated,
        std::vector<CanvasGraph::Node*>& out, int& need);

    CanvasGraph::ClipNode* m_currentClip = nullptr;
};
