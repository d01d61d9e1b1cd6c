#pragma once

// The canvas's recording part: the recorder that painting code reaches
// (FrameRecorder), owned by the canvas and reached through
// Canvas::recorder(). It records a root's frame into a new operation list
// and GL work list without touching the GPU: the frame's painter, vertex
// and index data, mesh operations, layer captures, the vector painter's
// state and the work queued for the GL side.

#include "runtime/canvas/canvas.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/recorded_frame.h"

#include <cstdint>
#include <functional>
#include <memory>

class CanvasPaintScript;
class CanvasPaintVisitor;
struct CanvasPrivate;
struct KRecti;

class CanvasRecorder final : public FrameRecorder {
public:
    explicit CanvasRecorder(Canvas& canvas);
    ~CanvasRecorder();
    CanvasRecorder(const CanvasRecorder&) = delete;
    CanvasRecorder& operator=(const CanvasRecorder&) = delete;

    // Records the root into a new operation list and GL work list without
    // touching the GPU: the canvas's tree walk paints the root's items.
    RecordedFrame recordFrame(Canvas::Root* root, const KRecti& viewport, bool newFrameId, CanvasPaintVisitor* visitor);
    // The frame counter (starts at 1; each recording with a new id adds one).
    int32_t frameCounter() const;
    // The visitor of the frame being recorded, replaced by another (null:
    // none) until it is put back; the old one is answered.
    CanvasPaintVisitor* exchangePaintVisitor(CanvasPaintVisitor* visitor);

    // Starts a frame for the root: a new operation list (the previous one is
    // destroyed), its unit quad and its root target over the viewport.
    CanvasPaintScript* beginFrame(Canvas::Root* root, const KRecti& viewport);
    // Ends it: layer contents are recorded, and the vertex and index data
    // move into the list, which the caller now owns.
    std::unique_ptr<CanvasPaintScript> endFrame();

    // Queues work for the GL side, from any thread: it runs after the next
    // recorded frame (it moves into that frame's GL work list).
    void postGL(std::function<void()> work) override;
    // Queues work that must run with the context current before the next
    // frame's operations execute (item code's programs are built there), from
    // any thread.
    void postPreFrameGL(std::function<void()> work) override;
    // Runs it (the GL execution does, first); work posted meanwhile waits.
    void runPreFrameGLWork();

    // --- FrameRecorder ---
    CanvasPainter& painter() override;
    CanvasPaintScript* paintScript() const override;
    CanvasFrameData& vertexData() override;
    CanvasFrameData& indexData() override;
    GLBufferRef appendVertexBytes(const void* bytes, int32_t n) override;
    GLBufferWriteRef reserveVertexBytes(int32_t n) override;
    GLIndexRange appendIndices(const void* bytes, int32_t n, int32_t count) override;
    PaintOp* addMeshOp(const CanvasPainter& painter, const ShapeMesh& mesh, bool opaque = false) override;
    // The GL resources come from the canvas's GL side.
    CanvasPrograms& programs() override;
    uint32_t glCapabilities() const override;
    uint32_t transparentTexture() const override;
    uint32_t videoFrameTexture(
        const uint32_t* pixels, int width, int height, uint64_t serial = 0, bool texelPerPixel = false) override;
    uint32_t uploadImageTexture(const void* bytes, size_t byteCount, int* outWidth, int* outHeight) override;
    // The process's TextGlyphCache, which the core's text lines resolve
    // faces through.
    TextGlyphCache& glyphCache() override;
    // Made on first use.
    NVGPainterContext* vectorContext() override;
    // The capture layers of the frame (canvas_capture.cpp).
    CanvasPaintLayer* captureLayer(const void* key, const CaptureSource& source) override;
    void rearmCapture(const void* key) override;
    void requestCapture(
        const void* key, const CaptureSource& source, const KString& name, CaptureCallback callback) override;

    // The recording state, which the canvas's tree walk shares
    // (canvas_private.h).
    CanvasPrivate& state() const { return *d; }

private:
    Canvas& m_canvas;
    std::unique_ptr<CanvasPrivate> d;
};
