#pragma once

// The canvas: the one canvas of the process and its roots, with its parts:
// the frame loop (canvas_frame_loop.h), the recorder (canvas_recorder.h),
// the input (canvas_input.h) and the GL part (runtime/paint/canvas_gl.h).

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
class CanvasGL;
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

    // --- GL (runtime/paint/canvas_gl.h) ---
    // Set-up, execution of recorded frames, painting and grabbing roots,
    // and the textures of video frames and images.
    CanvasGL& gl() const { return *m_gl; }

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
    std::unique_ptr<CanvasGL> m_gl;
    friend class CanvasFrameLoop;
    std::unique_ptr<CanvasFrameLoop> m_loop;
    std::unique_ptr<CanvasInput> m_input;
};
