#pragma once

// The canvas's GL part: the set-up of a context (programs, capabilities, the
// loader's shared context), the execution of recorded frames, the textures
// of video frames and images, the glyph atlas's uploads, and painting and
// grabbing a root. Owned by the canvas and reached through Canvas::gl().
// The members that need the canvas (a root's frame, the recorder's and the
// layers' work around an execution) are defined with it
// (runtime/canvas/canvas_gl_roots.cpp); the rest, with all the GL, here in
// paint.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class Canvas;
class CanvasPaintScript;
class CanvasPaintVisitor;
class CanvasRoot;
class FrameRecorder;
class GLContext;
class GLStateCache;
class KImage;
struct CanvasGLPrivate;
struct CanvasGLWorkList;
struct CanvasPrograms;
struct KRecti;
struct PaintOp;
struct RecordedFrame;

class CanvasGL {
public:
    // recorder: the canvas's recorder, which the frame's state cache and the
    // draw callbacks reach the frame's resources through.
    CanvasGL(Canvas& canvas, FrameRecorder& recorder);
    ~CanvasGL();
    CanvasGL(const CanvasGL&) = delete;
    CanvasGL& operator=(const CanvasGL&) = delete;

    // --- set-up (canvas_gl_setup.cpp) ---
    // Probes the driver of the current context, builds the programs and the
    // loader's shared context. False, with a message, without a
    // compatibility context or when a context cannot be made.
    bool setupGL(GLContext* context);
    // Capability bits of a driver from its strings: 0x1 the renderer starts
    // with "Intel HD Graphics 3000", 0x2 packed depth and stencil, 0x4
    // GL_OES_depth24, 0x8 GL_EXT_discard_framebuffer, 0x200 always.
    static uint32_t glCapabilitiesFor(const char* extensions, const char* renderer);
    uint32_t glCapabilities() const;
    CanvasPrograms& programs();

    // --- execution (canvas_execution.cpp) ---
    // Draws a recorded frame into the bound framebuffer (context null: the
    // caller made one current and set the viewport).
    void executeGL(GLContext* context, CanvasPaintScript* script);
    // The three passes over a range of operations of the current target.
    void executeOps(CanvasPaintScript* script, GLStateCache* gl, int32_t first, int32_t count);
    // Applies a Scissor operation; null switches the scissor test off.
    void applyScissor(CanvasPaintScript* script, GLStateCache* gl, const PaintOp* op);
    // Runs a frame's posted closures after it was executed, then empties
    // its list.
    void runPostFrameGLWork(GLContext* context, CanvasGLWorkList* work);
    // Executes a recorded frame and its GL work, then drops both; the
    // frame's video textures go after it.
    void executeFrame(GLContext* context, RecordedFrame& frame);
    // The write of a frame's glyph batch (held by its GL work list) into the
    // glyph atlas's page textures, before the frame draws
    // (canvas_glyph_upload.cpp).
    void uploadFrameGlyphs(GLContext* context, CanvasGLWorkList* work);

    // --- paint and grab (runtime/canvas/canvas_gl_roots.cpp) ---
    // Records and executes one frame of the root into the bound framebuffer:
    // with a null context over the current GL viewport, else over rect with
    // the context made current. Returns the root's cursor (0).
    int32_t paintGL(CanvasRoot* root, GLContext* context, const KRecti& rect, CanvasPaintVisitor* visitor);
    int32_t paintCurrentViewport(CanvasRoot* root, CanvasPaintVisitor* visitor);
    // A screenshot of the root at its pixel size (premultiplied RGBA, top
    // row first), painted into a framebuffer of its own. Empty for a root
    // of no pixels or when the framebuffer cannot be made; sides beyond the
    // driver's limit are clamped. A visitor takes part in the paint as in
    // paintGL.
    KImage grabRoot(CanvasRoot* root, CanvasPaintVisitor* visitor = nullptr);

    // --- textures (canvas_gl_setup.cpp) ---
    // Video and camera frames: a rectangle texture (GL_TEXTURE_RECTANGLE,
    // pixel coordinates) of premultiplied RGBA8 rows, top row first, kept
    // until the frame in which it was made has been executed. 0 for an empty
    // or oversized frame. A frame with a serial (not 0) is uploaded once: the
    // texture stays while each frame painted since the last execution asks
    // for it again, and goes after the first executed frame that did not.
    // Sampled linearly, or at the nearest texel when the frame is drawn a
    // texel a pixel (the same picture, at a fraction of a software
    // rasteriser's cost); a kept frame keeps the sampling it was made with.
    uint32_t videoFrameTexture(
        const uint32_t* pixels, int width, int height, uint64_t serial = 0, bool texelPerPixel = false);
    // Decodes an encoded image (PNG or JPEG) into a new 2D texture (linear,
    // clamped; row 0 the image's top row) and gives its size. 0, with one
    // log line, for data that does not decode or exceeds the driver's limit.
    uint32_t uploadImageTexture(const void* bytes, size_t byteCount, int* outWidth, int* outHeight);
    void flushVideoTextures();
    // A 1 x 1 texture of one transparent texel, made by the GL set-up: what
    // a sampler reads in place of a layer that is missing (GL's texture 0
    // reads opaque black).
    uint32_t transparentTexture() const;

private:
    // The GL side's state, made on first use.
    CanvasGLPrivate& state() const;
    // The canvas's work around an execution: the recorder's pre-frame work
    // before the operations; the captures served and the frame's layers
    // released after them.
    void beforeExecution();
    void afterExecution(CanvasPaintScript* script, GLStateCache* state);
    // The current GL viewport as left, top, right, bottom.
    static KRecti currentViewport();
    // The largest side of a grab: the driver's texture limit, at most 16384.
    int grabSideLimit() const;
    // Paints through paint into a new framebuffer of width x height pixels
    // and reads it back (premultiplied, top row first); the bound
    // framebuffer, renderbuffer and viewport are restored. Empty, with a
    // log line naming rootId, when the framebuffer is incomplete.
    KImage grabPixels(int width, int height, int32_t rootId, const std::function<void()>& paint);

    Canvas& m_canvas;
    FrameRecorder& m_recorder;
    mutable std::unique_ptr<CanvasGLPrivate> m_state;
};
