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
#include <vector>

#include <xcb/xcb.h>

class VazAction;
class VazEditInterface;
class VazMenuBar;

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
    // Drag blockers of the latest frame, and those of the frame being painted.
    std::vector<KRect> dragBlockerRects;
    std::vector<KRect> collectedDragBlockers;
    bool collectingDragBlockers = false;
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
    // Popovers (style 0x20): the window it hangs from, the animation asked
    // for (0, 1, 2; X11 animates nothing), whether it holds the pointer grab
    // that tells presses outside it (transient popovers) and takes the
    // keyboard when it maps (all but 0x80).
    VazWindow* anchor = nullptr;
    int popoverAnimation = 0;
    bool pointerGrabbed = false;
    bool focusOnMap = false;
    // Popovers of style 0x60 anchored here: a press in this window closes them.
    std::vector<VazWindow*> childPopups;
    bool autoGeometryPending = false;
    KString autosaveName;
    KString autosaveText;
    uint64_t autosaveTimer = 0;
    // Minimum and maximum content sizes in points ((0, 0): none).
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    ScrollTranslator scroll;
    // Smooth scrolls (XI2 valuators) have no end of their own: it comes a
    // moment after the last change, at the last position.
    uint64_t scrollEndTimer = 0;
    int lastScrollX = 0, lastScrollY = 0;
    double lastScrollTime = 0;
    // The scale of the pinch under way at its last update (1 at its start).
    double pinchScale = 1;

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
    // Full screen (window flag 0x8, _NET_WM_STATE_FULLSCREEN): in it, and
    // between asking to leave and the window manager's answer.
    bool fullScreen = false;
    bool leavingFullScreen = false;
    // A resize through the window manager runs (liveResize was told true).
    bool liveResizing = false;
    // Levels: the window floats above others (_NET_WM_STATE_ABOVE; flags
    // 0x40 and 0x100, and 0x80 while we are active); what was last asked of
    // the window manager; a press in the window buttons is being delivered.
    // The monitor the window is on (-1: none; -2: not looked at yet).
    int screenIndex = -2;
    bool floating = false;
    bool aboveAsked = false;
    bool clickingButtons = false;
    std::set<uint32_t> keysDown;

    struct PendingMove {
        bool dragging = false;
        bool hovering = false;
        float x = 0, y = 0;
        double time = 0;
    };
    std::unique_ptr<PendingMove> pendingMove;

    // Drops from other programs (XDND version 5, target only). Bit 1 of the
    // accepted types takes file names, bit 2 PNG and TIFF images; the
    // private type "<application id>.drag" is always taken.
    int acceptedDropTypes = 0;
    struct XdndDrop {
        uint32_t source = 0;
        uint32_t type = 0; // the type whose data was asked for
        int kind = 0; // 1 files, 2 image, 3 private
        bool dataArrived = false;
        bool refused = false;
        bool entered = false; // the canvas heard the enter
        bool havePosition = false;
        _Vector2<float> position;
        int operation = 0; // the canvas's last answer
        uint64_t timer = 0;
        std::vector<KString> files;
        std::string bytes;
    };
    std::unique_ptr<XdndDrop> xdnd;
    void handleXdnd(xcb_client_message_event_t* message);
    void xdndDataArrived(xcb_selection_notify_event_t* event);
    // Refuses the drag under way (logged once per reason).
    void xdndRefuse(const char* why);
    // The canvas hears the drag enter with the data and the last position.
    void xdndEnterCanvas();
    void xdndSendStatus();
    void xdndSendFinished(bool taken);
    void xdndEnd();

    static VazWindowPrivate* fromNative(uint32_t xWindow);
    // While a menu is open: sees every pointer and key event first; true
    // when it took the event.
    static bool (*menuInputHook)(xcb_generic_event_t* event);
    // Routes an event of the display to the window it names.
    static void dispatchEvent(xcb_generic_event_t* event);
    // The pointer's XInput 2 events (vaz_window_xinput.cpp).
    static void dispatchXInput(xcb_generic_event_t* event);
    // A smooth scroll of the valuators, in notches (positive: down, right),
    // at a position in the window's pixels.
    void smoothScroll(double notchesX, double notchesY, uint32_t time, int ex, int ey);
    void endSmoothScroll();
    void deliverScroll(const ScrollRecord& record, int ex, int ey);
    // A touchpad pinch: phase 0 begins, 1 updates, 2 ends; the scale since its start.
    void pinch(int phase, double scaleNow, int ex, int ey);
    void magnify(float magnification, int ex, int ey);

    // The X window with its EGL surface, when the display can be used.
    bool createNative();
    // The X window and its surface, on the window's context.
    bool createWindowAndSurface();
    // Window flag 0x200: a new X window (undecorated) in the old one's place,
    // mapped and focused as that was, the old one destroyed.
    void rebuildNativeWindow();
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
    void applyWindowFlags(bool force = false);
    // screenChanged when the window's monitor is another than before.
    void checkScreen();
    // The window's level from its flags (0x40, 0x100: floating).
    void applyLevel();
    // Floating or not through the window manager's _NET_WM_STATE_ABOVE.
    void setFloating(bool on);
    // Windows of flag 0x80 float while one of ours is active; otherwise they
    // sit at the normal level, above the last of our other shown windows.
    static void restackFloatingWindows(VazWindowPrivate* restacking = nullptr);
    // Content rectangle in points (origin bottom left).
    KRecti contentGeometry() const;
    void setContentGeometry(const KRecti& rect);
    void syncRootSize();
    // Popovers and frameless children with a top item: the window takes the
    // root's size (the item's), instead of the root the window's.
    bool windowFollowsRoot() const;
    // The window brought to its root's size (popovers and frameless children).
    void syncToRootSize();
    // Posts one syncToRootSize to the own loop, unless one waits.
    void invalidateAutoGeometry();
    void applyAutoGeometry();
    // Transient popovers: presses outside them close them.
    bool isTransientPopover() const;
    void grabPointerForPopover();
    // Closes the shown transient popovers other than the one whose X window
    // took the press (a press anywhere else closes them).
    static void closeTransientPopovers(uint32_t pressedWindow);
    void closeChildPopups();
    // The popover's close: the grab and the keyboard given back, the close bookkeeping.
    void closePopover();
    // Unmaps a popover: its grab, its place among the child popups and the
    // keyboard given back.
    void unmapPopover();
    void paintNow();
    void redisplay();

    // Autosave.
    void captureAutosaveGeometry();
    void flushAutosaveGeometry();

    // Events.
    void handleEvent(xcb_generic_event_t* event);
    void handleButton(xcb_button_press_event_t* event, bool press);
    void handleKey(xcb_key_press_event_t* event, bool press);
    // Pointer motion and crossings at content pixels (ex, ey): this window's
    // own, or a 0x80 popover's handed on to its anchor.
    void pointerMotion(int ex, int ey, uint16_t state, uint32_t time);
    void pointerCrossing(bool enter, int ex, int ey, uint16_t state);
    // The popover's anchor when hover goes there (style 0x80), else null.
    VazWindowPrivate* hoverTarget() const;
    // The title-strip layout: the buttons' rectangle (0, 0, 68, 22 under style 0x8).
    void layoutTitleBar();
    // After a left press at a point in points from the top left: the window
    // manager's move (or, in the 3-point margins of a resizable window, its
    // resize) for style 0x8, unless Control is held or the point is in the buttons.
    // Answers the _NET_WM_MOVERESIZE direction, -1 for none.
    int windowDragDirection(float x, float y, uint32_t modifiers) const;
    void beginWindowDrag(int direction, int16_t rootX, int16_t rootY);
    void endLiveResize();
    // _NET_WM_STATE: asks the window manager to remove (0), add (1) or
    // toggle (2) one or two states; the answer comes as a property change.
    void sendWindowState(int action, const char* first, const char* second = nullptr);
    // Reads _NET_WM_STATE: entering or leaving full screen tells the window.
    void readWindowState();
    // Xft.dpi changed: every window whose scale differs hears backingChanged.
    static void backingMayHaveChanged();
    void queueMouseMove(bool dragging, float x, float y, double time);
    void flushPendingMouseMove();
    // While hovering: the hover moves to where the pointer is now (popup
    // menus, after they close).
    void refreshHover();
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
    // A key event through the shortcut dispatch (presses), the key filters,
    // the window's keyEvent and the canvas.
    void deliverKey(const KeyEvent& event);

    // The menu bar strip (setShowsMainMenu), its height in pixels (0 without),
    // and a content pixel row as a fraction of the root's height (the root
    // starts below the strip).
    std::unique_ptr<VazMenuBar> menuBar;
    int menuBarPixels() const;
    float rootY(int y) const;

    // The window's shortcut list (null slots are dropped as walks meet them).
    // Each slot keeps its action's match word (the key folded to lower case,
    // the modifier bits above it; 0 for no key), so the dispatch compares
    // without visiting the actions.
    struct ShortcutSlot {
        VazAction* action = nullptr;
        uint32_t match = 0;
    };
    static uint32_t matchWord(uint16_t character, uint32_t modifiers);
    static uint32_t matchWord(const VazAction* action);
    // The action's shortcut changed: its slots in these lists follow.
    static void refreshSlots(VazAction* action);
    std::vector<ShortcutSlot> actions;
    VazEditInterface* editInterface = nullptr;
    static std::vector<ShortcutSlot>& globalActions();
    static std::vector<VazAction*>& systemShortcutActions();
    // The shortcut dispatch of a key press: the window's actions, then the
    // global ones; true when an action was triggered.
    bool triggerShortcut(const KeyEvent& event);
    // The dispatch over the window's actions (null: none) and the global ones.
    static bool triggerShortcutIn(VazWindowPrivate* window, const KeyEvent& event);

    // RootChangeNotifier
    // A new root item or scale: the style information follows.
    int contentChanged(Canvas::Root*) override;
    void scaleChanged(Canvas::Root*) override;
    void contentSizeChanged(Canvas::Root*) override { }
    void sizeChanged(Canvas::Root*, _Vector2<float>) override;
    void focusChanged(Canvas::Root*, int) override { }
    void paintRequested(Canvas::Root*) override;
};
