#pragma once

#include "runtime/paint/canvas_frame_data.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class CanvasPaintLayer;
class CanvasPaintScript;
class CanvasPainter;
struct CanvasPrograms;
struct CaptureSource;
class KImage;
class KString;
class NVGPainterContext;
struct PaintOp;
class ShapeMesh;
class TextGlyphCache;

// The canvas's recording as the folders below the canvas see it: the frame
// being recorded and its vertex and index data, mesh operations, the GL
// programs and textures that operations name, work for the GL side, and the
// capture layers of the frame. A painter reaches the recorder of its canvas;
// code without a painter reaches the one of the process's canvas through
// current(), which is null while there is no canvas.
class FrameRecorder {
public:
    static FrameRecorder* current();
    static void install(FrameRecorder* recorder);

    // --- the frame ---
    // The recorder's own painter and the frame it records into (null
    // between frames).
    virtual CanvasPainter& painter() = 0;
    virtual CanvasPaintScript* paintScript() const = 0;
    // The frame's vertex and index data while recording.
    virtual CanvasFrameData& vertexData() = 0;
    virtual CanvasFrameData& indexData() = 0;
    virtual GLBufferRef appendVertexBytes(const void* bytes, int32_t n) = 0;
    virtual GLBufferWriteRef reserveVertexBytes(int32_t n) = 0;
    template <class Vertex>
    GLBufferRef appendVertices(const Vertex* vertices, int32_t count)
    {
        static_assert(sizeof(Vertex) == 4 || sizeof(Vertex) == 8 || sizeof(Vertex) == 12 || sizeof(Vertex) == 16 ||
                sizeof(Vertex) == 24 || sizeof(Vertex) == 32,
            "vertex formats of the canvas");
        return appendVertexBytes(vertices, int32_t(sizeof(Vertex)) * count);
    }
    // 16-bit indices: n bytes, count indices.
    virtual GLIndexRange appendIndices(const void* bytes, int32_t n, int32_t count) = 0;
    // One Draw of an anti-aliased mesh with per-vertex colours: the vertices'
    // remaining directions become offsets (applied here), the mesh goes into
    // the frame's data and vertexColorShader draws it. Opaque marks a mesh
    // that covers its pixels completely. Null for an empty mesh, or one of
    // more vertices than 16-bit indices reach (logged).
    virtual PaintOp* addMeshOp(const CanvasPainter& painter, const ShapeMesh& mesh, bool opaque = false) = 0;

    // --- GL resources that operations name ---
    virtual CanvasPrograms& programs() = 0;
    // The driver's capability bits (see CanvasGL::glCapabilitiesFor).
    virtual uint32_t glCapabilities() const = 0;
    // A 1 x 1 texture of one transparent texel (what a sampler reads in
    // place of a missing layer).
    virtual uint32_t transparentTexture() const = 0;
    // A rectangle texture of a video or camera frame, kept until the frame in
    // which it was made has been executed (see CanvasGL::videoFrameTexture).
    virtual uint32_t videoFrameTexture(
        const uint32_t* pixels, int width, int height, uint64_t serial = 0, bool texelPerPixel = false) = 0;
    // Decodes a PNG or JPEG into a new 2D texture; 0 (logged) when it fails.
    virtual uint32_t uploadImageTexture(const void* bytes, size_t byteCount, int* outWidth, int* outHeight) = 0;
    // The glyph atlas's cache.
    virtual TextGlyphCache& glyphCache() = 0;
    // The vector painter's state, made on first use.
    virtual NVGPainterContext* vectorContext() = 0;

    // --- work for the GL side (any thread) ---
    // Runs after the next recorded frame has been executed.
    virtual void postGL(std::function<void()> work) = 0;
    // Runs with the context current before the next frame's operations.
    virtual void postPreFrameGL(std::function<void()> work) = 0;

    // --- captures ---
    using CaptureCallback = std::function<void(const KImage&)>;
    // The source's layer in the frame being recorded, keyed by source: made
    // on the first call of a frame, found on later ones; null when the
    // source makes none or no frame is being recorded.
    virtual CanvasPaintLayer* captureLayer(const void* key, const CaptureSource& source) = 0;
    // Lets the next captureLayer for the key in this frame make a new layer.
    virtual void rearmCapture(const void* key) = 0;
    // Asks for the source's pixels after the next frame: the callback gets
    // them (an empty image when nothing could be captured), or, without one,
    // they are saved on the desktop under the name.
    virtual void requestCapture(
        const void* key, const CaptureSource& source, const KString& name, CaptureCallback callback) = 0;

protected:
    ~FrameRecorder() = default;
};
