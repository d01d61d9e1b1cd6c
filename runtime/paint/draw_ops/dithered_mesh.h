#pragma once

#include "runtime/paint/canvas_painter.h"

struct PaintOp;

namespace DrawOps {
// Records indexed triangles of coloured vertices (CanvasPainter::ColoredVertex)
// drawn dithered (ditheredColorShader), from the frame's allocator, with the
// painter's state.
PaintOp* ditheredMesh(const CanvasPainter& painter, CanvasPainter::ColoredMeshPayload* draw);
} // namespace DrawOps
