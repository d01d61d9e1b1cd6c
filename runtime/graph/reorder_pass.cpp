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

void ReorderPass::Columns::clear()
{
    x0.clear(), y0.clear(), x1.clear(), y1.clear();
    kind.clear();
    flags.clear();
}

void ReorderPass::Columns::push(const KRect& r, int32_t k, bool visual)
{
    x0.push_back(std::min(r.x0, r.x1));
    y0.push_back(std::min(r.y0, r.y1));
    x1.push_back(std::max(r.x0, r.x1));
    y1.push_back(std::max(r.y0, r.y1));
    kind.push_back(k);
    const bool nan = std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1);
    flags.push_back(uint8_t((visual ? Visual : 0) | (nan ? NaN : 0)));
}

void ReorderPass::Columns::rotate(size_t to, size_t from)
{
    auto turn = [to, from](auto& column) {
        std::rotate(column.begin() + std::ptrdiff_t(to), column.begin() + std::ptrdiff_t(from),
            column.begin() + std::ptrdiff_t(from) + 1);
    };
    turn(x0), turn(y0), turn(x1), turn(y1), turn(kind), turn(flags);
}

void ReorderPass::run(CanvasGraph::Node* root)
{
    CanvasGraph::traverse(root, this);
}

// Only moves towards the front, over nodes already scanned.
void ReorderPass::move(std::vector<CanvasGraph::Node*>& children, size_t from, size_t to)
{
    if (to < from) {
        std::rotate(children.begin() + to, children.begin() + from, children.begin() + from + 1);
        if (m_entries.size() == children.size())
            m_entries.rotate(to, from);
    }
}

void ReorderPass::place(std::vector<CanvasGraph::Node*>& children, size_t i, size_t anchor, bool join)
{
    CanvasGraph::VisualNode* q = visualOf(children[anchor]);
    size_t p = anchor + 1;
    for (size_t k = anchor; k + 2 < i; ++k, ++p) {
        CanvasGraph::VisualNode* next = visualOf(children[k + 1]);
        if (!next || next->batchId != q->batchId)
            break;
    }
    CanvasGraph::VisualNode* v = visualOf(children[i]);
    v->batchId = join ? q->batchId : m_nextId++;
    move(children, i, p);
}

bool ReorderPass::visit(CanvasGraph::ClipNode* node)
{
    m_nextId = 1;
    std::vector<CanvasGraph::Node*>& children = node->children;
    // The scan passes up to ScanLimit siblings per node: their kinds and
    // normalised rectangles are kept in columns beside the children (moved
    // with them), read a block of siblings at a time into bit masks (bit b:
    // sibling lo + b) without a branch per sibling.
    Columns& c = m_entries;
    c.clear();
    for (CanvasGraph::Node* child : children) {
        CanvasGraph::VisualNode* v = visualOf(child);
        c.push(v ? v->shape.rect : KRect(), v ? v->kind : child->kind, v != nullptr);
    }
    constexpr size_t Block = 16;
    static_assert(ScanLimit <= 64, "the masks hold one bit per scanned sibling");
    for (size_t i = 0; i < children.size(); ++i) {
        if (!(c.flags[i] & Visual))
            continue;
        const float ex0 = c.x0[i], ey0 = c.y0[i], ex1 = c.x1[i], ey1 = c.y1[i];
        const int32_t ekind = c.kind[i];
        const bool enan = c.flags[i] & NaN;
        const size_t lo = i > ScanLimit ? i - ScanLimit : 0;
        // stop: a sibling the node cannot pass (not visual, or overlapping:
        // a NaN rectangle overlaps anything); same: a visual one of its kind.
        uint64_t stop = 0, same = 0;
        for (size_t hi = i; hi > lo && !stop;) {
            const size_t start = hi - lo > Block ? hi - Block : lo;
            for (size_t k = start; k < hi; ++k) {
                const uint8_t f = c.flags[k];
                const bool overlap =
                    enan || (f & NaN) || (c.x0[k] < ex1 && ex0 < c.x1[k] && c.y0[k] < ey1 && ey0 < c.y1[k]);
                const bool visual = f & Visual;
                stop |= uint64_t(!visual || overlap) << (k - lo);
                same |= uint64_t(visual && c.kind[k] == ekind) << (k - lo);
            }
            hi = start;
        }
        // The nearest stop, and the farthest sibling of the kind before it.
        const int s = stop ? 63 - __builtin_clzll(stop) : -1;
        const uint64_t beyond = s < 0 ? ~uint64_t(0) : (s == 63 ? 0 : ~uint64_t(0) << (s + 1));
        CanvasGraph::VisualNode* v = static_cast<CanvasGraph::VisualNode*>(children[i]);
        if (s >= 0 && (same >> s & 1)) {
            // An overlapping sibling of the same kind: joins its batch.
            place(children, i, lo + size_t(s), true);
        } else if (const uint64_t m = same & beyond) {
            place(children, i, lo + size_t(__builtin_ctzll(m)), true);
        } else if (s < 0) {
            v->batchId = m_nextId++;
            move(children, i, lo);
        } else if (!(c.flags[lo + size_t(s)] & Visual)) {
            v->batchId = m_nextId++;
            move(children, i, lo + size_t(s) + 1);
        } else {
            place(children, i, lo + size_t(s), false);
        }
    }
    return true;
}
