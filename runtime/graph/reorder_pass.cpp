#include "runtime/graph/reorder_pass.h"

#include <algorithm>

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
    CanvasGraph::VisualNode* q = children[anchor]->asVisual();
    size_t p = anchor + 1;
    for (size_t k = anchor; k + 2 < i; ++k, ++p) {
        CanvasGraph::VisualNode* next = children[k + 1]->asVisual();
        if (!next || next->batchId != q->batchId)
            break;
    }
    CanvasGraph::VisualNode* v = children[i]->asVisual();
    v->batchId = join ? q->batchId : m_nextId++;
    move(children, i, p);
}

bool ReorderPass::visit(CanvasGraph::ClipNode* node)
{
    m_nextId = 1;
    std::vector<CanvasGraph::Node*>& children = node->children;
    for (size_t i = 0; i < children.size(); ++i) {
        CanvasGraph::VisualNode* v = children[i]->asVisual();
        if (!v)
            continue;
        const KRect rect = v->shape.rect;
        size_t j = i;
        long match = -1;
        enum {
            CaseA,
            CaseB,
            CaseC
        } outcome = CaseA;
        while (j > 0 && i - j < ScanLimit) {
            CanvasGraph::VisualNode* w = children[j - 1]->asVisual();
            if (!w)
                break;
            // A NaN rectangle may overlap anything: it is never passed.
            const bool overlap = w->shape.hasNaN() || v->shape.hasNaN() || w->shape.rect.intersects(rect);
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
