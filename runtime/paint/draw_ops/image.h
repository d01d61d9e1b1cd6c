#pragma once

#include "core/color/color.h"
#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

class CanvasPainter;
struct PaintOp;

// Triangles of {x, y, s, t} over one 2D texture (textureShader), or the
// texture's alpha in one colour (tintShader), at an opacity of their own.
struct ImageTrianglesDraw : MemoryPool::SimplePOD {
    GLBufferRef vertices;
    int32_t count;
    int32_t texture;
    float opacity;
    bool tinted;
    Color tint; // resolved, without the opacity
};

namespace DrawOps {
// Records draw (from the frame's allocator) with the painter's state.
PaintOp* imageTriangles(const CanvasPainter& painter, ImageTrianglesDraw* draw);
} // namespace DrawOps
