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

// Only moves towards the front, over nodes already scanned.
void ReorderPass::move(std::vector<CanvasGraph::Node*>& children, size_t from, size_t to)
{
    if (to < from) {
        std::rotate(children.begin() + to, children.begin() + from, children.begin() + from + 1);
        if (m_entries.size() == children.size())
            std::rotate(m_entries.begin() + to, m_entries.begin() + from, m_entries.begin() + from + 1);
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
    // normalised rectangles are kept beside the children (moved with them),
    // so that it reads neither the nodes nor their shapes again.
    std::vector<Entry>& entries = m_entries;
    entries.clear();
    entries.reserve(children.size());
    for (CanvasGraph::Node* child : children) {
        CanvasGraph::VisualNode* v = visualOf(child);
        entries.push_back(v ? Entry{Bounds(v->shape.rect), v->kind, true} : Entry{Bounds(KRect()), child->kind, false});
    }
    for (size_t i = 0; i < children.size(); ++i) {
        if (!entries[i].visual)
            continue;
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
        CanvasGraph::VisualNode* v = static_cast<CanvasGraph::VisualNode*>(children[i]);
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
