#pragma once

#include "core/color/color.h"
#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

class CanvasPainter;
struct PaintOp;

// An analytic box shadow (rectShadowShader, or rrectShadowShader with a
// radius): the spread box's size and corner radius, the Gaussian's sigma
// and the covering triangles.
struct ShadowDraw : MemoryPool::SimplePOD {
    Color::Static color; // resolved, opacity applied
    float sigma;
    float width; // of the spread box
    float height;
    float radius; // 0: the square program
    GLBufferRef vertices; // {x, y} in the spread box's coordinates
    GLIndexRange indices;
};

namespace DrawOps {
// Records draw (from the frame's allocator) with the painter's state.
PaintOp* shadow(const CanvasPainter& painter, ShadowDraw* draw);
} // namespace DrawOps
