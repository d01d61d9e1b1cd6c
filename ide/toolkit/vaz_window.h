#pragma once

// The window class of the environment: one native window (or panel, sheet,
// popover) whose content shows one canvas root. Subclasses react through the
// virtual operations, which the private part calls for every native
// notification and input event before the canvas sees it.

#include "core/color/color.h"
#include "core/eventloop/delegate.h"
#include "core/eventloop/parent_child.h"
#include "core/geometry/rect.h"
#include "core/string/kstring.h"
#include "runtime/canvas/canvas.h"

#include <memory>
#include <vector>

class VazAction;
class VazEditInterface;
class VazShortcut;
class VazWindowPrivate;
struct KeyEvent;
struct WheelEvent;

class VazWindow : public ParentChild, public DelegateReceiver {
public:
    // Style flags, fixed for the window's life.
    enum Style : int {
        CustomTitleBar = 0x8,
        RecordsDragBlockers = 0x10,
        Popover = 0x20,
        PopoverJoinsAnchor = 0x40,
        PopoverHoverToAnchor = 0x80,
        FramelessChild = 0x100,
        EscapeCloses = 0x200,
        ButtonsInTitleBar = 0x400,
        DragAnywhere = 0x1000,
        PresentationContainer = 0x2000,
        NoContextClicks = 0x8000,
        AllMouseMoves = 0x20000,
        OwnColorSpace = 0x40000,
        Panel = 0x80000,
        // The background follows the theme's "Background" (0x100000) or
        // "HeaderBackground" (0x200000) colour through every change.
        ThemedBackground = 0x100000,
        ThemedHeaderBackground = 0x200000,
    };
    // Window flags, changeable.
    enum WindowFlag : int {
        Closable = 0x1,
        Miniaturizable = 0x2,
        Resizable = 0x4,
        FullScreenAllowed = 0x8,
        Floating = 0x40,
        // Floats while one of our windows is active, else sits at the normal
        // level above our last normal window; lowered while its window buttons
        // are clicked.
        FloatsWhileActive = 0x80,
        AboveMenus = 0x100,
        Frameless = 0x200,
    };

    struct TouchPoint {
        float x = 0;
        float y = 0;
        int id = 1;
        double timestamp = 0;
    };

    explicit VazWindow(int styleFlags, ParentChild* parent = nullptr);
    VazWindow(int styleFlags, VazWindow* ownerWindow);
    ~VazWindow() override;

    delegate<void()> windowClosed;
    delegate<void()> keyChanged;

    Canvas::Root* root() const;
    static VazWindow* fromRoot(const Canvas::Root* root);
    static VazWindow* fromItem(Item* item);
    static VazWindow* activeWindow();
    static VazWindow* keyWindow();

    // --- showing ---
    void show();
    // Shows the window next to its owner: its top edge 4 points below the
    // rectangle's lower edge, left-aligned with it (rectangle in the owner's
    // root, top-left origin). A window of style 0x308 becomes the owner's
    // open child: the owner's keys go to it, and a press in the owner, its
    // Escape or the next such child closes it.
    void showBelowRect(const KRect& rect);
    // Shows the window as a modal sheet of a shown parent: centred on it,
    // its top 28.5 points below the parent's top; the parent's pointer and
    // key input is dropped until the sheet closes.
    void showAsSheet(VazWindow* parent);
    bool isSheet() const;
    // Popover windows (style 0x20) only: shows the window centred below the
    // rectangle (in the anchor's root, top-left origin), above it when the
    // screen has no room below, kept on the anchor's screen. A transient
    // popover (neither 0x40 nor 0x80) closes at a press anywhere outside it;
    // 0x40 joins the anchor's child popups, which a press in the anchor
    // closes; 0x80 hands its hover to the anchor. Animation 0, 1 or 2 is
    // stored (X11 popovers appear at once).
    void showAsPopover(VazWindow* anchor, const KRect& rect, int animation);
    VazWindow* anchorWindow() const;
    void hide();
    void close();
    void raise();
    void makeKey();
    bool isVisible() const;
    void repaint();
    void update();
    bool isKey() const;
    // Full screen through the window manager (_NET_WM_STATE_FULLSCREEN),
    // only with window flag 0x8; fullScreenChanged follows its answer.
    void toggleFullScreen();
    void setFullScreen(bool on);
    bool isFullScreen() const;
    bool isLeavingFullScreen() const;
    // Iconifies the window; zoom toggles it maximised.
    void minimize();
    void zoom();

    // --- geometry: points, origin at the bottom left of the screen ---
    KRecti geometry() const;
    int width() const { return geometry().width(); }
    int height() const { return geometry().height(); }
    KRecti availableGeometry() const;
    void setGeometry(const KRecti& rect);
    void move(int x, int y);
    void setSize(int width, int height);
    void resize(int width, int height);
    void setMinimumSize(int width, int height);
    void setMaximumSize(int width, int height);
    void setFixedSize(int width, int height);
    void center();
    void setRootSize(float width, float height);
    void setRootFollowsWindow(bool follows);
    bool rootFollowsWindow() const;
    void setAutosaveName(const KString& name, int defaultWidth, int defaultHeight, int centre);
    KString autosaveName() const;
    KString geometryText() const;
    void restoreGeometry(const KString& text);
    // The autosave delay in milliseconds (3000; tests shorten it).
    static void setAutosaveDelayMs(unsigned ms);

