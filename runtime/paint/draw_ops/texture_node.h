#pragma once

// The render graph's texture nodes: plain rectangles and rounded ones.

#include "core/geometry/matrix4.h"
#include "runtime/paint/canvas_painter.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

struct PaintOp;

// A rounded texture node: the map from item positions to texture
// coordinates, the GL texture's name and indexed triangles of
// {x, y, vertexOpacity} (opacityTextureShader).
struct RoundedTextureDraw : MemoryPool::SimplePOD {
    Matrix4 toTexture;
    int32_t texture;
    GLBufferRef vertices;
    GLIndexRange indices;
};

namespace DrawOps {
// Record draw (from the frame's allocator) with the painter's state. A
// plain node is count vertices of {x, y, u, v} triangles (textureShader).
PaintOp* textureTriangles(const CanvasPainter& painter, CanvasPainter::TexturedQuadPayload* draw);
PaintOp* roundedTexture(const CanvasPainter& painter, RoundedTextureDraw* draw);
} // namespace DrawOps
