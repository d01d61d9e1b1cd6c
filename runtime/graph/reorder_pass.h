#pragma once

#include "runtime/graph/canvas_graph.h"

// Moves visual nodes earlier among the children of a clip, past siblings
// they do not overlap, so that nodes of one kind paint next to each other.
// The backward scan is bounded: it only batches, the picture never depends
// on how far it looks.
class ReorderPass final : public CanvasGraph::Visitor {
public:
    static constexpr size_t ScanLimit = 64;

    void run(CanvasGraph::Node* root);
    bool visit(CanvasGraph::ClipNode* node) override;

private:
    void place(std::vector<CanvasGraph::Node*>& children, size_t i, size_t anchor, bool join);
    static void move(std::vector<CanvasGraph::Node*>& children, size_t from, size_t to);

    int32_t m_nextId = 1;
};
