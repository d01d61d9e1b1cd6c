#pragma once

#include "runtime/paint/canvas_frame_data.h"

class CanvasPainter;

// The geometry of a panel drawn through a coverage program: vertices
// {x, y, vertexOpacity} (1 inside, 0 on the outer edge of the fringe) of the
// rectangle (0, 0, w, h) with corner radius r (clamped to half the smaller
// side), in the frame's buffers.
struct CoverageRect {
    GLIndexRange indices;
    GLBufferRef vertices;
    // A square on whole device pixels: no fringe, it covers its pixels.
    bool opaque = false;

    // False for an empty or non-finite rectangle, or a mesh the frame cannot
    // take.
    bool build(const CanvasPainter& painter, float w, float h, float r);
};
