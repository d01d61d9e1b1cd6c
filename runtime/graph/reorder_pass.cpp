#include "runtime/graph/reorder_pass.h"

#include <algorithm>
#include <cmath>

namespace {

// The visual nodes by kind, without a virtual call: the scan below asks for
// every sibling it passes.
CanvasGraph::VisualNode* visualOf(CanvasGraph::Node* node)
{
    switch (node->kind) {
    case CanvasGraph::LayerNodeKind:
    case CanvasGraph::PaintNodeKind:
    case CanvasGraph::RectNodeKind:
    case CanvasGraph::BlurNodeKind:
    case CanvasGraph::TextNodeKind:
    case CanvasGraph::TextureNodeKind:
        return static_cast<CanvasGraph::VisualNode*>(node);
    default:
        return nullptr;
    }
}

} // namespace

ReorderPass::Bounds::Bounds(const KRect& r)
    : x0(std::min(r.x0, r.x1)), y0(std::min(r.y0, r.y1)), x1(std::max(r.x0, r.x1)), y1(std::max(r.y0, r.y1)),
      nan(std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1))
{
}

void ReorderPass::run(CanvasGraph::Node* root)
{
    if (root)
        walk(root);
}

// The walk a traversal makes, without the calls it would make for the nodes
// that are not groups (this pass leaves them alone): every clip is
// reordered before its children are walked.
void ReorderPass::walk(CanvasGraph::Node* node)
{
    switch (node->kind) {
    case CanvasGraph::ClipNodeKind:
        visit(static_cast<CanvasGraph::ClipNode*>(node));
        [[fallthrough]];
    case CanvasGraph::TransformNodeKind:
    case CanvasGraph::OpacityNodeKind:
    case CanvasGraph::PopupNodeKind:
        for (CanvasGraph::Node* child : static_cast<CanvasGraph::GroupNode*>(node)->children)
            walk(child);
        break;
    case CanvasGraph::EffectNodeKind: {
        auto* effect = static_cast<CanvasGraph::EffectNode*>(node);
        for (CanvasGraph::Node* child : effect->children)
            walk(child);
        if (effect->layer)
            walk(effect->layer);
        break;
    }
    default:
        break;
    }
}

// Only moves towards the front, over nodes already scanned; the moved
// entries are noted at their new places.
void ReorderPass::move(std::vector<CanvasGraph::Node*>& children, size_t from, size_t to)
{
    if (to < from) {
        std::rotate(children.begin() + to, children.begin() + from, children.begin() + from + 1);
        if (m_entries.size() == children.size())
            std::rotate(m_entries.begin() + to, m_entries.begin() + from, m_entries.begin() + from + 1);
    }
    if (m_side == 0)
        return;
    for (size_t k = std::min(to, from); k <= from; ++k) {
        note(k);
        noteChange(k);
    }
}

size_t ReorderPass::runEnd(size_t anchor, size_t i) const
{
    // The first batch change in [anchor + 1, i - 2], else i - 1.
    const size_t lo = anchor + 1;
    if (lo + 1 >= i)
        return lo;
    const size_t hi = i - 2;
    for (size_t word = lo / 64; word <= hi / 64; ++word) {
        uint64_t bits = m_changes[word];
        if (word == lo / 64)
            bits &= ~uint64_t(0) << (lo % 64);
        if (word == hi / 64 && hi % 64 != 63)
            bits &= (uint64_t(1) << (hi % 64 + 1)) - 1;
        if (bits)
            return word * 64 + size_t(__builtin_ctzll(bits));
    }
    return i - 1;
}

void ReorderPass::noteChange(size_t at)
{
    const Entry& e = m_entries[at];
    const bool change = at == 0 || !e.visual || e.batch != m_entries[at - 1].batch;
    uint64_t& word = m_changes[at / 64];
    const uint64_t bit = uint64_t(1) << (at % 64);
    word = change ? word | bit : word & ~bit;
}

