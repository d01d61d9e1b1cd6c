#pragma once

#include "core/color/color.h"
#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

class CanvasPainter;
class CanvasPaintLayer;
struct PaintOp;

// A layer drawn as its alpha times one colour (tintShader): the resolved
// colour, the layer and its quad {x, y, s, t} as a 4-vertex strip.
struct TintDraw : MemoryPool::SimplePOD {
    Color::Static color;
    CanvasPaintLayer* layer;
    GLBufferRef vertices;
};

namespace DrawOps {
// Records draw (from the frame's allocator) with the painter's state.
PaintOp* tint(const CanvasPainter& painter, TintDraw* draw);
} // namespace DrawOps
