#pragma once

#include "runtime/paint/canvas_frame_data.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

class CanvasPainter;
class CanvasPaintLayer;
struct MaterialTransform;
struct PaintOp;

// A content layer drawn as vibrancy over a backdrop layer: a 4-vertex strip
// of {x, y, backdrop s, t, content s, t}, through the light or dark blend
// (vibrancyLightShader, vibrancyDarkShader) or a material's transform
// (vibrancyMaterialShader).
struct VibrancyDraw : MemoryPool::SimplePOD {
    enum Look : int32_t {
        Light,
        Dark,
        Material
    };
    GLBufferRef vertices;
    CanvasPaintLayer* backdrop;
    CanvasPaintLayer* content;
    Look look;
    int32_t material; // Light: material 2 has colours of its own
    const MaterialTransform* transform; // Material: a static table's record; null draws nothing
};

namespace DrawOps {
// Records draw (from the frame's allocator) with the painter's state.
PaintOp* vibrancy(const CanvasPainter& painter, VibrancyDraw* draw);
} // namespace DrawOps