void ReorderPass::place(std::vector<CanvasGraph::Node*>& children, size_t i, size_t anchor, size_t p, bool join)
{
    const int32_t batch = join ? m_entries[anchor].batch : m_nextId++;
    static_cast<CanvasGraph::VisualNode*>(children[i])->batchId = batch;
    m_entries[i].batch = batch;
    move(children, i, p);
}

namespace {

// The cell of a coordinate, clamped to the grid (NaN to the first cell).
int16_t cellOf(float v, float origin, float size, int32_t side)
{
    const float f = (v - origin) / size;
    if (!(f >= 0))
        return 0;
    if (f >= float(side - 1))
        return int16_t(side - 1);
    return int16_t(f);
}

bool finiteBounds(float x0, float y0, float x1, float y1)
{
    return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
}

} // namespace

void ReorderPass::setUpGrid()
{
    m_side = 0;
    if (m_entries.size() < GridFrom)
        return;
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const Entry& e : m_entries) {
        const Bounds& b = e.bounds;
        if (!e.visual || b.nan || !finiteBounds(b.x0, b.y0, b.x1, b.y1))
            continue;
        if (!any) {
            x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
            any = true;
            continue;
        }
        x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
    }
    if (!any || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0))
        return;
    const int32_t side = std::clamp(int32_t(std::sqrt(double(m_entries.size()))), 4, 64);
    m_side = side;
    m_x0 = x0;
    m_y0 = y0;
    m_cellW = std::max((x1 - x0) / float(side), 1e-3f);
    m_cellH = std::max((y1 - y0) / float(side), 1e-3f);
    m_cellLast.assign(size_t(side) * size_t(side), -1);
    // Places not yet reordered are set as they are read; the siblings that
    // are not visual never move and always end a run.
    m_changes.assign((m_entries.size() + 63) / 64, 0);
    for (size_t k = 0; k < m_entries.size(); ++k) {
        if (!m_entries[k].visual)
            m_changes[k / 64] |= uint64_t(1) << (k % 64);
    }
    std::fill(std::begin(m_kindLast), std::end(m_kindLast), -1);
    m_largeLast = -1;
    // A node touching more cells than this is tracked as large.
    constexpr int32_t MostCells = 64;
    for (Entry& e : m_entries) {
        e.c0 = -1;
        const Bounds& b = e.bounds;
        if (!e.visual || b.nan || !finiteBounds(b.x0, b.y0, b.x1, b.y1))
            continue;
        const int16_t c0 = cellOf(b.x0, x0, m_cellW, side), c1 = cellOf(b.x1, x0, m_cellW, side);
        const int16_t r0 = cellOf(b.y0, y0, m_cellH, side), r1 = cellOf(b.y1, y0, m_cellH, side);
        if ((c1 - c0 + 1) * (r1 - r0 + 1) > MostCells)
            continue;
        e.c0 = c0, e.c1 = c1, e.r0 = r0, e.r1 = r1;
    }
}

void ReorderPass::note(size_t at)
{
    const Entry& e = m_entries[at];
    const int32_t position = int32_t(at);
    if (e.kind >= 0 && e.kind < KindSlots)
        m_kindLast[e.kind] = std::max(m_kindLast[e.kind], position);
    else
        m_largeLast = std::max(m_largeLast, position);
    if (e.c0 < 0) {
        m_largeLast = std::max(m_largeLast, position);
        return;
    }
    for (int32_t r = e.r0; r <= e.r1; ++r) {
        int32_t* row = m_cellLast.data() + size_t(r) * size_t(m_side);
        for (int32_t c = e.c0; c <= e.c1; ++c)
            row[c] = std::max(row[c], position);
    }
}

