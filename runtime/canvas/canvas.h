#pragma once

// The canvas: the one canvas of the process, its roots, its frame loop
// (clock, per-frame callbacks, frame task), the recording of frames and their
// GL execution. Input joins with the rest of the canvas.

#include "core/color/color.h"
#include "core/geometry/matrix4.h"
#include "core/geometry/vector2.h"
#include "runtime/canvas/frame_time_graph.h"
#include "runtime/items/item_root.h"
#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/task.h"
#include "vm/object/gc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct CanvasGLWorkList;
class TextGlyphCache;
class ShapeMesh;
class NVGPainterContext;
class CanvasGL;
struct CanvasGLPrivate;
class CanvasFrameLoop;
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
class CustomProgram;
class Item;
class RootChangeNotifier;
class StackView;
struct CanvasPrivate;
struct KRecti;
struct PaintOp;
class DragExtension;
class DragSession;
struct KeyboardEventPayload;
using KeyboardEventRef = std::shared_ptr<const KeyboardEventPayload>;
class GestureFilter;
class KString;
class KeyEventFilter;
struct KeyEvent;
class GestureRecognizer;
class MouseArea;
class GestureRecognizerRef;
struct CanvasInputPrivate;
struct CanvasRootInput;
struct TouchEvent;
struct WheelEvent;

class Canvas : public FrameRecorder {
public:
    using FrameCallback = Ruda::VM::CanvasHooks::FrameCallback;
    using FramePhase = Ruda::VM::FramePhase;
    using FrameResult = Ruda::VM::FrameResult;

    // One rendering root (a window, a screen or a preview surface): the item
    // tree it shows, its size and window focus, and who watches its content.
    // Unless made without one, a root hosts its top item in a container (a
    // StackView) that is its content item. The root operations that concern
    // the content item live with the item code (runtime/items/root_item.cpp).
    class Root : public ItemRoot {
    public:
        // How the root and its content item size each other.
        enum SizeMode {
            SizeIndependent = 0, // a root without container leaves its item's size alone
            SizeSetsContent = 1, // the root sizes its item (the default)
            SizeFollowsContent = 2, // the root takes its item's size
        };

        // A new root goes to the front of the process's root list.
        explicit Root(bool noContainer = false);
        virtual ~Root();
        Root(const Root&) = delete;
        Root& operator=(const Root&) = delete;

        // The task completed after the root's next paint; created on first
        // request, which also asks for a repaint.
        Ruda::TaskVoid paintTask();
        bool needsPaint() const { return m_dirty & DirtyRepaint; }
        unsigned dirtyFlags() const { return m_dirty; }
        // ORs in dirty flags (Dirty); when DirtyRepaint becomes set, tells every notifier (paintRequested), also those added during
        // the walk, never one removed during it, and stops when a notifier
        // destroys the root.
        void markDirty(int flags) override;
        void update() { markDirty(DirtyRepaint); }
        // The frame loop's passes clear what they handled.
        void clearDirty(unsigned bits) { m_dirty &= ~bits; }
        // The context whose objects the root shows (its program), or null.
        void setContext(Context* context) { m_context.context = context; }
        Context* context() const { return m_context.context; }

        // --- content ---
        Item* item() const { return m_item.get(); }
        // The container that hosts the top item, or null for a root made
        // without one.
        StackView* container() const { return m_container.get(); }
        // What the root presents: its container when it has one, else its item.
        Item* contentItem() const;
        Item* overlayItem() const { return m_overlay.get(); }
        void setOverlayItem(Item* item) { m_overlay = item; }
        // An item that takes every touch of the root in place of its
        // content (an inspector picking items), searched at its own
        // transform; null gives the touches back.
        Item* touchCaptureItem() const { return m_touchCapture.get(); }
        void setTouchCaptureItem(Item* item) { m_touchCapture = item; }
        // Installs a content item (null empties the root); the same item again
        // changes nothing.
        void setItem(Item* item);
        // Moves the other root's item, size override and display settings
        // here; the other root is left empty. Both are marked dirty.
        void takeContentFrom(Root* other);
        // Called when the content item's width or height changed.
        void contentSizeChanged();
        // The root whose container, top item or overlay item is item, or
        // null. The last root found is tried first.
        static Root* find(Item* item);

