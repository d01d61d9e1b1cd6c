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
    // A node's rectangle normalised once, and whether it holds a NaN.
    struct Bounds {
        float x0, y0, x1, y1;
        bool nan;

        explicit Bounds(const KRect& r);
        // As KRect::intersects; a NaN rectangle may overlap anything.
        bool overlaps(const Bounds& o) const
        {
            return nan || o.nan || (o.x0 < x1 && x0 < o.x1 && o.y0 < y1 && y0 < o.y1);
        }
    };
    // What the scan reads of one child.
    struct Entry {
        Bounds bounds;
        int32_t kind;
        bool visual;
    };

    void place(std::vector<CanvasGraph::Node*>& children, size_t i, size_t anchor, bool join);
    void move(std::vector<CanvasGraph::Node*>& children, size_t from, size_t to);

    int32_t m_nextId = 1;
    // The entries of the clip being reordered, in the children's order.
    std::vector<Entry> m_entries;
};
