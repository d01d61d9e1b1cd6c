/*
 * Appends one draw operation, copying the painter's state so later changes to it miss this draw,
 * but keeping record by pointer.
 */
#include "runtime/paint/draw_ops/draw_op.h"

#include "runtime/paint/canvas_painter.h"

namespace DrawOps {

PaintOp* add(const CanvasPainter& painter, PaintDrawCallback draw, void* record, uint32_t flags)
{
    PaintOp* op = painter.addOp();
    if (!op)
        return nullptr;
    op->kind = PaintOp::Draw | flags;
    op->state = *painter.state;
    op->setDrawCallback(draw);
    op->payload = record;
    return op;
}

} // namespace DrawOps