        // --- navigation (set by the presentation stack view) ---
        // The status-bar style (View.StatusBar) and home-indicator setting
        // the root's pages ask for; a change tells the notifiers.
        int statusBarStyle() const { return m_statusBarStyle; }
        void setStatusBarStyle(int style);
        bool autoHideHomeIndicator() const { return m_autoHideHomeIndicator; }
        void setAutoHideHomeIndicator(bool on);
        // The root that "View.present" presents on wherever it is called
        // from (at most one; null when none is marked).
        static Root* primary();
        void setPrimary(bool on);
        bool isPrimary() const { return primary() == this; }

        // --- window focus ---
        bool windowFocused() const { return m_windowFocused; }
        // The leaf of the content's active focus chain, and the item that
        // takes key events (that leaf or the content, through focus proxies).
        Item* focusItem() const;
        Item* keyFocusItem() const;
        void setWindowFocused(bool focused);
        // The focus leaf of the content moved (the focus code calls this
        // after the items' focus events): the notifiers hear it, unless the
        // root is switching its content or window focus, which tells them
        // once itself.
        void focusLeafMoved();

        // --- identity, display and debugging ---
        int32_t id() const { return m_id; }
        // How the root's frames are recorded: painted item by item, or
        // through a render graph ("KIVO_GRAPH" set, any value).
        enum RenderMode : int {
            Immediate = 0,
            Graph = 1,
        };
        RenderMode renderMode() const { return m_renderMode; }
        Color backgroundColor() const { return m_backgroundColor; }
        void setBackgroundColor(Color color);
        // Debugging flags, set by the link server from the peer's display
        // flags (always with DeviceDisplay) or by tests.
        enum DebugFlag : int {
            TouchAreas = 0x02, // tints the items that accept touches
            // Carried with every display-flag set the link server applies and
            // alone while a root is grabbed into an image; nothing else reads it.
            DeviceDisplay = 0x04,
            FocusRectangle = 0x08, // tints the focus item's rectangle
            FrameTimes = 0x10, // the frame-time graph
            FrameNumber = 0x20, // the frame counter in a corner
            Continuous = 0x40, // a new frame after every paint
            BufferSizes = 0x80, // logs each frame's vertex and index buffer sizes
            // Tints every retained layer made (not reused) this frame, so
            // layers remade every frame show.
            LayerCreations = 0x100,
        };
        int flags() const { return m_flags; }
        void setFlags(int flags);
        void setFlag(int bits, bool on);
        // The last painted root-content item's transform into the target's
        // units (identity at the start of each recording).
        const Matrix4& contentTransform() const { return m_contentTransform; }
        void setContentTransform(const Matrix4& m) { m_contentTransform = m; }
        // The display-corner kind of the root's device: 0 no rounded corners;
        // 1 to 3 rounded corners (3 smaller ones), 1 and 2 with a sensor
        // housing on the side that orientation names.
        int cornerKind() const { return m_cornerKind; }
        void setCornerKind(int kind);
        // 1 top, 2 bottom, 4 right, 8 left: where the sensor housing lies.
        int orientation() const { return m_orientation; }
        void setOrientation(int orientation);
        // Left, right, top, bottom.
        const float* safeAreaInsets() const { return m_safeAreaInsets; }
        void setSafeAreaInsets(float left, float right, float top, float bottom);
        // Pushes the insets into the content's items (DirtySafeAreas).
        void updateSafeAreas();
        // The part {start, end} of a line that the rounded corners and the
        // sensor housing leave free, in root coordinates: kind 1 a horizontal
        // line at y = position, kind 2 a vertical line at x = position.
        _Vector2<float> freeSpan(int kind, float position) const;
        // Texture shared data the root's last recorded frame used.
        std::vector<const void*>& usedTextures() { return m_usedTextures; }
        // The frame-time history that FrameTimes shows.
        FrameTimeGraph& frameTimeGraph() { return m_frameTimeGraph; }

