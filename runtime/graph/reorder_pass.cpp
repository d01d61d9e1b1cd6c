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

// A node's rectangle normalised once, and whether it holds a NaN.
struct Bounds {
    float x0, y0, x1, y1;
    bool nan;

    explicit Bounds(const KRect& r)
        : x0(std::min(r.x0, r.x1)), y0(std::min(r.y0, r.y1)), x1(std::max(r.x0, r.x1)), y1(std::max(r.y0, r.y1)),
          nan(std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1))
    {
    }
    // As KRect::intersects; a NaN rectangle may overlap anything.
    bool overlaps(const Bounds& o) const { return nan || o.nan || (o.x0 < x1 && x0 < o.x1 && o.y0 < y1 && y0 < o.y1); }
};

} // namespace

void ReorderPass::run(CanvasGraph::Node* root)
{
    CanvasGraph::traverse(root, this);
}

// Only moves towards the front, over nodes already scanned.
void ReorderPass::move(std::vector<CanvasGraph::Node*>& children, size_t from, size_t to)
{
    if (to < from)
        std::rotate(children.begin() + to, children.begin() + from, children.begin() + from + 1);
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
    for (size_t i = 0; i < children.size(); ++i) {
        CanvasGraph::VisualNode* v = visualOf(children[i]);
        if (!v)
            continue;
        const Bounds rect(v->shape.rect);
        size_t j = i;
        long match = -1;
        enum {
            CaseA,
            CaseB,
            CaseC
        } outcome = CaseA;
        while (j > 0 && i - j < ScanLimit) {
            CanvasGraph::VisualNode* w = visualOf(children[j - 1]);
            if (!w)
                break;
            // A NaN rectangle may overlap anything: it is never passed.
            const bool overlap = rect.overlaps(Bounds(w->shape.rect));
            if (w->kind == v->kind) {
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
            v->batchId = m_nextId++;
            move(children, i, j);
        } else if (match >= 0) {
            place(children, i, size_t(match), true);
        } else {
            place(children, i, j - 1, false);
        }
    }
    return true;
}
