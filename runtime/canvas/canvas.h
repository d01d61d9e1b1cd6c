#pragma once

// The canvas: the one canvas of the process, its roots, its frame loop
// (clock, per-frame callbacks, frame task), the recording of frames and their
// GL execution; its input part is CanvasInput (canvas_input.h).

#include "core/geometry/vector2.h"
#include "runtime/items/canvas_root.h"
#include "runtime/paint/canvas_frame_data.h"
#include "vm/interpreter/canvas_hooks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct CanvasGLWorkList;
class TextGlyphCache;
class ShapeMesh;
class NVGPainterContext;
class GLStateCache;
struct CanvasGLPrivate;
class CanvasFrameLoop;
class CanvasRecorder;
struct RecordedFrame;
class CanvasInput;
struct CanvasLoupe;
struct CanvasPrograms;
class GLContext;
class KImage;
struct ItemPaintData;
class CanvasPaintScript;
class CanvasPaintVisitor;
class CanvasPainter;
class CanvasPaintLayer;
class Context;
class Item;
struct CanvasPrivate;
struct KRecti;
struct PaintOp;
class KString;

class Canvas {
public:
    using FrameCallback = Ruda::VM::CanvasHooks::FrameCallback;
    using FramePhase = Ruda::VM::FramePhase;
    using FrameResult = Ruda::VM::FrameResult;

    // A rendering root (runtime/items/canvas_root.h): the canvas keeps the
    // list of them.
    using Root = CanvasRoot;

    // A render target node of a frame (paint_script_layer.h).
    class PaintScriptLayer;

    // The first canvas creates the VM runtime and registers itself with the
    // VM (it unregisters when it goes); each construction runs the component
    // types' set-up hooks that have not run yet.
    Canvas();
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    static Canvas* instance();
    // The canvas's own root.
    Root* mainRoot() { return &m_main; }

    // Paints a root (the stand-in records the paint): its paint task completes.
    void paint(Root* root);

    // Marks bits new to the canvas (Root::Dirty) on the canvas and on every
    // root; requestPaint marks DirtyRepaint.
    void markDirty(unsigned bits);
    void requestPaint() { markDirty(Root::DirtyRepaint); }
    unsigned dirtyFlags() const { return m_dirty; }

    // --- frame loop (canvas_frame_loop.h) ---
    // The clock, the per-frame callbacks, the frame task and the tick's
    // statistics.
    CanvasFrameLoop& frameLoop() const { return *m_loop; }
    // 0 running, non-zero paused: the clock stands, no callback runs and
    // touches are held back until the next 0 (CanvasInput::setPauseMode).
    void setPauseMode(int mode);

    // The host clock in nanoseconds (core/eventloop/host_clock.h):
    // CLOCK_MONOTONIC unless a test set another (null restores it).
    using HostClock = int64_t (*)();
    static void setHostClock(HostClock clock);
    static int64_t hostNowNs();
    // Frame timing for the environment's performance view (the preview
    // link's switch): timed events then go out as packets of type 69.
    static void setFrameTimingEnabled(bool on);
    static bool frameTimingEnabled();
    // Where the preview-link packets go: a hook that logs once until the
    // link exists; a test may install its own (null restores the hook).
    using PacketSink = void (*)(int32_t type, const uint8_t* bytes, size_t size);
    static void setPreviewPacketSink(PacketSink sink);
    static void sendPreviewPacket(int32_t type, const uint8_t* bytes, size_t size);

    // Calls function (when not empty) with every live root of the process,
    // newest first.
    static void forEachRoot(const std::function<void(Root*)>& function);
    // The preview-link server is not part of this build: the hook logs once
    // and answers false. It is not called by the constructor, as the line
    // would join every program's output.
    bool createPreviewLinkServer();
    // The root whose context is the calling context or one of its ancestors.
    Root* rootForContext(const Ruda::VM::JSContext* caller);
    void addRoot(Root* root);
    void removeRoot(Root* root);

    // --- immediate painting of item trees ---
    // Paints an item and its subtree; false when the stop item was reached.
    // The stop path is null or a position in a null-terminated list of items
    // from the item down to the stop item.
    bool paintItem(const ItemPaintData& data, Root* root, Item* item, Item* const* stopPath);
    // Paint-mode bits: 0x01 through a layer, 0x02 translucent group, 0x10
    // a cached layer (0x20 opaque). Without cache: the mode when the item's
    // cached layer cannot be made (too large for a texture).
    int paintMode(Item* item, float opacity, bool cache = true);
    // The straight path: 1 continue, 0 the stop item was reached.
    int paintItemDirect(const ItemPaintData& data, Root* root, Item* item, Item* const* stopPath);
    // An item that needs a layer (paint mode not 0): a translucent group is
    // recorded straight and its range turned into a layer (one operation
    // takes the opacity instead); a clip shape paints the item into a layer
    // drawn with that shape (canvas_layer_operations.cpp).
    // behindDone: the extensions' paint-behind calls for the item are made.
    bool paintItemLayer(
        int mode, const ItemPaintData& data, Root* root, Item* item, Item* const* stopPath, bool behindDone = true);
    // A translucent item drawn through a layer of its own with something an
    // extension paints behind it: both go into one group drawn at the item's
    // opacity.
    bool paintBehindAndLayer(int mode, const ItemPaintData& data, Root* root, Item* item, Item* const* stopPath);
    // The item's children (hosted items join them with presentation overrides).
    static int32_t childCount(Item* item);