        // --- size ---
        int sizeMode() const { return m_sizeMode; }
        // Stores the mode; with a top item, mode 2 takes the item's size (as
        // a size change of the item would) and mode 1 sizes the item to the
        // root's size.
        void setSizeMode(int mode);
        _Vector2<float> size() const { return m_size; }
        // Stores the size; a change tells the notifiers and, in size mode 1,
        // sizes the content. NaN, infinite and negative sizes are refused
        // (logged with the root's id).
        void setSize(float width, float height);
        // Pixels per item unit: the stored scale when above 0, else the
        // device profile's default scale.
        float scale() const;
        float storedScale() const { return m_scale; }
        // No change: nothing; else stores, asks for a paint and tells the
        // notifiers. NaN, infinite and negative scales are refused (logged).
        void setScale(float scale);
        // (0, 0): none; otherwise the content takes this size instead of the root's.
        _Vector2<float> sizeOverride() const { return m_sizeOverride; }
        void setSizeOverride(float width, float height);
        // Sizes the container (or, without one, the top item in size mode 1)
        // and the overlay item to the size override when it is not (0, 0),
        // else to the root size; marks the root dirty.
        void applySize();
        // Two display settings that travel with the content (0 by default).
        int displaySetting(int index) const { return (index == 0 || index == 1) ? m_display[index] : 0; }
        void setDisplaySetting(int index, int value)
        {
            if (index == 0 || index == 1)
                m_display[index] = value;
        }

        // A timed stretch of the frame loop (kind 1, no root), of a frame's
        // recording (3) or of its GL execution (5), in host nanoseconds.
        struct TimedEvent {
            int32_t kind = 0;
            int64_t start = 0;
            int64_t duration = 0;
            int64_t frameId = 0;
            // Stamps its start; the destructor measures the duration and
            // records the event, on the main thread at once, from any other
            // thread through the main loop.
            class Scope {
            public:
                Scope(Root* root, int32_t kind, int32_t frameId);
                ~Scope();
                Scope(const Scope&) = delete;
                Scope& operator=(const Scope&) = delete;

            private:
                int32_t m_rootId;
                int32_t m_kind;
                int64_t m_start;
                int32_t m_frameId;
            };
        };
        // On the main thread: with frame timing on, sends the event as a
        // packet of type 69 (root id 0 without a root).
        static void recordTimedEvent(int32_t rootId, const TimedEvent& event);

        // --- change notifiers (not owned) ---
        void addNotifier(RootChangeNotifier* notifier);
        void removeNotifier(RootChangeNotifier* notifier);

        // --- input (runtime/canvas/canvas_input.cpp) ---
        // The root's touches, recognizers and pointer state, made on first use.
        CanvasRootInput& input();
        // The input state when it was ever made, else null.
        const CanvasRootInput* inputIfMade() const { return m_input.get(); }
        // Bit 0x1 of the input flags: the mouse is over the root.
        bool mouseInside() const;
        // The mouse position while it is inside, else (0, 0).
        _Vector2<float> pointerPosition() const;
        // The exclusive touch and wheel target, or null.
        Item* grabItem() const;
        void setGrabItem(Item* item);
        // Whether a recognizer of the current wheel gesture is not final.
        bool wheelGestureActive() const;
        // The mean of the active touches' positions, (0, 0) without touches.
        _Vector2<float> touchCentroid() const;
        // Where drags that leave the root go (not owned; null: none, drags
        // stay in the root). The window layer sets its platform session.
        DragSession* dragSession() const;
        void setDragSession(DragSession* session);
        // Arrow keys that nobody takes move the focus (off by default).
        bool keyNavigation() const;
        void setKeyNavigation(bool on);

    private:
        friend class Canvas;
        friend class CanvasPointerLayers;
        friend class CanvasFrameLoop;
        // The process's list of roots that find searches (root_item.cpp).
        static void registerRoot(Root* root);
        static void unregisterRoot(Root* root);
        // Makes the container and gives it the root's mark.
        void createContainer();
        // Puts the top item in place (into the container, or marked as the
        // root's content) and takes it out again.
        void hostItem(Item* item);
        void releaseItem(Item* item);
        // Where the window focus of the top item is switched: the container
        // when there is one, else the item.
        Item* focusRoot(Item* item) const;
        // Steps of setItem and takeContentFrom, in root_item.cpp.
        void dropConnections();
        void connectContent();
        int notifyContentChanged();
        void notifyFocusChanged(int token);

        // Keeps the shown context alive through collections while the root
        // shows it.
        struct ContextMarker final : GC::MarkerBaseRef {
            Context* context = nullptr;
            void mark(GC::Marker* marker) override
            {
                if (context)
                    marker->markContext(context);
            }
        };

