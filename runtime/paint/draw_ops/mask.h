#pragma once

#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

class CanvasPainter;
class CanvasPaintLayer;
struct PaintOp;

// A layer drawn through a mask texture's alpha (textureMaskShader): indexed
// triangles of {x, y, layer s, t, mask s, t} and how much of the mask
// applies (0 to 1).
struct MaskDraw : MemoryPool::SimplePOD {
    float amount;
    CanvasPaintLayer* layer;
    uint32_t mask; // the mask's texture name
    GLBufferRef vertices;
    GLIndexRange indices;
};

namespace DrawOps {
// Records draw (from the frame's allocator) with the painter's state.
PaintOp* mask(const CanvasPainter& painter, MaskDraw* draw);
} // namespace DrawOps
