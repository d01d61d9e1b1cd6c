/*
 * Lets an item paint its children, or clip and defer painting, from a copied paint state. The
 * state operations change only the copy they return, so calls can be chained and the original
 * reused for the next child. Painting goes to the graph when one is set and otherwise to the
 * canvas, while clips are recorded straight into the canvas's paint script.
 */
#include "runtime/items/canvas_paint_controller.h"

#include "runtime/canvas/canvas_recorder.h"
#include "runtime/graph/canvas_graph_painter.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"

CanvasPaintController CanvasPaintController::withOpacity(float opacity) const
{
    CanvasPaintController copy = *this;
    if (opacity != 1)
        copy.data.opacity *= opacity;
    return copy;
}

CanvasPaintController CanvasPaintController::rotated(float degrees) const
{
    CanvasPaintController copy = *this;
    if (degrees != 0)
        copy.data.transform.rotate(degrees, 0, 0, 1);
    return copy;
}

CanvasPaintController CanvasPaintController::scaled(_Vector2<float> factors) const
{
    CanvasPaintController copy = *this;
    if (factors.x != 1 || factors.y != 1)
        copy.data.transform.scale(factors.x, factors.y);
    return copy;
}

// The offset is in the units of the current transform: after scaled({2, 2}), an offset of 10 moves
// the content by 20.
CanvasPaintController CanvasPaintController::translated(_Vector2<float> offset) const
{
    CanvasPaintController copy = *this;
    if (offset.x != 0 || offset.y != 0)
        copy.data.transform.translate(offset.x, offset.y);
    return copy;
}

void CanvasPaintController::paintItem(Item* item) const
{
    if (!item)
        return;
    if (graph)
        graph->paintItem(item, data.opacity, data.transform);
    else if (canvas)
        canvas->paintItem(data, root, item, nullptr);
}

void CanvasPaintController::paintItem(Item* item, CanvasPaintVisitor* visitor) const
{
    // The visitor belongs to the canvas's recorder, so painting through a graph leaves it out.
    if (!canvas || graph) {
        paintItem(item);
        return;
    }
    // Putting the previous visitor back afterwards lets these calls nest.
    CanvasPaintVisitor* saved = canvas->recorder().exchangePaintVisitor(visitor);
    paintItem(item);
    canvas->recorder().exchangePaintVisitor(saved);
}

static void clipOp(const CanvasPaintController& controller, uint32_t kind, float width, float height)
{
    CanvasPaintScript* script = controller.canvas ? controller.canvas->recorder().paintScript() : nullptr;
    if (!script)
        return;
    PaintOp* record = script->addOp();
    record->kind = kind;
    record->state.transform = controller.data.transform;
    record->state.target = controller.data.target;
    record->setClipSize(width, height);
}

void CanvasPaintController::pushClip(float width, float height) const
{
    clipOp(*this, PaintOp::StencilPush, width, height);
}

// Takes the same size and transform as the matching pushClip, so that both cover the same area.
void CanvasPaintController::popClip(float width, float height) const
{
    clipOp(*this, PaintOp::StencilPop, width, height);
}

Matrix4 CanvasPaintController::transform() const
{
    if (!data.target)
        return Matrix4();
    // The state's transform includes the target's projection; multiplying by the inverse takes it
    // out again.
    return data.target->inverseProjection * data.transform;
}

void CanvasPaintController::deferPaint(Item* item, std::function<void(const CanvasPainter&)> callback) const
{
    if (!item || !callback)
        return;
    if (graph) {
        graph->paintDeferred(item, std::move(callback));
        return;
    }
    if (!canvas)
        return;
    const _Vector2<float> offset =
        (item->flags & Item::OffsetsChildContent) ? item->childContentOffset() : _Vector2<float>{0, 0};
    // The controller given to an item's child hooks already includes the child content offset.
    // Taking it off returns to the item's own coordinates: an offset of (0, -40) is undone by
    // moving 40 down.
    ItemPaintData state = data;
    state.transform.translate(-offset.x, -offset.y);
    CanvasPainter painter(&canvas->recorder(), item, &state);
    callback(painter);
}
