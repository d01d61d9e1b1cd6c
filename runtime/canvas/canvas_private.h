#pragma once

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_data.h"
#include "runtime/canvas/canvas_painter.h"
#include "runtime/canvas/canvas_paint_script.h"

#include <memory>

// The canvas's recording state: its painter with the frame being recorded
// and the recording buffers that the frame takes over when it ends.
struct CanvasPrivate {
    CanvasPainter painter;
    std::unique_ptr<CanvasPaintScript> script;
    CanvasFrameData vertexData;
    CanvasFrameData indexData;
    ItemPaintData paintData; // the painter's current state between items
};
