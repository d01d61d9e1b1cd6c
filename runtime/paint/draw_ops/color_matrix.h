#pragma once

#include "core/geometry/matrix4.h"
#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

class CanvasPainter;
class CanvasPaintLayer;
struct PaintOp;

// A layer drawn through a colour matrix (colorMatrixShader, matrix times the
// premultiplied texel): the matrix (scaled by the paint opacity when drawn),
// the layer and its quad {x, y, s, t} as a 4-vertex strip.
struct ColorMatrixDraw : MemoryPool::SimplePOD {
    Matrix4 matrix;
    CanvasPaintLayer* layer;
    GLBufferRef vertices;
};

namespace DrawOps {
// Records draw (from the frame's allocator) with the painter's state.
PaintOp* colorMatrix(const CanvasPainter& painter, ColorMatrixDraw* draw);
} // namespace DrawOps
