#pragma once

#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

class CanvasPainter;
struct PaintOp;

// {x, y, u, v, u2, v2}: a corner in both frames of a sprite sheet.
struct SpriteFrameVertex {
    float x, y, u, v, u2, v2;
};
static_assert(sizeof(SpriteFrameVertex) == 24, "sprite vertices are 24 bytes");

// Two frames of a sprite sheet's texture blended (spriteShader): a 4-vertex
// strip of SpriteFrameVertex and the second frame's weight.
struct SpriteFramesDraw : MemoryPool::SimplePOD {
    GLBufferRef vertices;
    int32_t texture;
    float blend;
};

namespace DrawOps {
// Records draw (from the frame's allocator) with the painter's state.
PaintOp* spriteFrames(const CanvasPainter& painter, SpriteFramesDraw* draw);
} // namespace DrawOps
