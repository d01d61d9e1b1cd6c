#pragma once

// A rendering root of the canvas. Declared here, below the item kinds, so
// that items, input, the render graph, views and controls can name the root
// they are shown in without the canvas; its members are defined with the
// canvas (runtime/canvas/), which keeps the list of roots and knows the
// root's container view and input.

#include "core/color/color.h"
#include "core/geometry/matrix4.h"
#include "core/geometry/vector2.h"
#include "runtime/items/item_root.h"
#include "runtime/paint/frame_time_graph.h"
#include "vm/interpreter/task.h"
#include "vm/object/gc.h"

#include <cstdint>
#include <memory>
#include <vector>

class Context;
class CustomProgram;
class DragSession;
class Item;
class RootChangeNotifier;
class StackView;
struct CanvasRootInput;
namespace Ruda::VM {
struct JSContext;
}

// One rendering root (a window, a screen or a preview surface): the item
// tree it shows, its size and window focus, and who watches its content.
// Unless made without one, a root hosts its top item in a container (a
// StackView) that is its content item. The root operations that concern
// the content item are in runtime/canvas/canvas_root.cpp.
class CanvasRoot : public ItemRoot {
public:
    // How the root and its content item size each other.
    enum SizeMode {
        SizeIndependent = 0, // a root without container leaves its item's size alone
        SizeSetsContent = 1, // the root sizes its item (the default)
        SizeFollowsContent = 2, // the root takes its item's size
    };

    // A new root goes to the front of the process's root list.
    explicit CanvasRoot(bool noContainer = false);
    virtual ~CanvasRoot();
    CanvasRoot(const CanvasRoot&) = delete;
    CanvasRoot& operator=(const CanvasRoot&) = delete;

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
    void takeContentFrom(CanvasRoot* other);
    // Called when the content item's width or height changed.
    void contentSizeChanged();
    // The root whose container, top item or overlay item is item, or
    // null. The last root found is tried first.
    static CanvasRoot* find(Item* item);
    // The root showing the item's top-most container, or null.
    static CanvasRoot* showing(Item* item);
    // The root of the canvas that shows the calling program or a program
    // it was made from, or null (also without a canvas).
    static CanvasRoot* forContext(const Ruda::VM::JSContext* caller);

    // --- navigation (set by the presentation stack view) ---
    // The status-bar style (View.StatusBar) and home-indicator setting
    // the root's pages ask for; a change tells the notifiers.
    int statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(int style);
    bool autoHideHomeIndicator() const { return m_autoHideHomeIndicator; }
    void setAutoHideHomeIndicator(bool on);
    // The root that "View.present" presents on wherever it is called
    // from (at most one; null when none is marked).
    static CanvasRoot* primary();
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
            Scope(CanvasRoot* root, int32_t kind, int32_t frameId);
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
    friend class CanvasGL;
    friend class CanvasInput;
    // The process's list of roots that find searches (canvas_root.cpp).
    static void registerRoot(CanvasRoot* root);
    static void unregisterRoot(CanvasRoot* root);
    // Makes the container and gives it the root's mark.
    void createContainer();
    // Puts the top item in place (into the container, or marked as the
    // root's content) and takes it out again.
    void hostItem(Item* item);
    void releaseItem(Item* item);
    // Where the window focus of the top item is switched: the container
    // when there is one, else the item.
    Item* focusRoot(Item* item) const;
    // Steps of setItem and takeContentFrom, in canvas_root.cpp.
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

// What a canvas root tells those who watch it. contentChanged answers a value
// that the root hands to the focusChanged that may follow it.
class RootChangeNotifier {
public:
    virtual ~RootChangeNotifier() = default;
    virtual int contentChanged(CanvasRoot* root) = 0;
    virtual void contentSizeChanged(CanvasRoot* root) = 0;
    virtual void sizeChanged(CanvasRoot* root, _Vector2<float> size) = 0;
    virtual void focusChanged(CanvasRoot* root, int contentToken) = 0;
    virtual void scaleChanged(CanvasRoot*) { }
    // The status-bar style or the home-indicator setting changed.
    virtual void navigationChanged(CanvasRoot*) { }
    // Dirty bit 0x1 went from clear to set.
    virtual void paintRequested(CanvasRoot*) { }
};
