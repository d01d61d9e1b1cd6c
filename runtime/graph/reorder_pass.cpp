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
    CanvasGraph::traverse(root, this);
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
    for (size_t k = std::min(to, from); k <= from; ++k)
        note(k);
}

void ReorderPass::place(std::vector<CanvasGraph::Node*>& children, size_t i, size_t anchor, bool join)
{
    const int32_t anchorBatch = m_entries[anchor].batch;
    size_t p = anchor + 1;
    for (size_t k = anchor; k + 2 < i; ++k, ++p) {
        const Entry& next = m_entries[k + 1];
        if (!next.visual || next.batch != anchorBatch)
            break;
    }
    const int32_t batch = join ? anchorBatch : m_nextId++;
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
                } else {
                    place(children, i, from, true);
                }
                continue;
            }
        }
        const Entry& e = entries[i];
        size_t j = i;
        long match = -1;
        enum {
            CaseA,
            CaseB,
            CaseC
        } outcome = CaseA;
        while (j > 0 && i - j < ScanLimit) {
            const Entry& w = entries[j - 1];
            if (!w.visual)
                break;
            // A NaN rectangle may overlap anything: it is never passed.
            const bool overlap = e.bounds.overlaps(w.bounds);
            if (w.kind == e.kind) {
                match = long(j - 1);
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
            place(children, i, size_t(match), true);
        } else {
            place(children, i, j - 1, false);
        }
    }
    return true;
}
