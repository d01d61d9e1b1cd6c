#pragma once

// Label marks: label layers raise the stencil above the clip depth where
// they cover pixels, so that a fill drawn later can skip them; clearing
// lowers the marked pixels again with colour writes off. A recording is
// beginLabelMarks, labelMark for each label, endLabelMarks, what draws
// around the marks, then beginClearMarks, a fill over the marked area,
// endClearMarks and restoreClipStencil.

#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

class CanvasPainter;
class CanvasPaintLayer;
struct PaintOp;

// A label layer's quad {x, y, s, t} (a 4-vertex strip) through the cut-out
// program: only pixels the label covers are drawn, in color.
struct LabelMarkDraw : MemoryPool::SimplePOD {
    CanvasPaintLayer* layer; // a layer of the frame
    GLBufferRef vertices;
    float color[4]; // premultiplied
};

namespace DrawOps {
// Each records one step with the painter's state.
PaintOp* beginLabelMarks(const CanvasPainter& painter);
PaintOp* labelMark(const CanvasPainter& painter, LabelMarkDraw* draw);
PaintOp* endLabelMarks(const CanvasPainter& painter);
PaintOp* beginClearMarks(const CanvasPainter& painter);
PaintOp* endClearMarks(const CanvasPainter& painter);
// The canvas's own stencil test again: its clip depth, or none.
PaintOp* restoreClipStencil(const CanvasPainter& painter);
} // namespace DrawOps