bool ReorderPass::passesAll(size_t i, size_t from) const
{
    const Entry& e = m_entries[i];
    const int32_t first = int32_t(from);
    if (e.c0 < 0 || m_largeLast >= first || e.kind < 0 || e.kind >= KindSlots)
        return false;
    for (int32_t k = 0; k < KindSlots; ++k) {
        if (k != e.kind && m_kindLast[k] >= first)
            return false;
    }
    // The cells hold the latest place of any sibling touching them: none in
    // the range means none there can overlap.
    for (int32_t r = e.r0; r <= e.r1; ++r) {
        const int32_t* row = m_cellLast.data() + size_t(r) * size_t(m_side);
        for (int32_t c = e.c0; c <= e.c1; ++c) {
            if (row[c] >= first)
                return false;
        }
    }
    return true;
}

bool ReorderPass::visit(CanvasGraph::ClipNode* node)
{
    m_nextId = 1;
    std::vector<CanvasGraph::Node*>& children = node->children;
    // The scan passes up to ScanLimit siblings per node: their kinds and
    // normalised rectangles are kept beside the children (moved with them),
    // so that it reads neither the nodes nor their shapes again.
    std::vector<Entry>& entries = m_entries;
    entries.clear();
    entries.reserve(children.size());
    for (CanvasGraph::Node* child : children) {
        CanvasGraph::VisualNode* v = visualOf(child);
        entries.push_back(v ? Entry{Bounds(v->shape.rect), v->kind, v->batchId, -1, 0, 0, 0, true}
                            : Entry{Bounds(KRect()), child->kind, 0, -1, 0, 0, 0, false});
    }
    setUpGrid();
    // The last sibling that is not visual: the scans stop there (it never
    // moves).
    size_t stop = 0;
    bool stopped = false;
    for (size_t i = 0; i < children.size(); ++i) {
        if (!entries[i].visual) {
            stop = i;
            stopped = true;
            continue;
        }
        if (m_side != 0) {
            const size_t from = std::max(i >= ScanLimit ? i - ScanLimit : 0, stopped ? stop + 1 : 0);
            if (passesAll(i, from)) {
                // The scan would pass every sibling from from on and join the
                // first of them (none: a new batch where it is).
                if (from == i) {
                    const int32_t batch = m_nextId++;
                    static_cast<CanvasGraph::VisualNode*>(children[i])->batchId = batch;
                    entries[i].batch = batch;
                    note(i);
                    noteChange(i);
                } else {
                    place(children, i, from, runEnd(from, i), true);
                }
                continue;
            }
        }
        const Entry& e = entries[i];
        size_t j = i;
        long match = -1;
        // Where the node goes when it joins the batch of the entry at m:
        // after the run of that batch which m starts, but before i - 1 (the
        // scan passed every entry from m + 1 on, so all are visual). The
        // scan keeps the first batch change after the entry it reads, so a
        // join needs no walk of the run.
        size_t change = i - 1, matchPlace = 0;
        enum {
            CaseA,
            CaseB,
            CaseC
        } outcome = CaseA;
        while (j > 0 && i - j < ScanLimit) {
            const Entry& w = entries[j - 1];
            if (!w.visual)
                break;
            if (j + 1 < i && entries[j].batch != w.batch)
                change = j;
            // A NaN rectangle may overlap anything: it is never passed.
            const bool overlap = e.bounds.overlaps(w.bounds);
            if (w.kind == e.kind) {
                match = long(j - 1);
                matchPlace = j == i ? i : change;
                if (overlap) {
                    outcome = CaseB;
                    break;
                }
            } else if (overlap) {
                outcome = CaseC;
                break;
            }
            --j;
        }
        if (outcome == CaseA && match < 0) {
            const int32_t batch = m_nextId++;
            static_cast<CanvasGraph::VisualNode*>(children[i])->batchId = batch;
            entries[i].batch = batch;
            move(children, i, j);
        } else if (match >= 0) {
            place(children, i, size_t(match), matchPlace, true);
        } else {
            place(children, i, j - 1, j == i ? i : change, false);
        }
    }
    return true;
}