    // --- title and appearance ---
    void setTitle(const KString& title);
    KString title() const;
    void setName(const KString& name);
    KString name() const;
    void setBackgroundColor(Color color);
    Color backgroundColor() const;
    int styleFlags() const;
    void setWindowFlags(int flags);
    int windowFlags() const;
    void setWindowFlag(int bits, bool on);
    // The custom title strip (style 0x8), in points: its height (22 at
    // start), the window buttons' offset, and the buttons' rectangle from the
    // top left (0, 0, 68, 22 under style 0x8, else empty).
    void setTitleBarHeight(int height);
    int titleBarHeight() const;
    void setTitleBarButtonOffset(int offset);
    int titleBarButtonOffset() const;
    KRect buttonsRect() const;
    void setCursor(int id);
    int cursor() const;
    // What drops from other programs the window takes: bit 1 file names,
    // bit 2 PNG and TIFF images; the private type "<application id>.drag"
    // always (0 at start).
    void setAcceptedDropTypes(int types);
    int acceptedDropTypes() const;
    // The object (an item in practice, which is hidden) whose script
    // property "active" is written true as the window becomes key and false
    // as it resigns; null is ignored.
    void setMenuControl(Object* control);
    int touchMode() const;
    // Pixels per point of the screen the window is on.
    float backingScale() const;
    // The native window id (0 without one).
    uint32_t nativeWindow() const;
    VazWindow* ownerWindow() const;

    // The main menu as a 24-point strip above the root (X11 has no global
    // menu bar): the application menu "Kivo", then the main menu's. The
    // root starts below it; the geometry keeps the whole content.
    void setShowsMainMenu(bool shows);
    bool showsMainMenu() const;

    // --- actions and keys ---
    // A key filter sees key events before the window and the canvas; true
    // consumes the event.
    class KeyEventFilter {
    public:
        virtual bool filter(VazWindow* window, const KeyEvent& event);
    };
    // Appends to the window's shortcut list (and the window to the action's).
    void addAction(VazAction* action);
    // A new action owned by the window, added as addAction does.
    VazAction* newAction(const KString& title, const VazShortcut& shortcut);
    // The shortcut list every window consults after its own.
    static void addGlobalAction(VazAction* action);
    // Marks the action a system-wide shortcut (once) and re-registers them.
    static void addSystemShortcut(VazAction* action);
    static void setSystemShortcutsEnabled(bool enabled);
    static bool systemShortcutsEnabled();
    // The key monitor sees every key press of our windows first (before the
    // menu bar, shortcut dispatch and the filters; modifier keys excepted):
    // the press's modifier bits (Shift, Command, Option, Control) and key
    // code. True swallows the press. One at a time; null removes it.
    using KeyMonitor = bool (*)(VazWindow* window, uint32_t modifiers, uint32_t keyCode);
    static void setKeyMonitor(KeyMonitor monitor);
    static KeyMonitor keyMonitor();
    static void addKeyEventFilter(KeyEventFilter* filter);
    static void removeKeyEventFilter(KeyEventFilter* filter);
    // Offers the event to the filters in order; true at the first that takes it.
    static bool filterKeyEvent(VazWindow* window, const KeyEvent& event);
    // The window's own edit interface (not owned; none at start).
    VazEditInterface* editInterface() const;
    void setEditInterface(VazEditInterface* editInterface);

    // Drag blockers (style 0x10): the areas, in root points, where a press
    // does not drag the window; those of the blockers painted in the latest
    // frame. A blocker hands its area in while it is painted.
    void addDragBlockerRect(const KRect& rect);
    const std::vector<KRect>& dragBlockerRects() const;

    // Presses and releases a key at the window's root (no filters, no keyEvent).
    void sendKey(int keyCode, int modifiers, const KString& text);

    // The process's temporary folder "<runtime folder>/<pid>/" (0700, under
    // VazApplication::runtimeDirectory), made on the first call and removed
    // with its contents at exit; empty (logged once) when it cannot be made
    // safely.
    static KString tempDirectory();

    // Canvas cursor values 3 to 19 to the window's cursor ids; 0 otherwise.
    static int cursorFromCanvas(int value);
    // Whether the image cursors (ids 10 to 17) take the screen's pixels per
    // point (true at start) or one pixel per point; a change makes them again.
    static bool highResolutionCursors();
    static void setHighResolutionCursors(bool on);

    // Makes the window's GL context current on its surface while it lives.
    class ContextLock {
    public:
        explicit ContextLock(VazWindow* window);
        ~ContextLock();
        ContextLock(const ContextLock&) = delete;
        ContextLock& operator=(const ContextLock&) = delete;
        bool locked() const { return m_locked; }

    private:
        bool m_locked = false;
    };
    bool lockContext();
    void unlockContext();

    // --- virtual operations ---
    virtual void paint();
    virtual void frameTick(double time);
    virtual bool needsContinuousPaint();
    virtual void shown();
    virtual void hidden();
    virtual void closed();
    virtual void resized();
    virtual void becameKey();
    virtual void resignedKey();
    virtual void screenChanged();
    virtual void backingChanged();
    // Full screen was entered or left.
    virtual void fullScreenChanged();
    // A resize through the window manager's edges begins (true) or ends.
    virtual void liveResize(bool on);
    virtual void geometrySaved(const KString& text);
    // On the parent: a sheet (its title) is about to show, a sheet ended.
    virtual void sheetWillBegin(const KString& title);
    virtual void sheetEnded();
    virtual void cancelInput();
    virtual void keyEvent(const KeyEvent& event);
    virtual void wheelEvent(const WheelEvent& event, float x, float y);
    virtual void mouseEvent(int kind, float x, float y, float value);
    virtual void touchEvent(int phase, const TouchPoint* points, int count);

    VazWindowPrivate* privatePart() const { return d; }

private:
    void detachActions();
    void applyTheme();
    void applyThemeColors();
    VazWindowPrivate* d;
};