    // --- searches ---
    // The root's layers, lowest first: its content item, the active popups
    // in paint order (nested ones after their outer popup), its overlay.
    static std::vector<Item*> findToplevels(Root* root);
    // Flags of visitSubtree.
    enum SubtreeFlags {
        VisitAfterChildren = 0x1, // test each item after its children
        TopMostFirst = 0x2, // children front to back
        SkipExcluded = 0x4, // skip items the designer excludes
        IncludeTransparent = 0x8, // also visit items of opacity 0 or less (bool form)
        RefusalSkipsSubtree = 0x10, // false before the children skips them (bool form)
    };
    // Visits start and the visible items below it; false when the visitor
    // ended the search. The int form answers 0 go on, 1 skip the subtree,
    // 2 end.
    static bool visitSubtree(Item* start, const std::function<bool(Item*)>& visitor, int flags = 0);
    static bool visitSubtree(Item* start, const std::function<int(Item*)>& visitor, int flags = 0);
    // The status-bar tap: the scroll-to-top candidate to scroll for a tap
    // at x, among candidates in visiting order, or null. Under the phone
    // rule (a device model named "iPhone" or "iPod") two candidates under the
    // tap scroll nothing.
    static Item* statusBarTapTarget(Root* root, float x, const std::vector<Item*>& candidates, bool phoneRule);
    // Collects the scroll views below the root's content whose
    // "scrollsToTop" is true and answers the one a tap at x scrolls.
    Item* statusBarTapEvent(Root* root, float x);

    // --- input (canvas_input.h) ---
    // Touch, mouse, wheel and key routing, hover, drag and drop, gesture
    // delivery and the filters.
    CanvasInput& input() const { return *m_input; }

    // --- recording (canvas_recorder.h) ---
    // The recorder that painting code reaches, with the frame being recorded.
    CanvasRecorder& recorder() const { return *m_recorder; }
    // The tree walk of a frame at its root, which the recorder's recordFrame
    // calls: capture sources, the loupe, the root's items and overlays.
    void paintRoot(Root* root);
    void paintRootItems(Root* root);
    // The frame number overlay (root flag 0x20): the frame id in a pixel
    // font of 6-unit cells at the root's top right.
    void paintFrameNumber(Root* root, const ItemPaintData& data);

    // --- GL (canvas_gl_setup.cpp, canvas_execution.cpp) ---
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
    // Records and executes one frame of the root into the bound framebuffer:
    // with a null context over the current GL viewport, else over rect with
    // the context made current. Returns the root's cursor (0).
    int32_t paintGL(Root* root, GLContext* context, const KRecti& rect, CanvasPaintVisitor* visitor);
    int32_t paintCurrentViewport(Root* root, CanvasPaintVisitor* visitor);
    // A screenshot of the root at its pixel size (premultiplied RGBA, top
    // row first), painted into a framebuffer of its own. Empty for a root
    // of no pixels or when the framebuffer cannot be made; sides beyond the
    // driver's limit are clamped. A visitor takes part in the paint as in
    // paintGL.
    KImage grabRoot(Root* root, CanvasPaintVisitor* visitor = nullptr);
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
    // The write of a frame's glyph batch (held by its GL work list) into the
    // glyph atlas's page textures, before the frame draws.
    void uploadFrameGlyphs(GLContext* context, CanvasGLWorkList* work);

    // --- the text-editing loupe (canvas_loupe.cpp) ---
    // Each show adds one to the show count (the first also starts a
    // per-frame callback that repaints until the loupe has faded out);
    // each hide takes one away.
    void showLoupe();
    void hideLoupe();
    // The focus point and the y of the caret line's other end (the point's
    // y for the cursor loupe, else the selection loupe), in root units.
    void setLoupeFocus(_Vector2<float> point, float caretLineEnd);
    float loupeFade() const;
    bool loupeAnimating() const;

private:
    class Hooks;
    // The loupe's state, its capture layer for the frame (when the root is
    // active and the loupe shown) and its draw after the root's items.
    CanvasLoupe& loupe();
    void buildLoupeSource(Root* root);
    void paintLoupe(Root* root, const ItemPaintData& data);

    Root m_main;
    std::vector<Root*> m_roots;
    unsigned m_dirty = 0;
    std::unique_ptr<Hooks> m_hooks;
    friend class CanvasRecorder;
    std::unique_ptr<CanvasRecorder> m_recorder;
    // The recorder's state, which the tree walk shares.
    CanvasPrivate* d = nullptr;
    // The GL side's state, made on first use (canvas_gl_setup.cpp).
    CanvasGLPrivate& glState() const;
    mutable std::unique_ptr<CanvasGLPrivate, void (*)(CanvasGLPrivate*)> m_gl{nullptr, nullptr};
    friend class CanvasFrameLoop;
    std::unique_ptr<CanvasFrameLoop> m_loop;
    std::unique_ptr<CanvasInput> m_input;
};
