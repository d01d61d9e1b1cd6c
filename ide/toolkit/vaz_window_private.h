#pragma once

// The private part of a window: the platform-independent half (root, own
// loop, autosave) and the native half over X11 (the X window, its EGL
// surface and GL context, the input routing to the canvas).

#include "core/eventloop/event_loop.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "core/gl/platform/gl_context.h"
#include "core/string/kstring.h"
#include "ide/toolkit/vaz_window.h"
#include "runtime/canvas/canvas.h"
#include "runtime/input/platform/scroll_record.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/gc.h"

#include <cstdint>
#include <memory>
#include <set>

#include <xcb/xcb.h>

class VazWindowPrivate : public RootChangeNotifier {
public:
    VazWindowPrivate(int styleFlags, VazWindow* window, VazWindow* owner);
    ~VazWindowPrivate() override;

    // The cell that closures and completions hold: nulled when the window goes.
    using WeakHandle = std::shared_ptr<VazWindow*>;
    WeakHandle weakHandle;

    VazWindow* window;
    Canvas::Root root;
    std::unique_ptr<EventLoop> ownLoop;
    int styleFlags;
    int windowFlags = 7;
    VazWindow* owner = nullptr;
    KString title;
    KString name;
    Color background = Color(0xFFFFFFu);
    bool shown = false;
    bool key = false;
    bool main = false;
    bool firstResponder = true;
    bool hovering = false;
    bool mouseInside = false;
    bool rootFollows = true;
    int touchMode = 1;
    int cursor = 0;
    // The script object whose "active" follows the key state (setMenuControl).
    GC::Root<Object> menuControl;
    Kivo::I::CallSiteCache menuControlActive;
    // The custom title strip (style 0x8): its height and the offset of the
    // window buttons, in points; the buttons' rectangle from the top left.
    int titleBarHeight = 22;
    int titleBarButtonOffset = 0;
    KRect buttonsRect;
    // The shape the X window shows now (-1: none set yet).
    int shownCursor = -1;
    // Sheets: the parent of this sheet, while it is one; this window's sheet.
    VazWindow* sheetParent = nullptr;
    bool sheetMode = false;
    VazWindow* sheet = nullptr;
    // A popup window that closes when this one resigns key.
    VazWindow* openChildWindow = nullptr;
    KString autosaveName;
    KString autosaveText;
    uint64_t autosaveTimer = 0;
    // Minimum and maximum content sizes in points ((0, 0): none).
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    ScrollTranslator scroll;

    // --- native side ---
    uint32_t xWindow = 0;
    void* eglSurface = nullptr;
    GLContext context;
    // The content size in pixels as the server last reported it.
    int pixelWidth = 400, pixelHeight = 400;
    // The position last asked for, in root pixels (the size hints carry it).
    int pixelX = 0, pixelY = 0;
    int serverWidth = 400, serverHeight = 400;
    float scale = 1;
    bool mapped = false;
    bool reparented = false;
    bool swapIntervalSet = false;
    bool pressedPrimary = false;
    std::set<uint32_t> keysDown;

    struct PendingMove {
        bool dragging = false;
        bool hovering = false;
        float x = 0, y = 0;
        double time = 0;
    };
    std::unique_ptr<PendingMove> pendingMove;

    static VazWindowPrivate* fromNative(uint32_t xWindow);
    // Routes an event of the display to the window it names.
    static void dispatchEvent(xcb_generic_event_t* event);

    // The X window with its EGL surface, when the display can be used.
    bool createNative();
    void destroyNative();
    void present();
    void unmap();
    void raise();
    void focus();
    KRecti availableGeometry() const;
    static unsigned autosaveDelayMs();
    void windowWillClose();
    // Transient for the parent, modal, a dialog to the window manager.
    void applySheetHints();
    // The sheet's completion: clears shown, the parent and sheet mode, then
    // closed and hidden on the sheet, sheetEnded on the parent.
    void endSheet();
    void applySizeHints();
    void applyTitle();
    void applyWindowFlags();
    // Content rectangle in points (origin bottom left).
    KRecti contentGeometry() const;
    void setContentGeometry(const KRecti& rect);
    void syncRootSize();
    void paintNow();
    void redisplay();

    // Autosave.
    void captureAutosaveGeometry();
    void flushAutosaveGeometry();

    // Events.
    void handleEvent(xcb_generic_event_t* event);
    void handleButton(xcb_button_press_event_t* event, bool press);
    void handleKey(xcb_key_press_event_t* event, bool press);
    // The title-strip layout: the buttons' rectangle (0, 0, 68, 22 under style 0x8).
    void layoutTitleBar();
    // After a left press at a point in points from the top left: the window
    // manager's move (or, in the 3-point margins of a resizable window, its
    // resize) for style 0x8, unless Control is held or the point is in the buttons.
    // Answers the _NET_WM_MOVERESIZE direction, -1 for none.
    int windowDragDirection(float x, float y, uint32_t modifiers) const;
    void beginWindowDrag(int direction, int16_t rootX, int16_t rootY);
    void queueMouseMove(bool dragging, float x, float y, double time);
    void flushPendingMouseMove();
    void beginHover(float x, float y);
    void endHover();
    // The window's cursor id, shown at once.
    void setCursorShape(int shape);
    // 10 while the pointer is hidden, the arrow under an open child window,
    // else the window's cursor id.
    int wantedCursor() const;
    // Shows the wanted shape on the X window when it changed.
    void updateCursor();
    // updateCursor for every window.
    static void refreshCursors();
    void updateRootFocus();
    void setKey(bool key);
    void deliverKey(const KeyEvent& event);

    // RootChangeNotifier
    int contentChanged(Canvas::Root*) override { return 0; }
    void contentSizeChanged(Canvas::Root*) override { }
    void sizeChanged(Canvas::Root*, _Vector2<float>) override { }
    void focusChanged(Canvas::Root*, int) override { }
    void paintRequested(Canvas::Root*) override;
};
