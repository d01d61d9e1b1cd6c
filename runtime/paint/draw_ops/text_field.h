#pragma once

// The text field's selection highlight and selection handles.

#include "core/color/color.h"
#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

class CanvasPainter;
struct PaintOp;

// Triangles of two-float positions in one colour (colorShader). With
// blended set the blend is (ONE, CONSTANT_COLOR): every covered pixel
// becomes color + pixel x blendConstant, per channel.
struct HighlightDraw : MemoryPool::SimplePOD {
    GLBufferRef vertices;
    int32_t count;
    Color color; // straight, resolved
    Color blendConstant;
    bool blended;
};

// Triangles of {x, y, s, t} over the sprite atlas, tinted by a colour's
// alpha mask (tintShader) or drawn as they are (textureShader). Nothing,
// with one log line, while the atlas is not set up.
struct AtlasTrianglesDraw : MemoryPool::SimplePOD {
    GLBufferRef vertices;
    int32_t count;
    bool tinted;
    Color tint; // straight, resolved
};

namespace DrawOps {
// Record draw (from the frame's allocator) with the painter's state.
PaintOp* highlight(const CanvasPainter& painter, HighlightDraw* draw);
PaintOp* atlasTriangles(const CanvasPainter& painter, AtlasTrianglesDraw* draw);
} // namespace DrawOps