        unsigned m_dirty = DirtySafeAreas;
        int32_t m_id = 0;
        RenderMode m_renderMode = Immediate;
        int m_flags = 0;
        int m_cornerKind = 0;
        int m_statusBarStyle = 0;
        bool m_autoHideHomeIndicator = false;
        int m_orientation = 1;
        float m_safeAreaInsets[4] = {0, 0, 0, 0};
        Color m_backgroundColor = Color(0xFF000000u);
        Matrix4 m_contentTransform;
        std::vector<const void*> m_usedTextures;
        FrameTimeGraph m_frameTimeGraph;
        // Expires when the root is destroyed (a notifier may destroy it).
        std::shared_ptr<int> m_alive = std::make_shared<int>(0);
        ContextMarker m_context;
        Ruda::TaskVoid::Private* m_paintTask = nullptr; // one reference while requested
        GC::Root<Item> m_item;
        GC::Root<StackView> m_container;
        GC::Root<Item> m_overlay;
        GC::Root<Item> m_touchCapture;
        std::vector<CustomProgram*> m_connections; // owned: the item's width and height watchers
        std::vector<RootChangeNotifier*> m_notifiers;
        _Vector2<float> m_size{100, 100};
        _Vector2<float> m_sizeOverride;
        float m_scale = 0;
        int m_display[2] = {0, 0};
        int m_sizeMode = SizeSetsContent;
        bool m_windowFocused = false;
        bool m_switchingFocus = false;
        std::unique_ptr<CanvasRootInput, void (*)(CanvasRootInput*)> m_input{nullptr, nullptr};
    };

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
    // A routine run when a canvas is destroyed, for process-wide caches of
    // GL objects that belong to it (registered once; a second registration
    // of the same routine is ignored).
    static void atDestruction(void (*routine)());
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
    // touches are held back until the next 0 (canvas_input.cpp).
    void setPauseMode(int mode);

    // The host clock in nanoseconds: CLOCK_MONOTONIC unless a test set
    // another (null restores it).
    using HostClock = int64_t (*)();
    static void setHostClock(HostClock clock);
    static int64_t hostNowNs();
    // The texture loader's per-tick work (its tick with the host time and its
    // release of unused textures), installed by the loader.
    struct TextureWork {
        void (*tick)(int64_t hostNs) = nullptr;
        void (*purge)(int level) = nullptr;
        // Stamps the last-use time into one texture of a root's used set.
        void (*stamp)(const void* texture, int64_t hostNs) = nullptr;
    };
    static void setTextureWork(const TextureWork& work);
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
    // Item levels painting walks (one call level each, in both modes):
    // children deeper than this are not painted (logged once).
    static constexpr int PaintDepthLimit = 1000;
    // A popup item (kind 7) whose "enabled" is true: painted above the root's
    // content as a top-level entry.
    static bool isActivePopup(Item* item);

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

    // --- input (runtime/canvas/canvas_input*.cpp) ---
    enum TouchEventType {
        TouchBegan = 0,
        TouchEnded = 1,
        TouchMoved = 2
    };
    enum TouchEventSource {
        FingerSource = 0,
        MouseSource = 1
    };
    enum MouseEventType {
        MouseEnter = 0,
        MouseMove = 1,
        MouseLeave = 2,
        RightButtonDown = 3,
        RightButtonUp = 4,
        ContextMenu = 5,
        Magnify = 6,
    };
    // One touch of an event: on input the position is a fraction of the
    // root's size; the sender chooses ids (the windows use 1 for the mouse).
    struct TouchData {
        _Vector2<float> position;
        int64_t id = 0;
        double timestamp = 0;
    };
    // One active touch of a root (canvas_input.h).
    struct TouchRecord;
    static constexpr int MaxTouches = 32;

