#pragma once

#include "core/geometry/matrix4.h"
#include "runtime/graph/canvas_graph.h"

#include <vector>

// Gives every blur node its backdrop: the device-pixel-aligned part of the
// root's area it covers (screenRect), where its corners lie in that area,
// and a subgraph copying what is painted before it there. A plain blur on
// whole pixels with a backdrop covers its area and becomes opaque, so what
// it hides leaves the main subgraph at the end (the backdrops keep their
// copies).
class BlurPass final : public CanvasGraph::Visitor {
public:
    struct Record {
        CanvasGraph::BlurNode* blur;
        KRect rect;
        // The layers whose content holds the blur, outermost first.
        std::vector<CanvasGraph::LayerNode*> path;
        // Whether the blur covers its area with opaque paint.
        bool covers;
    };

    // Copies into a target group what a blur's backdrop needs: everything
    // painted before the blur that overlaps its area, entering (not
    // copying) the layers on the blur's path.
    class GatherPass final : public CanvasGraph::Visitor {
    public:
        GatherPass(CanvasGraph* graph, Record* record, CanvasGraph::GroupNode* target)
            : m_graph(graph), m_record(record), m_rect(record->rect), m_target(target)
        {
        }
        bool preVisit(CanvasGraph::Node* node) override;

    private:
        void copyGroup(CanvasGraph::GroupNode* group);

        CanvasGraph* m_graph;
        Record* m_record;
        KRect m_rect;
        bool m_done = false;
        CanvasGraph::GroupNode* m_target;
    };

    void run(CanvasGraph* graph, CanvasGraph::Node* root);
    bool visit(CanvasGraph::TransformNode* node) override;
    bool visit(CanvasGraph::LayerNode* node) override;
    void endVisit(CanvasGraph::LayerNode* node) override;
    bool visit(CanvasGraph::BlurNode* node) override;

    const std::vector<Record>& records() const { return m_records; }

private:
    CanvasGraph* m_graph = nullptr;
    Matrix4 m_matrix;
    std::vector<CanvasGraph::LayerNode*> m_layers;
    std::vector<Record> m_records;
};
