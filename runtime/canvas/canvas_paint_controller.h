#pragma once

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/item_paint_data.h"

class Item;

// What an item that steers the painting of its children works with: the
// canvas, the root and a copy of the paint state. Controllers are values;
// the transforming operations return new ones.
class CanvasPaintController {
public:
    CanvasPaintController() = default;
    CanvasPaintController(Canvas* canvas, Canvas::Root* root, const ItemPaintData& data)
        : canvas(canvas), root(root), data(data)
    {
    }

    // Paints an item and its subtree with this state (no stop path).
    void paintItem(Item* item) const;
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

    Canvas* canvas = nullptr;
    Canvas::Root* root = nullptr;
    ItemPaintData data;
};

// An observer of painting (an inspector's highlight, for one).
class CanvasPaintVisitor {
public:
    virtual ~CanvasPaintVisitor() = default;
    virtual bool beginRoot(const CanvasPaintController&) { return true; }
    virtual void endRoot(const CanvasPaintController&) { }
    virtual void visitItem(const CanvasPaintController&, Item*) { }
};
