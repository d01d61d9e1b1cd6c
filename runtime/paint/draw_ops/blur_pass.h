#pragma once

#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/draw_ops/gaussian_blur.h"
#include "vm/object/memory_pool.h"

class CanvasPainter;
class CanvasPaintLayer;
struct PaintOp;

// One pass of a one-dimensional Gaussian blur over a layer: the sigma's
// program (from GaussianBlurShaderCache), the texel step along the pass's
// axis and the quad {x, y, s, t} as a 4-vertex strip. Nothing is drawn
// while the program is not built or without a layer.
struct BlurPassDraw : MemoryPool::SimplePOD {
    GaussianBlurShader::Private* shader;
    CanvasPaintLayer* layer;
    float texelStep[2];
    GLBufferRef vertices;
};

namespace DrawOps {
// Records draw (from the frame's allocator) with the painter's state. The
// caller keeps the program alive until the frame was executed.
PaintOp* blurPass(const CanvasPainter& painter, BlurPassDraw* draw);
} // namespace DrawOps
