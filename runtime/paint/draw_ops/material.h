#pragma once

// Backdrop materials: a captured backdrop layer drawn over a coverage shape
// (indexed triangles of {x, y, coverage}), either saturated and tinted
// (appleBlurShader) or through a material's colour transform
// (appleColorTransformShader).

#include "core/color/color.h"
#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

class CanvasPainter;
class CanvasPaintLayer;
struct MaterialTransform;
struct PaintOp;

// The layer sampled at item point (x, y) as (x / width, y / height), through
// the layer's own texture transform when layerTransform is set; saturation
// and a straight tint.
struct SaturatedLayerDraw : MemoryPool::SimplePOD {
    CanvasPaintLayer* layer;
    float width;
    float height;
    bool layerTransform;
    float saturation;
    Color::Static tint; // straight
    GLIndexRange indices;
    GLBufferRef vertices;
};

// The layer sampled as (x / width, y / height) through a material's
// transform (a static table's record).
struct MaterialTransformDraw : MemoryPool::SimplePOD {
    CanvasPaintLayer* layer;
    float width;
    float height;
    const MaterialTransform* transform;
    GLIndexRange indices;
    GLBufferRef vertices;
};

namespace DrawOps {
// Record draw (from the frame's allocator) with the painter's state and the
// kind bits in flags.
PaintOp* saturatedLayer(const CanvasPainter& painter, SaturatedLayerDraw* draw, uint32_t flags = 0);
PaintOp* materialTransform(const CanvasPainter& painter, MaterialTransformDraw* draw, uint32_t flags = 0);
} // namespace DrawOps