    void touchEvent(Root* root, TouchEventType type, const std::vector<TouchData>& touches, TouchEventSource source);
    void touchEvent(Root* root, TouchEventType type, const TouchData& touch, TouchEventSource source);
    // The cursor kind for enter, move and leave; 0 otherwise. value is the
    // magnification of type 6.
    int32_t mouseEvent(Root* root, MouseEventType type, float x, float y, float value = 0);
    void wheelEvent(Root* root, const WheelEvent& event, float x, float y);
    void cancelTouches(Root* root);
    // (setPauseMode, above: non-zero also holds touches back until the next 0.)
    // The item under the point and its containers (the inspector).
    std::vector<Item*> itemsAt(Root* root, _Vector2<float> point);
    // The ordered recognizers of a new touch (or wheel gesture) at a point in
    // root coordinates; tolerance is a squared distance.
    std::vector<GestureRecognizerRef> gestureTargetsAt(Root* root, _Vector2<float> point, bool wheel, float tolerance);
    std::vector<GestureRecognizerRef> recognizersFor(Root* root, Item* item, bool wheel);
    // Delivery of one touch event to the recognizers of the masked records
    // (mask ~0u: all); with a blocker, only those it held back (a replay).
    void deliverTouches(Root* root, unsigned mask, int type, TouchEventSource source, GestureRecognizer* blocker);
    void releaseBlocked(GestureRecognizer* blocker);
    // The arbitration after a recognizer began or ended.
    void gestureStateChanged(GestureRecognizer* recognizer, int newState, int oldState);
    void ignoreTouch(Root* root, GestureRecognizer* recognizer, int recordIndex);
    void ignoreAllTouches(Root* root, GestureRecognizer* recognizer);
    // Native code that adds recognizers to items it does not own; kept per
    // item in registration order (the same filter twice is asked twice).
    void addGestureFilter(Item* item, GestureFilter* filter);
    void removeGestureFilter(Item* item, GestureFilter* filter);
    std::vector<GestureFilter*> gestureFilters(Item* item) const;
    // Host-clock nanoseconds spent in touch handling.
    uint64_t touchHandlingTime() const;
    // Makes sure cleanupContext runs when the context is cleaned up (once
    // per context).
    void watchContext(Context* context);
    // Forgets what the input side holds of a context's items: their cached
    // and active recognizers, hover entries, key and gesture filters.
    void cleanupContext(Context* context);

    // --- hover (runtime/canvas/canvas_hover.cpp) ---
    // Brings the mouse areas under the pointer up to date and answers the
    // cursor kind; the frame loop calls it for roots with the mouse inside
    // that need painting.
    int32_t updateHover(Root* root);
    // The mouse left (force: a drag starts, every entry goes).
    int32_t leaveHover(Root* root, bool force);

    // --- in-canvas drag and drop (runtime/canvas/canvas_drag.cpp) ---
    // Starts a drag of object driven by the root's touches; the items (with
    // their offsets) are the dragged pictures. pictureContext, when given, is
    // the context that made the pictures (a delegate instance): the drag owns
    // it and destroys it when the drag ends.
    void dragStart(Root* root, DragExtension* extension, Object* object,
        const std::vector<std::pair<Item*, _Vector2<float>>>& items, Context* pictureContext = nullptr);
    // The drag is at p (root coordinates): finds the drop, hover and over
    // targets; answers the drop target's operation (0 none).
    int32_t dragMove(Root* root, _Vector2<float> p);
    // Drops the payload on the current target and ends the drag; true only
    // when a target took it (what a window reports to the drag's source).
    bool drop(Root* root);
    // Ends the drag without a drop.
    void cancelDrag(Root* root);
    bool dragRunning(Root* root) const;
    // A drag from outside the program: files by name, or any payload object.
    int32_t dragEnterFiles(Root* root, _Vector2<float> p, const std::vector<KString>& names);
    int32_t dragEnter(Root* root, _Vector2<float> p, Object* object);
    // A drag this process started through a drag session enters a root: the
    // identifier must be exactly "<pid>:<counter>" of a pending drag, else
    // the answer is 0.
    int32_t dragEnterNative(Root* root, _Vector2<float> p, const KString& identifier);
    // The session of a pending drag ended: its record goes.
    void nativeDragEnded(const KString& identifier);
    size_t pendingNativeDragCount() const;

    // --- keys (runtime/canvas/canvas_keys.cpp) ---
    // Offers a key to the root's focus item and its containers (filters
    // first), then to the program's unhandled-key handlers, then to key
    // navigation; true when something took it.
    bool keyEvent(Root* root, KeyEvent* event);
    // A software keyboard change for the root: offered to the key target and
    // then each of its containers until one takes it; true when one did.
    bool keyboardEvent(Root* root, const KeyboardEventRef& event);
    // The filter and item walk from item upwards.
    bool dispatchKey(Item* item, KeyEvent* event);
    void addKeyEventFilter(Item* item, KeyEventFilter* filter);
    void removeKeyEventFilter(Item* item, KeyEventFilter* filter);
    bool isDispatchingKey() const;
    uint64_t keyHandlingTime() const;
    // The item a key for the root goes to: its focus item (else its content)
    // followed through focus delegates; a delegate cycle stops at its first
    // repeat (logged once per cycle).
    static Item* keyTarget(Root* root);
    // The root showing the item's top-most container, or null.
    static Root* rootForItem(Item* item);

