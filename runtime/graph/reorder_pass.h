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
    // What the scan reads of the children, a column each, in the children's
    // order (rotated with them): normalised rectangles, kinds and flags
    // (Visual, NaN: a NaN rectangle may overlap anything).
    enum : uint8_t {
        Visual = 0x1,
        NaN = 0x2,
    };
    struct Columns {
        std::vector<float> x0, y0, x1, y1;
        std::vector<int32_t> kind;
        std::vector<uint8_t> flags;

        void clear();
        void push(const KRect& r, int32_t kind, bool visual);
        size_t size() const { return kind.size(); }
        void rotate(size_t to, size_t from);
    };

    void place(std::vector<CanvasGraph::Node*>& children, size_t i, size_t anchor, bool join);
    void move(std::vector<CanvasGraph::Node*>& children, size_t from, size_t to);

    int32_t m_nextId = 1;
    // The entries of the clip being reordered.
    Columns m_entries;
};
