#pragma once

#include "runtime/graph/canvas_graph.h"

// Moves visual nodes earlier among the children of a clip, past siblings
// they do not overlap, so that nodes of one kind paint next to each other.
// The backward scan is bounded: it only batches, the picture never depends
// on how far it looks.
//
// A clip with many children also keeps a coarse grid of its siblings: for
// each cell, the latest place of a sibling touching it (and per kind the
// latest place of that kind). When the scan's range holds only the node's
// kind and no sibling there touches its cells, the scan's outcome is known
// without it (it would pass every sibling and join the first one); otherwise
// the scan runs as always. The scan keeps where the batch runs it passes
// start, and the grid a bit per place, so a join costs no walk of its run.
class ReorderPass final : public CanvasGraph::Visitor {
public:
    static constexpr size_t ScanLimit = 64;
    // Children a clip needs before the grid pays.
    static constexpr size_t GridFrom = 96;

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
    // What the scan reads of one child, and its cells in the grid (c0 < 0:
    // not in the grid, tracked as large).
    struct Entry {
        Bounds bounds;
        int32_t kind;
        int32_t batch;
        int16_t c0, r0, c1, r1;
        bool visual;
    };
    static constexpr int32_t KindSlots = 16;

    // Where the node at i goes to join (or follow) the batch of the entry at
    // anchor: after the run of that batch, at most at i - 1 (with a grid:
    // read from the batch changes).
    size_t runEnd(size_t anchor, size_t i) const;
    // Notes whether a run ends before the entry at position at (a sibling
    // not visual, or another batch than the entry before).
    void noteChange(size_t at);
    // Gives the node at i the anchor's batch (join) or a new one and moves
    // it to p.
    void walk(CanvasGraph::Node* node);
    void place(std::vector<CanvasGraph::Node*>& children, size_t i, size_t anchor, size_t p, bool join);
    void move(std::vector<CanvasGraph::Node*>& children, size_t from, size_t to);
    void setUpGrid();
    // Notes that the visual entry at position at is there.
    void note(size_t at);
    // Whether the scan of the entry at i over [from, i) passes every
    // sibling (same kind, none overlapping), by the grid.
    bool passesAll(size_t i, size_t from) const;

    int32_t m_nextId = 1;
    // The entries of the clip being reordered, in the children's order.
    std::vector<Entry> m_entries;
    // The grid of the clip being reordered (m_side 0: none).
    int32_t m_side = 0;
    float m_x0 = 0, m_y0 = 0, m_cellW = 1, m_cellH = 1;
    std::vector<int32_t> m_cellLast;
    int32_t m_kindLast[KindSlots] = {};
    int32_t m_largeLast = -1;
    // With a grid: one bit per place, set where a batch run starts, so that
    // a join finds its run's end without walking it.
    std::vector<uint64_t> m_changes;
};
