#pragma once

// Declared here, below the items whose paint hooks take it, so that items,
// the render graph, views and controls steer their children's painting
// without the canvas; its members are defined with the canvas
// (runtime/canvas/canvas_paint_controller.cpp), whose tree walk they run.

#include "core/geometry/matrix4.h"
#include "core/geometry/vector2.h"
#include "runtime/paint/item_paint_data.h"

#include <functional>

class Canvas;
class CanvasPaintVisitor;
class CanvasPainter;
class CanvasRoot;
class Item;
struct CanvasGraphPainter;

// What an item that steers the painting of its children works with: the
// canvas, the root and a copy of the paint state. Controllers are values;
// the transforming operations return new ones.
class CanvasPaintController {
public:
    CanvasPaintController() = default;
    CanvasPaintController(Canvas* canvas, CanvasRoot* root, const ItemPaintData& data)
        : canvas(canvas), root(root), data(data)
    {
    }

    // Paints an item and its subtree with this state (no stop path).
    void paintItem(Item* item) const;
    // The same with the given visitor (null: none) told of the highlighted
    // items painted, in place of the frame's own.
    void paintItem(Item* item, CanvasPaintVisitor* visitor) const;
    CanvasPaintController withOpacity(float opacity) const;
    CanvasPaintController rotated(float degrees) const;
    CanvasPaintController scaled(_Vector2<float> factors) const;
    CanvasPaintController translated(_Vector2<float> offset) const;
    // A StencilPush or StencilPop over (0, 0, width, height) with the
    // controller's transform and target, appearance 0 and opacity 1.
    void pushClip(float width, float height) const;
    void popClip(float width, float height) const;
    // The transform in the target's units (identity without a target).
    Matrix4 transform() const;

    // Whether the controller records a render graph instead of painting.
    bool recordsGraph() const { return graph != nullptr; }
    // An item's extra drawing over its children, in the item's coordinates
    // (the children's content offset undone): run at once with a painter of
    // the controller's canvas while painting immediately; while recording,
    // kept in a node over the item's rectangle and run when the graph is
    // painted. The callback must stay valid until then (it holds what it
    // draws by value or by a handle it checks).
    void deferPaint(Item* item, std::function<void(const CanvasPainter&)> callback) const;

    Canvas* canvas = nullptr;
    CanvasRoot* root = nullptr;
    ItemPaintData data;
    // Set while the render graph is recorded (then canvas is null): where
    // deferred drawings go.
    const CanvasGraphPainter* graph = nullptr;
};

// An observer of painting (an inspector's highlight, for one).
class CanvasPaintVisitor {
public:
    virtual ~CanvasPaintVisitor() = default;
    virtual bool beginRoot(const CanvasPaintController&) { return true; }
    virtual void endRoot(const CanvasPaintController&) { }
    virtual void visitItem(const CanvasPaintController&, Item*) { }
};
