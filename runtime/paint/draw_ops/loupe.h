#pragma once

#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

class CanvasPainter;
class CanvasPaintLayer;
struct PaintOp;

// The text-editing loupe (loupeShader): the captured layer magnified inside
// the loupe's image and mask sprites, at the state's opacity times fade. Its
// 4-vertex strip is {x, y, layer s, t, image s, t, mask s, t}. Nothing is
// drawn while the layer or the image texture is missing.
struct LoupeDraw : MemoryPool::SimplePOD {
    GLBufferRef vertices;
    float fade;
    CanvasPaintLayer* layer;
    uint32_t maskTexture;
    uint32_t imageTexture;
};

namespace DrawOps {
// Records draw (from the frame's allocator) with the painter's state.
PaintOp* loupe(const CanvasPainter& painter, LoupeDraw* draw);
} // namespace DrawOps
