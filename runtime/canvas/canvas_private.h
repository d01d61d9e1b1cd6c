#pragma once

#include "runtime/canvas/canvas.h"
#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"

#include "runtime/paint/gl_work_list.h"

#include <memory>
#include <mutex>
#include <vector>

class CanvasPaintVisitor;
struct CanvasLoupe;
class NVGPainterContext;

// The canvas's recording state: its painter with the frame being recorded
// and the recording buffers that the frame takes over when it ends.
struct CanvasPrivate {
    CanvasPainter painter;
    std::unique_ptr<CanvasPaintScript> script;
    // Storage of finished frames for the next ones.
    std::shared_ptr<CanvasPaintScriptSpares> spares = std::make_shared<CanvasPaintScriptSpares>();
    CanvasFrameData vertexData;
    CanvasFrameData indexData;
    int32_t lastVertexBytes = 0;
    int32_t lastIndexBytes = 0;
    ItemPaintData paintData; // the painter's current state between items
    CanvasPaintVisitor* visitor = nullptr;
    Canvas::Root* currentRoot = nullptr; // the root being recorded

    // The top-level entries of the root being painted: its content, its
    // overlay and the active popups found while painting them.
    struct TopLevelEntry {
        Item* item;
        ItemPaintData data;
    };
    std::vector<TopLevelEntry>* topLevel = nullptr;

    int32_t frameCounter = 1;

    // Work queued for the GL side (any thread); each recording moves it into
    // its frame's GL work list.
    std::mutex glWorkMutex;
    std::vector<std::function<void()>> glWork;
    // Work to run before the next executed frame (same mutex).
    std::vector<std::function<void()>> preFrameGLWork;

    std::shared_ptr<NVGPainterContext> vectorContext; // made on first use
    std::shared_ptr<CanvasLoupe> loupe; // made on first use (canvas_loupe.cpp)
};