    // --- frame recording ---
    struct Frame {
        Frame();
        ~Frame();
        Frame(Frame&&) noexcept;
        Frame& operator=(Frame&&) noexcept;
        std::unique_ptr<CanvasPaintScript> script;
        std::unique_ptr<CanvasGLWorkList> work;
    };
    // Records the root into a new operation list and GL work list without
    // touching the GPU.
    Frame recordFrame(Root* root, const KRecti& viewport, bool newFrameId, CanvasPaintVisitor* visitor);
    void paintRoot(Root* root);
    void paintRootItems(Root* root);
    // Optimises the current render graph and paints it through the painter
    // (runtime/graph/graph_paint_pass.cpp); nothing without one.
    void paintTreeGraph(Root* root);
    // The frame number overlay (root flag 0x20): the frame id in a pixel
    // font of 6-unit cells at the root's top right.
    void paintFrameNumber(Root* root, const ItemPaintData& data);
    // The frame counter (starts at 1; each recording with a new id adds one).
    int32_t frameCounter() const;
    // Queues work for the GL side, from any thread: it runs after the next
    // recorded frame (it moves into that frame's GL work list).
    void postGL(std::function<void()> work) override;
    // Queues work that must run with the context current before the next
    // frame's operations execute (item code's programs are built there), from
    // any thread.
    void postPreFrameGL(std::function<void()> work) override;
    // Runs it (executeGL does, first); work posted meanwhile waits.
    void runPreFrameGLWork();

    // --- recording (painting code, while a frame is recorded) ---
    // The canvas's own painter and the frame it records into (null between
    // frames).
    CanvasPainter& painter() override;
    CanvasPaintScript* paintScript() const override;
    // Starts a frame for the root: a new operation list (the previous one is
    // destroyed), its unit quad and its root target over the viewport.
    CanvasPaintScript* beginFrame(Root* root, const KRecti& viewport);
    // Ends it: the vertex and index data move into the list, which the
    // caller now owns.
    std::unique_ptr<CanvasPaintScript> endFrame();
    // The frame's vertex and index data while recording.
    CanvasFrameData& vertexData() override;
    CanvasFrameData& indexData() override;
    GLBufferRef appendVertexBytes(const void* bytes, int32_t n) override;
    GLBufferWriteRef reserveVertexBytes(int32_t n) override;
    // 16-bit indices: n bytes, count indices.
    GLIndexRange appendIndices(const void* bytes, int32_t n, int32_t count) override;
    // One Draw of an anti-aliased mesh with per-vertex colours: the vertices'
    // remaining directions become offsets (applied here), the mesh goes into
    // the frame's data and vertexColorShader draws it. Opaque marks a mesh
    // that covers its pixels completely. Null for an empty mesh, or one of
    // more vertices than 16-bit indices reach (logged).
    PaintOp* addMeshOp(const CanvasPainter& painter, const ShapeMesh& mesh, bool opaque = false) override;

    // The capture layers of the frame (canvas_capture.cpp).
    CanvasPaintLayer* captureLayer(const void* key, const CaptureSource& source) override;
    void rearmCapture(const void* key) override;
    void requestCapture(
        const void* key, const CaptureSource& source, const KString& name, CaptureCallback callback) override;

