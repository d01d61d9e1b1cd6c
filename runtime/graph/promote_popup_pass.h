#pragma once

#include "runtime/graph/canvas_graph.h"

// Popups are not lifted out of their place in the graph yet: the pass says so
// and leaves the subtree as it is. The warning is written once per owner; the
// count of sightings is kept and repeated at every power of ten.
class PromotePopupPass final : public CanvasGraph::Visitor {
public:
    void run(CanvasGraph::Node* root);
    bool visit(CanvasGraph::PopupNode* node) override;

    // How often the pass has met a popup node of this owner in this process.
    static uint64_t sightings(const Object* owner);
};