    // --- GL (canvas_gl_setup.cpp, canvas_execution.cpp) ---
    // Probes the driver of the current context, builds the programs and the
    // loader's shared context. False, with a message, without a
    // compatibility context or when a context cannot be made.
    bool setupGL(GLContext* context);
    // The context of the last GL set-up, which views' own contexts on other
    // threads share objects with; null before any. Any thread.
    static GLContext* sharedGLContext();
    // Capability bits of a driver from its strings: 0x1 the renderer starts
    // with "Intel HD Graphics 3000", 0x2 packed depth and stencil, 0x4
    // GL_OES_depth24, 0x8 GL_EXT_discard_framebuffer, 0x200 always.
    static uint32_t glCapabilitiesFor(const char* extensions, const char* renderer);
    uint32_t glCapabilities() const override;
    CanvasPrograms& programs() override;
    // Draws a recorded frame into the bound framebuffer (context null: the
    // caller made one current and set the viewport).
    void executeGL(GLContext* context, CanvasPaintScript* script);
    // The three passes over a range of operations of the current target.
    void executeOps(CanvasPaintScript* script, CanvasGL* gl, int32_t first, int32_t count);
    // Applies a Scissor operation; null switches the scissor test off.
    void applyScissor(CanvasPaintScript* script, CanvasGL* gl, const PaintOp* op);
    // Runs a frame's posted closures after it was executed, then empties
    // its list.
    void runPostFrameGLWork(GLContext* context, CanvasGLWorkList* work);
    // Executes a recorded frame and its GL work, then drops both; the
    // frame's video textures go after it.
    void executeFrame(GLContext* context, Frame& frame);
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
    // The visitor of the frame being recorded, replaced by another (null:
    // none) until it is put back; the old one is answered.
    CanvasPaintVisitor* exchangePaintVisitor(CanvasPaintVisitor* visitor);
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
        const uint32_t* pixels, int width, int height, uint64_t serial = 0, bool texelPerPixel = false) override;
    // Decodes an encoded image (PNG or JPEG) into a new 2D texture (linear,
    // clamped; row 0 the image's top row) and gives its size. 0, with one
    // log line, for data that does not decode or exceeds the driver's limit.
    uint32_t uploadImageTexture(const void* bytes, size_t byteCount, int* outWidth, int* outHeight) override;
    void flushVideoTextures();
    // A 1 x 1 texture of one transparent texel, made by the GL set-up: what
    // a sampler reads in place of a layer that is missing (GL's texture 0
    // reads opaque black).
    uint32_t transparentTexture() const override;
    // The glyph atlas's cache (the process's TextGlyphCache, which the core's
    // text lines resolve faces through) and the write of a frame's glyph
    // batch (held by its GL work list) into its page textures, before the
    // frame draws.
    TextGlyphCache& glyphCache() override;
    void uploadFrameGlyphs(GLContext* context, CanvasGLWorkList* work);
    // The vector painter's state of this canvas, made on first use
    // (nvg_painter.cpp).
    NVGPainterContext* vectorContext() override;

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
    std::unique_ptr<CanvasPrivate> d;
    // The GL side's state, made on first use (canvas_gl_setup.cpp).
    CanvasGLPrivate& glState() const;
    mutable std::unique_ptr<CanvasGLPrivate, void (*)(CanvasGLPrivate*)> m_gl{nullptr, nullptr};
    friend class CanvasFrameLoop;
    std::unique_ptr<CanvasFrameLoop> m_loop;
    // Steps of the input entry points.
    void handleTouches(Root* root, TouchEventType type, const std::vector<TouchData>& touches, TouchEventSource source);
    void dispatchTouches(Root* root, const std::vector<GestureRecognizerRef>& list, TouchEvent& event);
    bool magnifyAt(Root* root, _Vector2<float> point, float scale);
    // The first enabled mouse area with a "contextMenu" handler under the
    // point (children before their item, top-most layer first), or null.
    MouseArea* contextMenuTarget(Root* root, _Vector2<float> point);
    // The input side's state, made on first use (canvas_input.cpp).
    CanvasInputPrivate& inputState() const;
    mutable std::unique_ptr<CanvasInputPrivate, void (*)(CanvasInputPrivate*)> m_input{nullptr, nullptr};
};

// What a canvas root tells those who watch it. contentChanged answers a value
// that the root hands to the focusChanged that may follow it.
class RootChangeNotifier {
public:
    virtual ~RootChangeNotifier() = default;
    virtual int contentChanged(Canvas::Root* root) = 0;
    virtual void contentSizeChanged(Canvas::Root* root) = 0;
    virtual void sizeChanged(Canvas::Root* root, _Vector2<float> size) = 0;
    virtual void focusChanged(Canvas::Root* root, int contentToken) = 0;
    virtual void scaleChanged(Canvas::Root*) { }
    // The status-bar style or the home-indicator setting changed.
    virtual void navigationChanged(Canvas::Root*) { }
    // Dirty bit 0x1 went from clear to set.
    virtual void paintRequested(Canvas::Root*) { }
};
