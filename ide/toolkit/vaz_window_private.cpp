/*
 * Gives a window its native X11 side: the X window with its EGL surface, the hints for the window
 * manager, painting, and the way of X events into the canvas. Events enter at dispatchEvent, which
 * deals with display-wide ones and finds the target through a map from X window id to window;
 * handleEvent then turns them into geometry, hover, touch, scroll and key calls. Frames are kept
 * in device pixels counted from the top of the screen, while content rectangles are in points
 * counted from the bottom. Handlers may destroy the window they are called on, which a shared weak
 * handle reveals.
 */
#include "ide/toolkit/vaz_window_private.h"

#include "core/log/kdebug.h"
#include "core/settings/ksettings.h"
#include "ide/toolkit/kivo_style_info.h"
#include "ide/toolkit/platform/x11_cursors.h"
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/platform/x11_keyboard.h"
#include "ide/toolkit/platform/x11_pointer.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_menu_bar.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/input.h"
#include "runtime/input/key_event.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// An id is entered when its X window is made and taken out just before that window is destroyed or
// replaced. Events still queued for an old id then find no target and are dropped.
std::unordered_map<uint32_t, VazWindowPrivate*>& nativeWindows()
{
    static std::unordered_map<uint32_t, VazWindowPrivate*> map;
    return map;
}

VazWindowCoordinator* coordinator()
{
    return VazWindowCoordinator::instance();
}

Platform::X11Display* display()
{
    return coordinator()->display();
}

// Motif window-manager hints: which functions and decorations the frame offers.
struct MotifHints {
    // The five fields go out as the five 32-bit words of the property, so their order and width
    // must not change.
    uint32_t flags = 3; // functions and decorations given
    uint32_t functions = 0;
    uint32_t decorations = 0;
    int32_t inputMode = 0;
    uint32_t status = 0;
};

// ICCCM WM_SIZE_HINTS as 18 words.
struct SizeHints {
    uint32_t flags = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    int32_t widthInc = 0, heightInc = 0;
    int32_t minAspectNum = 0, minAspectDen = 0, maxAspectNum = 0, maxAspectDen = 0;
    int32_t baseWidth = 0, baseHeight = 0;
    uint32_t gravity = 0;
};
static_assert(sizeof(SizeHints) == 18 * 4, "WM_SIZE_HINTS is 18 words");

// Bits for SizeHints::flags. The window manager looks at a group of fields only when its bit is
// set, so a limit without its bit has no effect.
constexpr uint32_t USPosition = 1, USSize = 2, PMinSize = 16, PMaxSize = 32, PWinGravity = 512;
constexpr uint32_t StaticGravity = 10;

// X event times count milliseconds: 1500 becomes 1.5.
double eventSeconds(uint32_t time)
{
    return double(time) / 1000.0;
}

} // namespace

// The window joins the coordinator's list before its native side exists, and it stays there
// without one when no display can be used. Code that walks the list therefore has to accept a
// window whose xWindow is 0.
VazWindowPrivate::VazWindowPrivate(int style, VazWindow* owningWindow, VazWindow* ownerWindow)
    : weakHandle(std::make_shared<VazWindow*>(owningWindow)), window(owningWindow), root(false),
      ownLoop(std::make_unique<EventLoop>(EventLoop::Attached)), styleFlags(style), owner(ownerWindow)
{
    root.addNotifier(this);
    if (style & VazWindow::Popover)
        background = Color(0xFF000000u);
    // Popovers and frameless children take their size from their top item.
    if (style & (VazWindow::Popover | VazWindow::FramelessChild))
        root.setSizeMode(Canvas::Root::SizeFollowsContent);
    // The background shows where the root's items draw nothing.
    root.setBackgroundColor(background);
    if (style & VazWindow::FramelessChild)
        windowFlags = 0;
    // Quitting hides every shown window, which writes its geometry.
    EventLoop::aboutToQuit.connect(window, &VazWindow::hide);
    coordinator()->addWindow(window);
    if (coordinator()->ensureNative())
        createNative();
}

// Cuts the links to other windows first, then drops the content, then the native side. A link is
// cleared only where the other end still points back here, since a parent may have taken another
// sheet or child meanwhile.
VazWindowPrivate::~VazWindowPrivate()
{
    if (shown) {
        // Done while the window is still whole, because the flush writes the settings, calls the
        // window and stops a timer of ownLoop.
        flushAutosaveGeometry();
        shown = false;
    }
    coordinator()->removeWindow(window);
    if (sheetParent && sheetParent->privatePart()->sheet == window)
        sheetParent->privatePart()->sheet = nullptr;
    if (sheet && sheet->privatePart()->sheetParent == window)
        sheet->privatePart()->sheetParent = nullptr;
    if (owner && owner->privatePart()->openChildWindow == window)
        owner->privatePart()->openChildWindow = nullptr;
    if (openChildWindow && openChildWindow->privatePart()->owner == window)
        openChildWindow->privatePart()->owner = nullptr;
    if (anchor) {
        std::vector<VazWindow*>& popups = anchor->privatePart()->childPopups;
        popups.erase(std::remove(popups.begin(), popups.end(), window), popups.end());
    }
    if (VazWindowCoordinator* canvas = VazWindowCoordinator::existing()) {
        // Popovers hanging from this window lose their anchor.
        for (VazWindow* other : canvas->windows()) {
            if (other->privatePart()->anchor == window)
                other->privatePart()->anchor = nullptr;
        }
    }
    {
        // The items leave under the context lock and before destroyNative, which gives up the
        // context they were drawn with.
        VazWindow::ContextLock lock(window);
        root.setItem(nullptr);
    }
    pendingMove.reset();
    xdnd.reset();
    destroyNative();
    root.removeNotifier(this);
    *weakHandle = nullptr;
    // The loop goes late, because the steps above still stop timers on it.
    ownLoop.reset();
}

VazWindowPrivate* VazWindowPrivate::fromNative(uint32_t xWindow)
{
    // An id that is not one of our windows, such as the root window's, gives null.
    auto found = nativeWindows().find(xWindow);
    return found == nativeWindows().end() ? nullptr : found->second;
}

bool VazWindowPrivate::createNative()
{
    Platform::X11Display* x = display();
    GLContext* shared = coordinator()->sharedContext();
    if (!x || !shared)
        return false;
    // The context comes before the window, because the window has to be made with the visual of
    // the context's config.
    if (!GLContext::create(context, false, shared, 0)) {
        KDebug::error("VazWindow: no OpenGL context for the window");
        return false;
    }
    return createWindowAndSurface();
}

// Makes the X window, writes every property it needs and puts an EGL surface on it. Both the first
// creation and rebuildNativeWindow come through here, so a property set elsewhere only once would
// be lost at a rebuild. False means that there is no surface; the X window may exist all the same,
// and paintNow then draws nothing.
bool VazWindowPrivate::createWindowAndSurface()
{
    Platform::X11Display* x = display();
    if (!x)
        return false;
    xcb_connection_t* c = x->connection();
    EGLDisplay eglDisplay = context.eglDisplay();
    EGLConfig config = context.eglConfig();
    // The window takes the visual of the context's config, so the surface matches.
    EGLint visualId = 0;
    eglGetConfigAttrib(eglDisplay, config, EGL_NATIVE_VISUAL_ID, &visualId);
    uint8_t depth = 0;
    xcb_visualid_t visual = x->screen()->root_visual;
    // Finds the depth that belongs to the visual, as the server wants both to match. The inner
    // break leaves one loop only; the test of depth in the outer condition ends the other. With no
    // match the root window's visual and depth are used.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(x->screen()); d.rem && !depth;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == xcb_visualid_t(visualId)) {
                depth = d.data->depth;
                visual = v.data->visual_id;
                break;
            }
        }
    }
    if (!depth)
        depth = x->screen()->root_depth;
    // A window with a visual other than its parent's needs a colormap of that visual and an
    // explicit border pixel; without them the server refuses to create it.
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, x->rootWindow(), visual);
    xWindow = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE |
        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
        XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
        XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Override-redirect keeps the window manager away from popovers: it neither frames nor places
    // them.
    const uint32_t overrideRedirect = (styleFlags & VazWindow::Popover) ? 1 : 0;
    // The values have to stand in the order of their mask bits, lowest first: border pixel,
    // override-redirect, event mask, colormap. The order in which the mask is written plays no
    // part.
    const uint32_t values[] = {0, overrideRedirect, events, colormap};
    xcb_create_window(c, depth, xWindow, x->rootWindow(), int16_t(pixelX), int16_t(pixelY), uint16_t(pixelWidth),
        uint16_t(pixelHeight), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
        XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    xcb_free_colormap(c, colormap);
    nativeWindows()[xWindow] = this;
    if (Platform::X11Pointer* pointer = coordinator()->pointer())
        pointer->selectOn(xWindow);
    // Set before the hints below are written, since they convert between points and pixels with
    // it.
    scale = float(x->scale());

    // With the first protocol the window manager asks for a close by message instead of cutting
    // the connection; the second asks for a sign of life. handleEvent answers both.
    const uint32_t protocols[] = {x->atom("WM_DELETE_WINDOW"), x->atom("_NET_WM_PING")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xWindow, x->atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 2, protocols);
    const char wmClass[] = "kivo\0Kivo";
    // The property holds two strings, each with its own terminator. The array's size covers both:
    // 4 + 1 + 4 + 1 = 10 bytes.
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, xWindow, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xWindow, x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // Drops from other programs: XDND version 5.
    const uint32_t xdndVersion = 5;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xWindow, x->atom("XdndAware"), XCB_ATOM_ATOM, 32, 1, &xdndVersion);
    if (styleFlags & (VazWindow::Panel | VazWindow::FramelessChild)) {
        const uint32_t type = x->atom("_NET_WM_WINDOW_TYPE_UTILITY");
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, xWindow, x->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    }
    if (styleFlags & VazWindow::FramelessChild) {
        // A child never takes the keyboard focus: its owner keeps it.
        const uint32_t hints[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0}; // InputHint, input False
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xWindow, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    }
    if (owner && owner->nativeWindow() && (styleFlags & VazWindow::FramelessChild)) {
        const uint32_t parent = owner->nativeWindow();
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, xWindow, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &parent);
    }
    applyTitle();
    // Forced, because an unforced call rebuilds a frameless window, and the rebuild would come
    // through here again without end.
    applyWindowFlags(true);
    applySizeHints();
    if (sheetMode)
        applySheetHints();

    using CreateSurface = EGLSurface (*)(EGLDisplay, EGLConfig, void*, const EGLint*);
    auto createSurface = reinterpret_cast<CreateSurface>(eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    xcb_window_t native = xWindow;
    // The platform call takes a pointer to the window id and not the id itself, hence the local
    // variable.
    eglSurface = createSurface ? createSurface(eglDisplay, config, &native, nullptr) : EGL_NO_SURFACE;
    if (eglSurface == EGL_NO_SURFACE) {
        KDebug::errorFormat("VazWindow: no EGL window surface (EGL error 0x%x)", eglGetError());
        eglSurface = nullptr;
    }
    syncRootSize();
    updateCursor();
    x->flush();
    return eglSurface != nullptr;
}

// Replaces the X window and its surface but keeps the context, the canvas content and the frame.
// The new window is made, and mapped if needed, before the old one is destroyed.
void VazWindowPrivate::rebuildNativeWindow()
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return;
    // The old window hears nothing more: its unmap and focus loss are no
    // news to the window, which keeps its frame, content and key state.
    const uint32_t oldWindow = xWindow;
    void* oldSurface = eglSurface;
    // The menu bar lives in the window: made again in the new one.
    const bool hadMenuBar = menuBar != nullptr;
    menuBar.reset();
    nativeWindows().erase(oldWindow);
    xWindow = 0;
    eglSurface = nullptr;
    // These fields describe the old X window. With a cursor of -1 the next updateCursor sets the
    // shape again, which it would otherwise skip as already shown.
    mapped = false;
    reparented = false;
    swapIntervalSet = false;
    shownCursor = -1;
    if (!createWindowAndSurface())
        KDebug::error("VazWindow: the window could not be made again");
    if (shown && xWindow) {
        // The focus can be given only to a mapped window, so the wish is noted here and carried
        // out at the MapNotify.
        focusOnMap = key;
        xcb_map_window(x->connection(), xWindow);
    }
    if (oldSurface) {
        // The context lets go of the old surface first; a surface that is still current would not
        // be freed at once.
        GLContext::doneCurrent();
        eglDestroySurface(context.eglDisplay(), oldSurface);
    }
    xcb_destroy_window(x->connection(), oldWindow);
    x->flush();
    if (hadMenuBar && xWindow)
        menuBar = std::make_unique<VazMenuBar>(this);
    syncRootSize();
    // The new surface has no content yet, so the next frame must draw it.
    root.markDirty(1);
}

// Takes the parts down in the order of their dependence: the menu bar lives in the X window, and
// the surface needs the context's EGL display to be destroyed. Calling it without a native side
// does no harm, as each part is checked.
void VazWindowPrivate::destroyNative()
{
    menuBar.reset();
    Platform::X11Display* x = display();
    if (eglSurface) {
        GLContext::doneCurrent();
        eglDestroySurface(context.eglDisplay(), eglSurface);
        eglSurface = nullptr;
    }
    context = GLContext();
    if (xWindow) {
        nativeWindows().erase(xWindow);
        if (x) {
            xcb_destroy_window(x->connection(), xWindow);
            x->flush();
        }
        xWindow = 0;
    }
}

void VazWindowPrivate::applyTitle()
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return;
    // A window that draws its own title strip leaves the native title empty.
    const std::string text = (styleFlags & VazWindow::CustomTitleBar) ? std::string() : title.toUtf8().toStdString();
    xcb_connection_t* c = x->connection();
    // The name is written in the newer UTF-8 property and in the older one, for window managers
    // that read only that. An empty text is written too, so that an earlier title does not stay.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xWindow, x->atom("_NET_WM_NAME"), x->atom("UTF8_STRING"), 8,
        uint32_t(text.size()), text.data());
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, xWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(text.size()), text.data());
}

// Brings the window manager's hints, the size limits and the level in line with windowFlags. With
// force the rebuild of a frameless window is left out, which the calls during creation and after a
// full-screen change need.
void VazWindowPrivate::applyWindowFlags(bool force)
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return;
    // Frameless (0x200): the window is made again without a frame.
    if (!force && !(styleFlags & (VazWindow::Popover | VazWindow::FramelessChild)) && !fullScreen &&
        (windowFlags & VazWindow::Frameless)) {
        rebuildNativeWindow();
        return;
    }
    // The function bits are those of the Motif hints: 2 resize, 4 move, 8 minimise, 16 maximise,
    // 32 close. A window that is resizable and closable but cannot be miniaturised gets 4 + 2 + 16
    // + 32 = 54.
    MotifHints hints;
    hints.functions = 4; // move
    if (windowFlags & VazWindow::Resizable)
        hints.functions |= 2 | 16;
    if (windowFlags & VazWindow::Miniaturizable)
        hints.functions |= 8;
    if (windowFlags & VazWindow::Closable)
        hints.functions |= 32;
    const bool undecorated =
        (styleFlags & (VazWindow::CustomTitleBar | VazWindow::FramelessChild)) || (windowFlags & VazWindow::Frameless);
    hints.decorations = undecorated ? 0 : 1;
    const uint32_t motif = x->atom("_MOTIF_WM_HINTS");
    xcb_change_property(x->connection(), XCB_PROP_MODE_REPLACE, xWindow, motif, motif, 32, 5, &hints);
    applySizeHints();
    applyLevel();
    // Never while the window is being made: the coordinator lists it already.
    if (shown)
        restackFloatingWindows(this);
}

void VazWindowPrivate::checkScreen()
{
    Platform::X11Display* x = display();
    if (!x || !xWindow || !shown)
        return;
    const int now = Platform::X11Display::monitorIndexFor(
        x->monitors(), KRecti{pixelX, pixelY, pixelX + pixelWidth, pixelY + pixelHeight});
    // The value -2 stands for a window not yet looked up. The first check only stores the screen,
    // and the window hears of a change from the second one on.
    const int before = screenIndex;
    screenIndex = now;
    if (before != -2 && now != before)
        window->screenChanged();
}

// Sets the level that follows from the flags alone. A window that floats only while the
// application is active depends on the state of the other windows too, so restackFloatingWindows
// handles it.
void VazWindowPrivate::applyLevel()
{
    if (windowFlags & VazWindow::FloatsWhileActive)
        return; // the restacking decides
    setFloating(windowFlags & (VazWindow::Floating | VazWindow::AboveMenus));
}

// Keeps the wanted level in floating and the last one asked for in aboveAsked, so that repeated
// calls cost nothing. The wish is stored even without an X window, and present carries it out
// later.
void VazWindowPrivate::setFloating(bool on)
{
    floating = on;
    Platform::X11Display* x = display();
    if (!x || !xWindow || on == aboveAsked)
        return;
    aboveAsked = on;
    if (shown) {
        // A managed window asks the window manager.
        sendWindowState(on ? 1 : 0, "_NET_WM_STATE_ABOVE");
        return;
    }
    // Before it maps, the window manager reads the property.
    xcb_connection_t* c = x->connection();
    const uint32_t stateAtom = x->atom("_NET_WM_STATE"), above = x->atom("_NET_WM_STATE_ABOVE");
    // The list is read, changed and written back, so that other states already in it survive. The
    // "above" entry is filtered out first, which removes it when it is not wanted and keeps it
    // from standing there twice when it is.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, xWindow, stateAtom, XCB_ATOM_ATOM, 0, 64), nullptr);
    std::vector<uint32_t> atoms;
    if (reply && reply->format == 32) {
        const uint32_t* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            if (values[i] != above)
                atoms.push_back(values[i]);
        }
    }
    std::free(reply);
    if (on)
        atoms.push_back(above);
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, xWindow, stateAtom, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
    x->flush();
}

// Decides the level of the windows that float while the application is active. If any window is
// main they go above everything; otherwise they lose that level and are put just above the last of
// our other windows, so they no longer cover other programs.
void VazWindowPrivate::restackFloatingWindows(VazWindowPrivate* restacking)
{
    VazWindowCoordinator* canvas = VazWindowCoordinator::existing();
    Platform::X11Display* x = display();
    if (!canvas || !x)
        return;
    bool active = false;
    std::vector<VazWindowPrivate*> whileActive, others;
    for (VazWindow* window : canvas->windows()) {
        VazWindowPrivate* d = window->privatePart();
        // Taken before the skip below: a window that is not shown still counts for the active
        // state, although it is not restacked.
        active = active || d->main;
        if (!d->shown || !d->xWindow)
            continue;
        if ((d->windowFlags & VazWindow::FloatsWhileActive) && !d->fullScreen)
            whileActive.push_back(d);
        else
            others.push_back(d);
    }
    if (whileActive.empty())
        return;
    if (active) {
        // While a click on the window's own buttons is being delivered its level is lowered on
        // purpose, and raising it here would undo that.
        if (restacking && restacking->clickingButtons)
            return;
        for (VazWindowPrivate* d : whileActive)
            d->setFloating(true);
        return;
    }
    for (VazWindowPrivate* d : whileActive) {
        d->setFloating(false);
        // With no other window of ours to stand on, losing the "above" state is enough.
        if (others.empty())
            continue;
        // Above our last other window, through the window manager.
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = d->xWindow;
        message.type = x->atom("_NET_RESTACK_WINDOW");
        message.data.data32[0] = 1; // from a normal application
        message.data.data32[1] = others.back()->xWindow;
        message.data.data32[2] = XCB_STACK_MODE_ABOVE;
        // Requests to the window manager go to the root window with these two masks, since the
        // manager is the client listening for them there.
        xcb_send_event(x->connection(), 0, x->rootWindow(),
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char*>(&message));
    }
    x->flush();
}

// Tells the window manager the position, the size and the limits, converted from points to pixels.
// It has to run again whenever the size changes, because a window of fixed size states its current
// size as both limits.
void VazWindowPrivate::applySizeHints()
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return;
    SizeHints hints;
    // Positions are the client window's own (static gravity), as given.
    hints.flags = USPosition | USSize | PWinGravity;
    hints.gravity = StaticGravity;
    hints.x = pixelX;
    hints.y = pixelY;
    hints.width = pixelWidth;
    hints.height = pixelHeight;
    int minW = minWidth, minH = minHeight, maxW = maxWidth, maxH = maxHeight;
    if (!(windowFlags & VazWindow::Resizable)) {
        // Minimum and maximum become the current size in points. At a scale of 1.5 a width of 600
        // pixels gives 400 points, which is turned back into 600 pixels below.
        minW = maxW = int(std::lround(pixelWidth / scale));
        minH = maxH = int(std::lround(pixelHeight / scale));
    }
    if (minW || minH) {
        hints.flags |= PMinSize;
        hints.minWidth = int32_t(std::lround(minW * scale));
        hints.minHeight = int32_t(std::lround(minH * scale));
    }
    if (maxW || maxH) {
        hints.flags |= PMaxSize;
        // The flag covers both directions, so a side without a limit needs a number: 32767, the
        // largest signed 16-bit value, leaves it practically open.
        hints.maxWidth = maxW ? int32_t(std::lround(maxW * scale)) : 32767;
        hints.maxHeight = maxH ? int32_t(std::lround(maxH * scale)) : 32767;
    }
    xcb_change_property(x->connection(), XCB_PROP_MODE_REPLACE, xWindow, XCB_ATOM_WM_NORMAL_HINTS,
        XCB_ATOM_WM_SIZE_HINTS, 32, 18, &hints);
}

// The work area in points, with y turned round to count from the bottom of the screen. On a screen
// 1080 high at scale 1, an area that starts at 30 and is 1000 high runs from y 50 to 1050.
KRecti VazWindowPrivate::availableGeometry() const
{
    Platform::X11Display* x = display();
    if (!x)
        return KRecti{};
    const KRecti area = x->workArea();
    const double screenHeight = x->screenHeight() / scale;
    const int x0 = int(area.x0 / scale), w = int(area.width() / scale), h = int(area.height() / scale);
    const int y0 = int(screenHeight - area.y0 / scale - h);
    return KRecti{x0, y0, x0 + w, y0 + h};
}

// The content rectangle in points with y counted from the bottom. At scale 2 on a screen of 2160
// pixels, a window at pixelY 200 with a height of 800 pixels gives 1080 - 100 - 400 = 580 for y0
// and 980 for y1.
KRecti VazWindowPrivate::contentGeometry() const
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return KRecti{};
    // The position as we asked for it or as the window manager last told
    // (its synthetic ConfigureNotify carries root coordinates): a query while
    // the manager reparents the window would see a frame still on its way.
    const double screenHeight = x->screenHeight() / scale;
    const int w = int(pixelWidth / scale), h = int(pixelHeight / scale);
    const int x0 = int(pixelX / scale);
    const int y0 = int(screenHeight - pixelY / scale - h);
    return KRecti{x0, y0, x0 + w, y0 + h};
}

// Moves and sizes the window from a rectangle in points. The pixel fields take the new values at
// once, without waiting for the server, so contentGeometry answers with them straight away; a
// ConfigureNotify corrects them if the window manager decides otherwise.
void VazWindowPrivate::setContentGeometry(const KRecti& given)
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return;
    KRecti rect = given;
    // The server refuses a window of size 0, so at least one point is kept in each direction.
    const int w = std::clamp(rect.width(), 1, 32767), h = std::clamp(rect.height(), 1, 32767);
    // Off every screen: onto the first one, at the top left of its work area.
    const double screenHeight = x->screenHeight() / scale;
    const double screenWidth = x->screenWidth() / scale;
    // Any overlap with the screen counts: a window with a few points showing stays where it is.
    // Popovers and frameless children are never moved back, as their place follows from another
    // window.
    const bool onScreen = rect.x0 < screenWidth && rect.x0 + w > 0 && rect.y0 < screenHeight && rect.y0 + h > 0;
    if (!onScreen && !(styleFlags & (VazWindow::Popover | VazWindow::FramelessChild))) {
        const KRecti area = availableGeometry();
        rect = KRecti{area.x0, area.y1 - h, area.x0 + w, area.y1};
    }
    const int32_t px = int32_t(std::lround(rect.x0 * scale));
    // The reverse of the turn in contentGeometry: with the screen 1080 points high, y0 580, height
    // 400 and scale 2 this gives (1080 - 580 - 400) * 2 = 200.
    const int32_t py = int32_t(std::lround((screenHeight - rect.y0 - h) * scale));
    pixelWidth = int(std::lround(w * scale));
    pixelHeight = int(std::lround(h * scale));
    pixelX = px;
    pixelY = py;
    const uint32_t values[] = {uint32_t(px), uint32_t(py), uint32_t(pixelWidth), uint32_t(pixelHeight)};
    // The hints go first. A window of fixed size still has its old size as limit, and the window
    // manager could refuse the new one.
    applySizeHints();
    xcb_configure_window(x->connection(), xWindow,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    x->flush();
    syncRootSize();
}

// Tells which side leads. For popovers and frameless children with a top item the window takes the
// content's size; for the others syncRootSize gives the window's size to the root. Because one
// test decides for both, the two never chase each other.
bool VazWindowPrivate::windowFollowsRoot() const
{
    return (styleFlags & (VazWindow::Popover | VazWindow::FramelessChild)) && root.item();
}

void VazWindowPrivate::syncToRootSize()
{
    if (!windowFollowsRoot() || !xWindow)
        return;
    const _Vector2<float> size = root.size();
    // Fractions are cut off and at least one point is kept: a root 240.6 points wide gives 240.
    // The comparison below is made in points, so an unchanged size sends no request to the server.
    const int w = std::max(1, int(size.x)), h = std::max(1, int(size.y));
    if (w == int(std::lround(pixelWidth / scale)) && h == int(std::lround(pixelHeight / scale)))
        return;
    // The top edge stays where it was.
    const KRecti g = contentGeometry();
    setContentGeometry(KRecti{g.x0, g.y1 - h, g.x0 + w, g.y1});
}

// Gathers several size changes in one turn of the loop into a single adjustment. The pending flag
// guards the posting, and the closure holds a weak handle because the window may be gone when it
// runs.
void VazWindowPrivate::invalidateAutoGeometry()
{
    if (autoGeometryPending)
        return;
    autoGeometryPending = true;
    VazWindowPrivate::WeakHandle handle = weakHandle;
    ownLoop->post([handle] {
        if (!*handle)
            return;
        VazWindowPrivate* d = (*handle)->privatePart();
        // applyAutoGeometry may have done the work since the closure was posted; it clears the
        // flag, and nothing is left to do here.
        if (!d->autoGeometryPending)
            return;
        d->autoGeometryPending = false;
        d->syncToRootSize();
    });
}

void VazWindowPrivate::applyAutoGeometry()
{
    autoGeometryPending = false;
    syncToRootSize();
}

// A shown window that follows its content is adjusted at once, so that no frame shows the wrong
// size. A hidden one is left to the posted closure.
void VazWindowPrivate::sizeChanged(Canvas::Root*, _Vector2<float>)
{
    invalidateAutoGeometry();
    if (shown && (styleFlags & (VazWindow::Popover | VazWindow::FramelessChild)))
        applyAutoGeometry();
}

void VazWindowPrivate::syncRootSize()
{
    // Where the root does not take the window's size, only the scale is passed on.
    if (!rootFollows || windowFollowsRoot()) {
        root.setScale(scale);
        return;
    }
    // The menu bar takes its strip from the window: 800 pixels with a bar of 40 at scale 2 leave
    // the root 380 points of height.
    const float w = float(pixelWidth) / scale, h = float(pixelHeight - menuBarPixels()) / scale;
    if (root.size().x != w || root.size().y != h)
        root.setSize(w, h);
    root.setScale(scale);
    // The root's container gives the program's top item this size where the
    // item sets none of its own.
    root.markDirty(1);
}

// Brings the window on screen. The content's size and the level are settled before the map
// request, so that the window manager sees final values when it first handles the window.
void VazWindowPrivate::present()
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return;
    Object::flushPolish();
    syncToRootSize();
    // The window manager forgot the level when the window was withdrawn.
    aboveAsked = !floating;
    // aboveAsked was just set to the opposite of the wish, so this call cannot return early. It
    // also has to come before shown is set: for a hidden window it writes the property, for a
    // shown one it would send a message.
    setFloating(floating);
    shown = true;
    layoutTitleBar();
    syncRootSize();
    xcb_map_window(x->connection(), xWindow);
    x->flush();
    // This step and the next do nothing for a window that is not shown, so they have to follow the
    // change of shown above.
    checkScreen();
    captureAutosaveGeometry();
    window->shown();
}

// Withdraws the X window only. The shown flag and the callbacks are the caller's part, as in
// closePopover.
void VazWindowPrivate::unmap()
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return;
    xcb_unmap_window(x->connection(), xWindow);
    // ICCCM: a withdrawn window also sends a synthetic UnmapNotify to the root.
    xcb_unmap_notify_event_t event{};
    event.response_type = XCB_UNMAP_NOTIFY;
    event.event = x->rootWindow();
    event.window = xWindow;
    xcb_send_event(x->connection(), 0, x->rootWindow(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    x->flush();
}

void VazWindowPrivate::raise()
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x->connection(), xWindow, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    x->flush();
}

// The server reports an error when the focus is set to a window that is not viewable, hence the
// test of mapped. Before the map, focusOnMap carries the wish to the MapNotify.
void VazWindowPrivate::focus()
{
    Platform::X11Display* x = display();
    if (!x || !xWindow || !mapped)
        return;
    xcb_set_input_focus(x->connection(), XCB_INPUT_FOCUS_PARENT, xWindow, XCB_CURRENT_TIME);
    x->flush();
}

// Marks the window as a modal dialog of its parent, which lets the window manager keep it above
// the parent. It needs the parent's X window and does nothing when that does not exist yet.
void VazWindowPrivate::applySheetHints()
{
    Platform::X11Display* x = display();
    if (!x || !xWindow || !sheetParent || !sheetParent->nativeWindow())
        return;
    xcb_connection_t* c = x->connection();
    const uint32_t parent = sheetParent->nativeWindow();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xWindow, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &parent);
    const uint32_t modal = x->atom("_NET_WM_STATE_MODAL");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xWindow, x->atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &modal);
    const uint32_t type = x->atom("_NET_WM_WINDOW_TYPE_DIALOG");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xWindow, x->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
}

// Ends the sheet relation and tells both sides. The flags and links are cleared before the first
// callback, so a handler that ends the sheet again returns at the first test.
void VazWindowPrivate::endSheet()
{
    if (!shown || !sheetMode)
        return;
    VazWindowPrivate::WeakHandle handle = weakHandle;
    VazWindow* parent = sheetParent;
    // Taken now, because the callbacks below may destroy the parent as well.
    VazWindowPrivate::WeakHandle parentHandle = parent ? parent->privatePart()->weakHandle : nullptr;
    shown = false;
    // Saves the text noted at the last geometry change, so it does not matter that shown is
    // already false.
    flushAutosaveGeometry();
    if (parent && parent->privatePart()->sheet == window)
        parent->privatePart()->sheet = nullptr;
    sheetParent = nullptr;
    sheetMode = false;
    window->cancelInput();
    if (!*handle)
        return;
    coordinator()->input().cancelTouches(&root);
    endHover();
    if (!*handle)
        return;
    window->closed();
    if (*handle)
        window->hidden();
    // Runs even when the sheet itself was destroyed by its callbacks, since it uses only the local
    // handle of the parent.
    if (parentHandle && *parentHandle)
        (*parentHandle)->sheetEnded();
}

// The bookkeeping of a close: saves the geometry, frees the owner from this child, ends input and
// tells the window. It does not unmap. With shown cleared first, a close started from one of the
// callbacks ends at the first test.
void VazWindowPrivate::windowWillClose()
{
    if (!shown)
        return;
    shown = false;
    flushAutosaveGeometry();
    if (owner && owner->privatePart()->openChildWindow == window)
        owner->privatePart()->openChildWindow = nullptr;
    window->cancelInput();
    coordinator()->input().cancelTouches(&root);
    endHover();
    VazWindowPrivate::WeakHandle handle = weakHandle;
    window->closed();
    if (*handle)
        window->hidden();
}

int VazWindowPrivate::contentChanged(Canvas::Root*)
{
    KivoStyleInfo::updateAll();
    return 0;
}

void VazWindowPrivate::scaleChanged(Canvas::Root*)
{
    KivoStyleInfo::updateAll();
}

void VazWindowPrivate::paintRequested(Canvas::Root*)
{
    // The next frame paints the root (its dirty bit is what the frame step reads).
}

void VazWindowPrivate::redisplay()
{
    paintNow();
}

// Draws one frame and swaps it to the screen. It can return without drawing, in which case the
// dirty bit stays set and the next frame tries again.
void VazWindowPrivate::paintNow()
{
    // Nothing is drawn over a broken connection (the driver would wait on it).
    Platform::X11Display* x = display();
    if (!shown || !eglSurface || !x || x->hasError())
        return;
    VazWindow::ContextLock lock(window);
    if (!lock.locked())
        return;
    if (!swapIntervalSet) {
        // Frames are paced by the display link, not by the swap.
        eglSwapInterval(context.eglDisplay(), 0);
        swapIntervalSet = true;
    }
    // Cleared before the painting, so that a change made while painting marks the root again and
    // is not lost.
    root.clearDirty(1);
    const bool blockers = styleFlags & VazWindow::RecordsDragBlockers;
    if (blockers) {
        // The rectangles are gathered in a second list and swapped in after the paint.
        // windowDragDirection thus reads the full list of one finished frame and never a
        // half-filled one.
        collectedDragBlockers.clear();
        collectingDragBlockers = true;
    }
    VazWindowPrivate::WeakHandle alive = weakHandle;
    window->paint();
    if (!*alive)
        return;
    if (blockers) {
        collectingDragBlockers = false;
        dragBlockerRects.swap(collectedDragBlockers);
    }
    // The surface takes a new window size at a swap: a frame drawn at the
    // old size is drawn again in the next frame.
    EGLint surfaceWidth = 0, surfaceHeight = 0;
    // Read before the swap, as this is the size the frame was drawn for. If the surface was 800
    // wide and the server has reported 900, the root is marked dirty and drawn again.
    eglQuerySurface(context.eglDisplay(), eglSurface, EGL_WIDTH, &surfaceWidth);
    eglQuerySurface(context.eglDisplay(), eglSurface, EGL_HEIGHT, &surfaceHeight);
    eglSwapBuffers(context.eglDisplay(), eglSurface);
    if (menuBar)
        menuBar->paint();
    if (surfaceWidth != serverWidth || surfaceHeight != serverHeight)
        root.markDirty(1);
}

// Notes the current geometry and restarts the delay. A window being dragged keeps pushing the
// timer back, so the settings are written once after it comes to rest and not at every step.
void VazWindowPrivate::captureAutosaveGeometry()
{
    if (!shown)
        return;
    autosaveText = window->geometryText();
    if (autosaveTimer)
        ownLoop->stopTimer(autosaveTimer);
    VazWindowPrivate::WeakHandle handle = weakHandle;
    autosaveTimer = ownLoop->startTimer(autosaveDelayMs(), [handle] {
        if (*handle)
            (*handle)->privatePart()->flushAutosaveGeometry();
    });
}

void VazWindowPrivate::flushAutosaveGeometry()
{
    // A running timer is also the sign that something is unsaved; without one there is nothing to
    // write. This is why the closing paths can call the flush freely.
    if (!autosaveTimer)
        return;
    ownLoop->stopTimer(autosaveTimer);
    autosaveTimer = 0;
    // Without a name nothing goes to the settings, but the window is still told of the geometry.
    if (!autosaveName.isEmpty())
        KSettings().setString(autosaveName, autosaveText);
    window->geometrySaved(autosaveText);
}

// --- input ---

void VazWindowPrivate::queueMouseMove(bool dragging, float x, float y, double time)
{
    // Only the newest move is kept: three moves before the next flush give one, with the last
    // position. Whether the pointer was hovering is stored with the move, because that may change
    // before it is delivered.
    if (!pendingMove)
        pendingMove = std::make_unique<PendingMove>();
    *pendingMove = PendingMove{dragging, hovering, x, y, time};
    if (styleFlags & VazWindow::AllMouseMoves)
        flushPendingMouseMove();
    else
        coordinator()->markMouseMovesPending();
}

void VazWindowPrivate::flushPendingMouseMove()
{
    if (!pendingMove)
        return;
    // Copied and cleared before the delivery, so that a handler which flushes again does not send
    // the same move twice.
    const PendingMove move = *pendingMove;
    pendingMove.reset();
    VazWindowPrivate::WeakHandle handle = weakHandle;
    if (move.dragging) {
        VazWindow::TouchPoint point{move.x, move.y, 1, move.time};
        // The window hears the move before the canvas does, and either may destroy it, hence the
        // check after each call. A drag is delivered as a touch move and, if the pointer hovers,
        // also as a mouse move for the cursor shape.
        window->touchEvent(CanvasInput::TouchMoved, &point, 1);
        if (!*handle)
            return;
        coordinator()->input().touchEvent(&root, CanvasInput::TouchMoved,
            CanvasInput::TouchData{{move.x, move.y}, 1, move.time}, CanvasInput::TouchEventSource(touchMode));
        if (!*handle)
            return;
    }
    if (move.hovering || (styleFlags & VazWindow::AllMouseMoves)) {
        window->mouseEvent(CanvasInput::MouseMove, move.x, move.y, 0);
        if (!*handle)
            return;
        setCursorShape(VazWindow::cursorFromCanvas(
            coordinator()->input().mouseEvent(&root, CanvasInput::MouseMove, move.x, move.y)));
    }
}

// Delivers a mouse move for a pointer that has not moved itself, so that hover state and cursor
// match content that changed beneath it. The position is asked from the server, which costs a wait
// for the answer.
void VazWindowPrivate::refreshHover()
{
    Platform::X11Display* x = display();
    if (!hovering || !x || !xWindow)
        return;
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(x->connection(), xcb_query_pointer(x->connection(), xWindow), nullptr);
    if (!pointer)
        return;
    const float w = float(std::max(pixelWidth, 1));
    // Positions go to the canvas as fractions of the root's size and not in points: pixel 300 of a
    // window 600 wide is 0.5.
    const float px = float(pointer->win_x) / w, py = rootY(pointer->win_y);
    std::free(pointer);
    queueMouseMove(false, px, py, 0);
    flushPendingMouseMove();
}

void VazWindowPrivate::beginHover(float x, float y)
{
    hovering = true;
    // A move queued before the pointer came in is delivered first, so it cannot arrive after the
    // enter.
    flushPendingMouseMove();
    window->mouseEvent(CanvasInput::MouseEnter, x, y, 0);
    setCursorShape(
        VazWindow::cursorFromCanvas(coordinator()->input().mouseEvent(&root, CanvasInput::MouseEnter, x, y)));
}

void VazWindowPrivate::endHover()
{
    if (!hovering)
        return;
    // Cleared before the handlers run, so that a second call from one of them returns at once and
    // the leave is sent a single time.
    hovering = false;
    flushPendingMouseMove();
    window->mouseEvent(CanvasInput::MouseLeave, 0, 0, 0);
    coordinator()->input().mouseEvent(&root, CanvasInput::MouseLeave, 0, 0);
    setCursorShape(0);
}

void VazWindowPrivate::setCursorShape(int shape)
{
    cursor = shape;
    updateCursor();
}

// Decides by rank: a hidden system cursor wins over everything, an open child window asks for the
// plain shape 0, and then comes the canvas's choice. That choice stays in the cursor field and
// returns once the others no longer apply.
int VazWindowPrivate::wantedCursor() const
{
    if (VazApplication::isSystemCursorHidden())
        return 10;
    if (openChildWindow)
        return 0;
    return cursor;
}

void VazWindowPrivate::updateCursor()
{
    Platform::X11Display* x = display();
    Platform::X11Cursors* cursors = coordinator()->cursors();
    if (!x || !cursors || !xWindow)
        return;
    const int wanted = wantedCursor();
    // The server is asked only when the shape changes. Code that replaces the X window or the
    // scale sets shownCursor to -1 to get past this test.
    if (wanted == shownCursor)
        return;
    shownCursor = wanted;
    const uint32_t value = cursors->cursorFor(wanted, VazWindow::highResolutionCursors() ? scale : 1.0);
    xcb_change_window_attributes(x->connection(), xWindow, XCB_CW_CURSOR, &value);
    x->flush();
}

void VazWindowPrivate::refreshCursors()
{
    VazWindowCoordinator* canvas = VazWindowCoordinator::existing();
    if (!canvas)
        return;
    for (VazWindow* window : canvas->windows())
        window->privatePart()->updateCursor();
}

void VazWindowPrivate::updateRootFocus()
{
    // Both conditions are needed: a key window whose canvas is not the first responder does not
    // count as focused for the root.
    root.setWindowFocused(key && firstResponder);
}

// Takes over a change of the keyboard focus; a repeated value does nothing. The main state follows
// the key state, and a window that loses the keyboard ends its hover too, which pointerMotion
// starts again if the pointer is still inside.
void VazWindowPrivate::setKey(bool isKey)
{
    if (isKey == key)
        return;
    key = isKey;
    main = isKey;
    VazWindowPrivate::WeakHandle handle = weakHandle;
    if (!isKey)
        endHover();
    updateRootFocus();
    if (Object* control = menuControl.get())
        Kivo::I::kivoWrite(menuControlActive, control, "active", isKey);
    if (!*handle)
        return;
    if (isKey)
        window->becameKey();
    else
        window->resignedKey();
    if (*handle)
        window->keyChanged.emit();
    // Runs even if the window was destroyed by the handlers above, because the application may
    // have become active or inactive all the same.
    VazApplication::scheduleActiveCheck();
}

// Offers a key in a fixed order: shortcuts on a press, the key filter, the window, and last the
// canvas. Whoever takes it ends the walk, and so does the destruction of the window.
void VazWindowPrivate::deliverKey(const KeyEvent& event)
{
    VazWindowPrivate::WeakHandle handle = weakHandle;
    if (event.isPress() && triggerShortcut(event))
        return;
    if (!*handle || VazWindow::filterKeyEvent(window, event) || !*handle)
        return;
    window->keyEvent(event);
    if (!*handle)
        return;
    // The canvas takes a pointer it may write through, while the event here is constant.
    KeyEvent copy = event;
    coordinator()->input().keyEvent(&root, &copy);
}

// Sees key and button events and pointer motion before any window does. When it returns true the
// event goes no further; null means that nobody listens.
bool (*VazWindowPrivate::menuInputHook)(xcb_generic_event_t*) = nullptr;

int VazWindowPrivate::menuBarPixels() const
{
    return menuBar ? menuBar->pixels() : 0;
}

// The height as a fraction of the area below the menu bar. With a bar of 40 pixels in a window of
// 840, y 240 gives 200 / 800 = 0.25, and a point on the bar itself gives a negative value. The
// lower bound of 1 keeps the division defined for a tiny window.
float VazWindowPrivate::rootY(int y) const
{
    const int bar = menuBarPixels();
    return float(y - bar) / float(std::max(pixelHeight - bar, 1));
}

// Takes each X event and finds who gets it. Extension events and changes of the whole display are
// handled first; for the others the target window is read from the event, and then the menu hook,
// the system-wide shortcuts, the popovers and the menu bar come before the window.
void VazWindowPrivate::dispatchEvent(xcb_generic_event_t* event)
{
    // The top bit only says that another client sent the event, so it is masked off before the
    // types are compared.
    const uint8_t type = event->response_type & 0x7f;
    Platform::X11Display* x = display();
    if (type == XCB_GE_GENERIC) {
        Platform::X11Pointer* pointer = coordinator()->pointer();
        if (pointer && reinterpret_cast<xcb_ge_generic_event_t*>(event)->extension == pointer->opcode())
            dispatchXInput(event);
        return;
    }
    if (x && x->handleRandrEvent(event)) {
        // Monitors came, went or moved: each window looks where it is now.
        if (VazWindowCoordinator* canvas = VazWindowCoordinator::existing()) {
            // Handles are gathered first, because a window's answer to a new screen may close
            // windows and change the list being walked.
            std::vector<VazWindowPrivate::WeakHandle> handles;
            for (VazWindow* window : canvas->windows())
                handles.push_back(window->privatePart()->weakHandle);
            for (const VazWindowPrivate::WeakHandle& handle : handles) {
                if (*handle)
                    (*handle)->privatePart()->checkScreen();
            }
        }
        return;
    }
    // The keyboard extension uses a single event code for everything it reports, so one comparison
    // finds all its events.
    if (x && x->xkbEventBase() && type == x->xkbEventBase()) {
        if (Platform::X11Keyboard* keyboard = coordinator()->keyboard())
            keyboard->handleXkbEvent(event);
        return;
    }
    uint32_t target = 0;
    switch (type) {
    case XCB_EXPOSE:
        target = reinterpret_cast<xcb_expose_event_t*>(event)->window;
        break;
    case XCB_CONFIGURE_NOTIFY:
        target = reinterpret_cast<xcb_configure_notify_event_t*>(event)->window;
        break;
    case XCB_MAP_NOTIFY:
        target = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
        break;
    case XCB_REPARENT_NOTIFY:
        target = reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window;
        break;
    case XCB_UNMAP_NOTIFY:
        target = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
        break;
    case XCB_CLIENT_MESSAGE:
        target = reinterpret_cast<xcb_client_message_event_t*>(event)->window;
        break;
    case XCB_SELECTION_NOTIFY:
        target = reinterpret_cast<xcb_selection_notify_event_t*>(event)->requestor;
        break;
    case XCB_PROPERTY_NOTIFY: {
        auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (x && property->window == x->rootWindow() && property->atom == XCB_ATOM_RESOURCE_MANAGER) {
            // The resources changed: Xft.dpi may give another scale.
            backingMayHaveChanged();
            return;
        }
        target = property->window;
        break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
        target = reinterpret_cast<xcb_focus_in_event_t*>(event)->event;
        break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
        // Key, button and motion events share one layout up to this field, which allows reading
        // them all through the button type.
        target = reinterpret_cast<xcb_button_press_event_t*>(event)->event;
        break;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
        target = reinterpret_cast<xcb_enter_notify_event_t*>(event)->event;
        break;
    default:
        return;
    }
    // Asked before the window lookup, so that an open menu can take input whichever of our windows
    // it was meant for.
    if (menuInputHook &&
        (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE || type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE ||
            type == XCB_MOTION_NOTIFY) &&
        menuInputHook(event))
        return;
    if (type == XCB_KEY_PRESS && x && target == x->rootWindow()) {
        // A system-wide shortcut: the root's passive grab took the key.
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        VazSystemShortcuts::systemShortcutPressed(key->detail, key->state);
        return;
    }
    if (type == XCB_BUTTON_PRESS)
        closeTransientPopovers(target);
    if (VazMenuBar::dispatch(event, target))
        return;
    // Looked up only now, since closing popovers may have destroyed the target. A destroyed window
    // is no longer in the map and the event is dropped.
    if (VazWindowPrivate* window = fromNative(target))
        window->handleEvent(event);
}

// Turns one event of this window into state changes and calls. Wherever a handler may have
// destroyed the window, the weak handle is tested before a member is touched again.
void VazWindowPrivate::handleEvent(xcb_generic_event_t* event)
{
    Platform::X11Display* x = display();
    VazWindowCoordinator* canvas = coordinator();
    VazWindowPrivate::WeakHandle handle = weakHandle;
    const uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_EXPOSE:
        root.markDirty(1);
        break;
    case XCB_CONFIGURE_NOTIFY: {
        auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        // The size the server gave (the surface follows it), against the
        // one it last reported: a size we asked for arrives here too.
        const bool resized = configure->width != serverWidth || configure->height != serverHeight;
        serverWidth = configure->width;
        serverHeight = configure->height;
        // Root coordinates come in synthetic events (the window manager's)
        // and in real ones of a window that was not reparented.
        if ((event->response_type & 0x80) || !reparented) {
            pixelX = configure->x;
            pixelY = configure->y;
        }
        if (resized) {
            pixelWidth = configure->width;
            pixelHeight = configure->height;
            if (menuBar)
                menuBar->resize();
            syncRootSize();
            root.markDirty(1);
            window->resized();
            if (!*handle)
                return;
        } else {
            // The same size as before means that the window was moved or restacked; input under
            // way is cancelled, as its positions were relative to the old place.
            window->cancelInput();
            if (!*handle)
                return;
            canvas->input().cancelTouches(&root);
        }
        if (shown) {
            captureAutosaveGeometry();
            checkScreen();
        }
        break;
    }
    case XCB_REPARENT_NOTIFY:
        // A parent other than the root window means that a window manager has put a frame round
        // the window. The ConfigureNotify case depends on this flag.
        reparented = reinterpret_cast<xcb_reparent_notify_event_t*>(event)->parent != x->rootWindow();
        break;
    case XCB_MAP_NOTIFY:
        mapped = true;
        root.markDirty(1);
        // Mapped now, so the focus and a popover's grab can be had.
        if (shown && focusOnMap) {
            focusOnMap = false;
            focus();
        }
        if (shown && isTransientPopover())
            grabPointerForPopover();
        break;
    case XCB_UNMAP_NOTIFY:
        mapped = false;
        break;
    case XCB_PROPERTY_NOTIFY: {
        auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (property->atom == x->atom("_NET_WM_STATE"))
            readWindowState();
        break;
    }
    case XCB_SELECTION_NOTIFY:
        xdndDataArrived(reinterpret_cast<xcb_selection_notify_event_t*>(event));
        break;
    case XCB_CLIENT_MESSAGE: {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == x->atom("XdndEnter") || message->type == x->atom("XdndPosition") ||
            message->type == x->atom("XdndLeave") || message->type == x->atom("XdndDrop")) {
            handleXdnd(message);
            break;
        }
        if (message->type != x->atom("WM_PROTOCOLS"))
            break;
        const uint32_t protocol = message->data.data32[0];
        if (protocol == x->atom("WM_DELETE_WINDOW")) {
            // The window manager's close: the close bookkeeping.
            window->close();
        } else if (protocol == x->atom("_NET_WM_PING")) {
            // The ping is answered by sending the same message back to the root window with only
            // the window field changed; the manager takes a missing answer as a sign that the
            // program hangs.
            xcb_client_message_event_t reply = *message;
            reply.window = x->rootWindow();
            xcb_send_event(x->connection(), 0, x->rootWindow(),
                XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                reinterpret_cast<const char*>(&reply));
            x->flush();
        }
        break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
        // Focus changes caused by a grab are temporary and would make the window flicker between
        // key and not key. The details from the pointer one upwards concern the pointer or the
        // root and not this window.
        if (focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB ||
            focus->detail == XCB_NOTIFY_DETAIL_POINTER || focus->detail > XCB_NOTIFY_DETAIL_POINTER)
            break;
        if (type == XCB_FOCUS_IN) {
            // The modifiers may have changed while another program had the keyboard, so they are
            // read afresh before the window becomes key.
            if (Platform::X11Keyboard* keyboard = canvas->keyboard())
                keyboard->refreshState();
        }
        setKey(type == XCB_FOCUS_IN);
        break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
        auto* crossing = reinterpret_cast<xcb_enter_notify_event_t*>(event);
        // The window manager's grab of a resize ended.
        if (crossing->mode == XCB_NOTIFY_MODE_UNGRAB)
            endLiveResize();
        if (!*handle)
            return;
        // Crossings caused by a grab are no movement of the pointer, and one into a child window,
        // such as the menu bar's, has not left this window.
        if (crossing->mode != XCB_NOTIFY_MODE_NORMAL || crossing->detail == XCB_NOTIFY_DETAIL_INFERIOR)
            break;
        if (VazWindowPrivate* target = hoverTarget()) {
            // A popover that passes its hover on gives its anchor positions in the anchor's own
            // pixels: root x 500 with the anchor at 300 becomes 200.
            target->pointerCrossing(type == XCB_ENTER_NOTIFY, crossing->root_x - target->pixelX,
                crossing->root_y - target->pixelY, crossing->state);
            break;
        }
        pointerCrossing(type == XCB_ENTER_NOTIFY, crossing->event_x, crossing->event_y, crossing->state);
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
        if (liveResizing && !(motion->state & XCB_BUTTON_MASK_1)) {
            endLiveResize();
            if (!*handle)
                return;
        }
        if (VazWindowPrivate* target = hoverTarget()) {
            VazApplication::showSystemCursor();
            target->pointerMotion(
                motion->root_x - target->pixelX, motion->root_y - target->pixelY, motion->state, motion->time);
            break;
        }
        pointerMotion(motion->event_x, motion->event_y, motion->state, motion->time);
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
        // An open sheet blocks its parent, so button events end here, and so do keys in the case
        // below.
        if (sheet)
            break;
        handleButton(reinterpret_cast<xcb_button_press_event_t*>(event), type == XCB_BUTTON_PRESS);
        break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        if (sheet)
            break;
        handleKey(reinterpret_cast<xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
        break;
    default:
        break;
    }
}

// Names the window that gets the hover in place of this one. Both style bits have to be set and an
// anchor has to exist; in any other case null lets the window handle its pointer itself.
VazWindowPrivate* VazWindowPrivate::hoverTarget() const
{
    constexpr int hoverToAnchor = VazWindow::Popover | VazWindow::PopoverHoverToAnchor;
    if ((styleFlags & hoverToAnchor) != hoverToAnchor || !anchor)
        return nullptr;
    return anchor->privatePart();
}

// Records the pointer's coming or going. mouseInside tells where the pointer is and hovering
// whether the canvas has been told; they differ after a hover was ended by the loss of the
// keyboard.
void VazWindowPrivate::pointerCrossing(bool enter, int ex, int ey, uint16_t state)
{
    const float w = float(std::max(pixelWidth, 1));
    Input::setCurrentModifiers(Platform::X11Keyboard::modifiersFromCoreState(state));
    // Elsewhere other programs may have scrolled: the valuators start afresh.
    if (Platform::X11Pointer* pointer = coordinator()->pointer())
        pointer->valuators().resetBaselines();
    if (enter) {
        mouseInside = true;
        if (!hovering)
            beginHover(float(ex) / w, rootY(ey));
    } else {
        mouseInside = false;
        endHover();
    }
}

void VazWindowPrivate::pointerMotion(int ex, int ey, uint16_t state, uint32_t time)
{
    VazWindowPrivate::WeakHandle handle = weakHandle;
    const float w = float(std::max(pixelWidth, 1));
    VazApplication::showSystemCursor();
    if (sheet)
        return; // a sheet blocks its parent
    Input::setCurrentModifiers(Platform::X11Keyboard::modifiersFromCoreState(state));
    // A move counts as a drag only if the press was taken by this window and the button is still
    // held. A button held since before the pointer came in makes no drag.
    const bool dragging = pressedPrimary && (state & XCB_BUTTON_MASK_1);
    // Starts the hover again when it was ended although the pointer never left. During a drag this
    // waits until the button is released.
    if (!dragging && !hovering && mouseInside)
        beginHover(float(ex) / w, rootY(ey));
    if (!*handle)
        return;
    queueMouseMove(dragging, float(ex) / w, rootY(ey), eventSeconds(time));
}

// Transient popovers are those that neither join nor pass their hover to the anchor. They take the
// pointer grab and close at a press elsewhere.
bool VazWindowPrivate::isTransientPopover() const
{
    return (styleFlags & VazWindow::Popover) &&
        !(styleFlags & (VazWindow::PopoverJoinsAnchor | VazWindow::PopoverHoverToAnchor));
}

void VazWindowPrivate::grabPointerForPopover()
{
    Platform::X11Display* x = display();
    if (!x || !xWindow || pointerGrabbed)
        return;
    // Our own windows still hear their pointer events (owner events); the
    // presses elsewhere come here, where they close the popover.
    const uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
        XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    // The window has to be viewable for a grab to succeed, which is why this is called at the
    // MapNotify and not when the map is asked for.
    xcb_grab_pointer_cookie_t cookie = xcb_grab_pointer(x->connection(), 1, xWindow, mask, XCB_GRAB_MODE_ASYNC,
        XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(x->connection(), cookie, nullptr);
    pointerGrabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    if (!pointerGrabbed) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            KDebug() << "VazWindow: the pointer cannot be grabbed for a popover; presses outside our windows do not "
                        "close it\n";
        }
    }
    std::free(reply);
}

void VazWindowPrivate::closeTransientPopovers(uint32_t pressedWindow)
{
    VazWindowCoordinator* canvas = VazWindowCoordinator::existing();
    if (!canvas)
        return;
    // Gathered first and closed afterwards, because a close may change the window list or destroy
    // further windows. A popover that was itself pressed stays open.
    std::vector<VazWindowPrivate::WeakHandle> handles;
    for (VazWindow* window : canvas->windows()) {
        VazWindowPrivate* d = window->privatePart();
        if (d->shown && d->isTransientPopover() && d->xWindow != pressedWindow)
            handles.push_back(d->weakHandle);
    }
    for (const VazWindowPrivate::WeakHandle& handle : handles) {
        if (*handle)
            (*handle)->close();
    }
}

void VazWindowPrivate::closeChildPopups()
{
    // Works on a copy of handles, since a popover that joins its anchor takes itself out of
    // childPopups while it closes.
    std::vector<VazWindowPrivate::WeakHandle> handles;
    for (VazWindow* popup : childPopups)
        handles.push_back(popup->privatePart()->weakHandle);
    for (const VazWindowPrivate::WeakHandle& handle : handles) {
        if (*handle)
            (*handle)->close();
    }
}

// Takes the popover off the screen: gives the pointer back, unmaps, and leaves the anchor's list
// of popups. It leaves shown alone, which windowWillClose needs to find set.
void VazWindowPrivate::unmapPopover()
{
    Platform::X11Display* x = display();
    if (pointerGrabbed && x) {
        xcb_ungrab_pointer(x->connection(), XCB_CURRENT_TIME);
        pointerGrabbed = false;
    }
    const bool hadFocus = key;
    focusOnMap = false;
    unmap();
    if (anchor && (styleFlags & VazWindow::PopoverJoinsAnchor)) {
        std::vector<VazWindow*>& popups = anchor->privatePart()->childPopups;
        popups.erase(std::remove(popups.begin(), popups.end(), window), popups.end());
    }
    // The keyboard goes back to the anchor the popover took it from.
    if (hadFocus && anchor && anchor->isVisible())
        anchor->privatePart()->focus();
}

// Unmaps first and then does the close bookkeeping. The last step matters when windowWillClose
// returned early because the window was not shown: a hover still open ends here.
void VazWindowPrivate::closePopover()
{
    VazWindowPrivate::WeakHandle handle = weakHandle;
    unmapPopover();
    windowWillClose();
    if (*handle)
        endHover();
}

// Delivers one button event. Button 1 becomes a touch, 3 the right button, and 4 to 7 the wheel.
// Before that, a press may close this popover or the popups that hang from the window.
void VazWindowPrivate::handleButton(xcb_button_press_event_t* event, bool press)
{
    VazWindowCoordinator* canvas = coordinator();
    VazWindowPrivate::WeakHandle handle = weakHandle;
    const float x = float(event->event_x) / float(std::max(pixelWidth, 1));
    const float y = rootY(event->event_y);
    const double time = eventSeconds(event->time);
    const uint32_t modifiers = Platform::X11Keyboard::modifiersFromCoreState(event->state);
    Input::setCurrentModifiers(modifiers);
    if (press && pointerGrabbed &&
        (event->event_x < 0 || event->event_y < 0 || event->event_x >= pixelWidth || event->event_y >= pixelHeight)) {
        // The grab brings presses outside the transient popover here: they close it.
        window->close();
        return;
    }
    // The popups close, but the press itself goes on to the window.
    if (press && !childPopups.empty()) {
        closeChildPopups();
        if (!*handle)
            return;
    }
    switch (event->detail) {
    case 1:
        // The queued move happened before this event and has to arrive before it, or the touch
        // would begin ahead of the move that led to it.
        flushPendingMouseMove();
        if (!*handle)
            return;
        if (press && openChildWindow) {
            // The press closes the open child and goes no further.
            openChildWindow->close();
            return;
        }
        if (press) {
            // Control-click is a context click (unless the style refuses those), never a touch.
            if (modifiers & 8) {
                if (!(styleFlags & VazWindow::NoContextClicks)) {
                    window->mouseEvent(CanvasInput::ContextMenu, x, y, 0);
                    if (*handle)
                        canvas->input().mouseEvent(&root, CanvasInput::ContextMenu, x, y);
                }
                return;
            }
            // Pairs the press with its release. A press that closed a child window or opened a
            // context menu never sets this, so its release is ignored below.
            pressedPrimary = true;
            // A floating window sinks to the normal level while its window
            // buttons take the click (flag 0x80).
            const float px = float(event->event_x) / scale, py = float(event->event_y) / scale;
            if ((windowFlags & VazWindow::FloatsWhileActive) && px >= buttonsRect.x0 && px <= buttonsRect.x1 &&
                py >= buttonsRect.y0 && py <= buttonsRect.y1) {
                clickingButtons = true;
                if (floating)
                    sendWindowState(0, "_NET_WM_STATE_ABOVE");
            }
        } else {
            if (!pressedPrimary)
                return;
            pressedPrimary = false;
        }
        {
            const int phase = press ? CanvasInput::TouchBegan : CanvasInput::TouchEnded;
            VazWindow::TouchPoint point{x, y, 1, time};
            window->touchEvent(phase, &point, 1);
            if (!*handle)
                return;
            canvas->input().touchEvent(&root, CanvasInput::TouchEventType(phase),
                CanvasInput::TouchData{{x, y}, 1, time}, CanvasInput::TouchEventSource(touchMode));
            if (!*handle)
                return;
        }
        // A move follows the touch, so that hover state and cursor shape match what the click has
        // changed.
        if (hovering) {
            window->mouseEvent(CanvasInput::MouseMove, x, y, 0);
            if (!*handle)
                return;
            setCursorShape(
                VazWindow::cursorFromCanvas(canvas->input().mouseEvent(&root, CanvasInput::MouseMove, x, y)));
        }
        // The level was lowered for the delivery above and is asked for again here, in the same
        // call. restackFloatingWindows leaves the level alone in between.
        if (clickingButtons) {
            clickingButtons = false;
            if (floating)
                sendWindowState(1, "_NET_WM_STATE_ABOVE");
        }
        // After delivery: a press in the custom title strip moves the window.
        if (press) {
            const int direction =
                windowDragDirection(float(event->event_x) / scale, float(event->event_y) / scale, modifiers);
            if (direction >= 0)
                beginWindowDrag(direction, event->root_x, event->root_y);
        }
        break;
    case 3:
        flushPendingMouseMove();
        if (!*handle)
            return;
        if (press) {
            window->mouseEvent(CanvasInput::RightButtonDown, x, y, 0);
            if (!*handle)
                return;
            canvas->input().mouseEvent(&root, CanvasInput::RightButtonDown, x, y);
            if (!*handle || (styleFlags & VazWindow::NoContextClicks))
                return;
            // A right press gives a context menu at once, after the button event itself and
            // without waiting for the release.
            window->mouseEvent(CanvasInput::ContextMenu, x, y, 0);
            if (*handle)
                canvas->input().mouseEvent(&root, CanvasInput::ContextMenu, x, y);
        } else {
            window->mouseEvent(CanvasInput::RightButtonUp, x, y, 0);
            if (*handle)
                canvas->input().mouseEvent(&root, CanvasInput::RightButtonUp, x, y);
        }
        break;
    case 4:
    case 5:
    case 6:
    case 7: {
        if (!press)
            return; // each notch is a press and a release
        // X reports a wheel as buttons: 4 up, 5 down, 6 and 7 sideways. Each press is one step of
        // size 1, without a phase, as a wheel has no beginning or end of a gesture.
        ScrollRecord record;
        record.phase = ScrollRecord::NoPhase;
        record.timestamp = time;
        if (event->detail == 4)
            record.delta = {0, 1};
        else if (event->detail == 5)
            record.delta = {0, -1};
        else if (event->detail == 6)
            record.delta = {1, 0};
        else
            record.delta = {-1, 0};
        deliverScroll(record, event->event_x, event->event_y);
        break;
    }
    default:
        break;
    }
}

void VazWindowPrivate::layoutTitleBar()
{
    if (styleFlags & VazWindow::Popover)
        return;
    // The canvas draws the window buttons at the top left, in one fixed rectangle.
    buttonsRect = (styleFlags & VazWindow::CustomTitleBar) ? KRect{0, 0, 68, 22} : KRect{0, 0, 0, 0};
}

// Tells what a press at a point, given in points from the top left, should start: 8 moves the
// window, 0 to 7 resize it at an edge or corner, -1 does neither. In a resizable window of 400 by
// 300 with a title bar of 22, (399, 1) gives 2, (1, 299) gives 6 and (200, 10) gives 8 unless a
// blocker lies there.
int VazWindowPrivate::windowDragDirection(float x, float y, uint32_t modifiers) const
{
    if (!(styleFlags & VazWindow::CustomTitleBar) || (styleFlags & (VazWindow::Popover | VazWindow::FramelessChild)) ||
        (modifiers & 8))
        return -1;
    const float width = pixelWidth / scale, height = (pixelHeight - menuBarPixels()) / scale;
    const int w = int(std::lround(width)), h = int(std::lround(height));
    // A window that cannot be resized has no resize margin.
    const bool fixed = !(windowFlags & VazWindow::Resizable) ||
        (minWidth == maxWidth && minHeight == maxHeight && minWidth == w && minHeight == h);
    const float m = fixed ? 0 : 3;
    // The window buttons win over the resize margin they overlap at the top left.
    if (x >= buttonsRect.x0 && x <= buttonsRect.x1 && y >= buttonsRect.y0 && y <= buttonsRect.y1)
        return -1;
    if (!fixed) {
        // _NET_WM_MOVERESIZE: 0 top left, 1 top, 2 top right, 3 right,
        // 4 bottom right, 5 bottom, 6 bottom left, 7 left.
        const bool left = x<m, right = x> width - m, top = y<m, bottom = y> height - m;
        if (top)
            return left ? 0 : right ? 2 : 1;
        if (bottom)
            return left ? 6 : right ? 4 : 5;
        if (left)
            return 7;
        if (right)
            return 3;
    }
    bool drag = x >= m && x <= width - m && y >= m && y <= titleBarHeight;
    if (styleFlags & VazWindow::DragAnywhere) {
        // With this style the whole area inside the margin moves the window, and a frameless one
        // moves from any point still undecided here.
        drag = drag || (x >= m && x <= width - m && y >= m && y <= height - m);
        if (windowFlags & VazWindow::Frameless)
            drag = true;
    }
    // The areas of the drag blockers painted in the latest frame.
    for (const KRect& area : dragBlockerRects) {
        // Blockers overrule the title strip and the styles above, but not the resize edges, which
        // were answered earlier. The right and bottom borders do not belong to the area, so two
        // adjoining areas never share a point.
        if (x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1)
            return -1;
    }
    return drag ? 8 : -1;
}

// Hands the drag over to the window manager, which then moves or resizes the window itself. The
// window sees the result only as ConfigureNotify events.
void VazWindowPrivate::beginWindowDrag(int direction, int16_t rootX, int16_t rootY)
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return;
    // The press's implicit grab goes first, so that the window manager can
    // take the pointer; the canvas hears no release, so its touch ends here.
    pressedPrimary = false;
    VazWindowPrivate::WeakHandle handle = weakHandle;
    window->cancelInput();
    // The cancelled input may have destroyed the window, and everything below still uses it.
    if (!*handle)
        return;
    coordinator()->input().cancelTouches(&root);
    xcb_ungrab_pointer(x->connection(), XCB_CURRENT_TIME);
    if (Platform::X11Pointer* pointer = coordinator()->pointer())
        pointer->ungrab();
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xWindow;
    message.type = x->atom("_NET_WM_MOVERESIZE");
    // The signed coordinates are widened with their sign, so a place left of or above the origin
    // still reads as negative.
    message.data.data32[0] = uint32_t(rootX);
    message.data.data32[1] = uint32_t(rootY);
    message.data.data32[2] = uint32_t(direction);
    message.data.data32[3] = 1; // the left button
    message.data.data32[4] = 1; // from a normal application
    xcb_send_event(x->connection(), 0, x->rootWindow(),
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&message));
    x->flush();
    // Edges and corners resize: a live resize until the manager lets go of
    // the pointer (the crossing of its ungrab, or a move without the button).
    if (direction < 8 && !liveResizing) {
        liveResizing = true;
        window->liveResize(true);
    }
}

void VazWindowPrivate::endLiveResize()
{
    // Several events can announce the end of a resize; the first one counts and the later ones do
    // nothing.
    if (!liveResizing)
        return;
    liveResizing = false;
    window->liveResize(false);
}

// Asks the window manager to change one or two states of a mapped window in a single message. The
// manager may refuse; what it decided comes back as a property change. Before the map such a
// message has no effect, so setFloating writes the property then.
void VazWindowPrivate::sendWindowState(int action, const char* first, const char* second)
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return;
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xWindow;
    message.type = x->atom("_NET_WM_STATE");
    message.data.data32[0] = uint32_t(action); // 0 remove, 1 add, 2 toggle
    message.data.data32[1] = x->atom(first);
    message.data.data32[2] = second ? x->atom(second) : 0;
    message.data.data32[3] = 1;
    xcb_send_event(x->connection(), 0, x->rootWindow(),
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&message));
    x->flush();
}

// Follows the window manager's word on full screen and not our own request. Only that state is
// read, so a change of another one ends at the comparison below.
void VazWindowPrivate::readWindowState()
{
    Platform::X11Display* x = display();
    if (!x || !xWindow)
        return;
    xcb_connection_t* c = x->connection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xWindow, x->atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    bool full = false;
    if (reply && reply->format == 32) {
        const uint32_t* atoms = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        const uint32_t wanted = x->atom("_NET_WM_STATE_FULLSCREEN");
        for (int i = 0; i < count; ++i)
            full = full || atoms[i] == wanted;
    }
    std::free(reply);
    if (full == fullScreen)
        return;
    VazWindowPrivate::WeakHandle handle = weakHandle;
    // Kept aside because the flag update and the handler below may change the limits.
    const int minW = minWidth, minH = minHeight, maxW = maxWidth, maxH = maxHeight;
    fullScreen = full;
    leavingFullScreen = false;
    // Runs after fullScreen is updated and is forced, so that the hints are written again without
    // making the window anew.
    applyWindowFlags(true);
    window->fullScreenChanged();
    if (!*handle)
        return;
    VazWindowPrivate::refreshCursors();
    // In full screen the window keeps the limits it had just before.
    if (full) {
        window->setMinimumSize(minW, minH);
        window->setMaximumSize(maxW, maxH);
    }
}

// Applies a new scale to the windows that have another one. A window 800 pixels wide keeps them
// when the scale goes from 1 to 2, and its root shrinks from 800 to 400 points.
void VazWindowPrivate::backingMayHaveChanged()
{
    VazWindowCoordinator* canvas = VazWindowCoordinator::existing();
    Platform::X11Display* x = display();
    if (!canvas || !x)
        return;
    const float now = float(x->scale());
    std::vector<VazWindowPrivate::WeakHandle> handles;
    for (VazWindow* window : canvas->windows())
        handles.push_back(window->privatePart()->weakHandle);
    for (const VazWindowPrivate::WeakHandle& handle : handles) {
        if (!*handle)
            continue;
        VazWindowPrivate* d = (*handle)->privatePart();
        if (!d->xWindow || d->scale == now)
            continue;
        // The window keeps its pixels; its points follow the new scale.
        d->scale = now;
        // The cursor image depends on the scale, so the same shape has to be set again.
        d->shownCursor = -1;
        d->syncRootSize();
        d->updateCursor();
        d->root.markDirty(1);
        (*handle)->backingChanged();
    }
}

// Delivers one key event. An open child takes it first, then come the key monitor and the menu
// bar; what is left goes through deliverKey, either as modifier changes or as a key record.
void VazWindowPrivate::handleKey(xcb_key_press_event_t* event, bool press)
{
    // The open child window takes the owner's keys.
    if (openChildWindow) {
        openChildWindow->privatePart()->handleKey(event, press);
        return;
    }
    Platform::X11Keyboard* keyboard = coordinator()->keyboard();
    if (!keyboard)
        return;
    // X gives the modifiers as they were just before this event, without the effect of the key
    // itself. For a modifier key the new state is therefore worked out below.
    const uint32_t before = Platform::X11Keyboard::modifiersFromCoreState(event->state);
    const Platform::X11Keyboard::Key key = keyboard->translate(event->detail);
    // The monitor sees presses of ordinary keys, not releases or modifier keys. Returning true
    // keeps the key from everyone after it.
    if (press && !key.modifierKey) {
        if (VazWindow::KeyMonitor monitor = VazWindow::keyMonitor()) {
            VazWindowPrivate::WeakHandle handle = weakHandle;
            Input::setCurrentModifiers(before);
            if (monitor(window, before & 0xF, VazShortcut::fromX11KeyCode(event->detail)) || !*handle)
                return;
        }
    }
    // The menu bar's keys (F10, a lone Alt, the arrows while it is
    // highlighted); modifier keys reach the window as well.
    if (menuBar) {
        VazWindowPrivate::WeakHandle handle = weakHandle;
        const bool taken = menuBar->key(key.keysym, press, key.modifierKey);
        if (!*handle)
            return;
        // A modifier key goes on even when the menu bar took it, so that the window's idea of the
        // held modifiers stays right.
        if (taken && !key.modifierKey)
            return;
    }
    if (key.modifierKey) {
        keysDown.erase(event->detail);
        // The bits are 1 for Shift, 2 for Super, 4 for Alt and Meta and 8 for Control. Other
        // modifier keys leave the bit at 0, which makes the states before and after equal.
        uint32_t bit = 0;
        switch (key.keysym) {
        case 0xffe1: // Shift_L
        case 0xffe2:
            bit = 1;
            break;
        case 0xffeb: // Super_L
        case 0xffec:
            bit = 2;
            break;
        case 0xffe9: // Alt_L
        case 0xffea:
        case 0xffe7: // Meta_L
        case 0xffe8:
            bit = 4;
            break;
        case 0xffe3: // Control_L
        case 0xffe4:
            bit = 8;
            break;
        default:
            break;
        }
        // With Shift held (1), pressing Control gives 1 | 8 = 9; releasing Shift then gives 9 & ~1
        // = 8. Each difference becomes key events for the window.
        const uint32_t after = press ? (before | bit) : (before & ~bit);
        Input::setCurrentModifiers(after);
        VazWindowPrivate::WeakHandle handle = weakHandle;
        for (const KeyEvent& change : KeyEvent::modifierKeyEvents(before, after)) {
            deliverKey(change);
            if (!*handle)
                return;
        }
        return;
    }
    Input::setCurrentModifiers(before);
    KeyRecord record = key.record;
    if (press) {
        // A press of a key code that is still in the set, with no release in between, counts as a
        // repeat. The set uses the physical code, so a change of layout while a key is held does
        // not confuse it.
        record.repeat = !keysDown.insert(event->detail).second;
    } else {
        keysDown.erase(event->detail);
    }
    // Recorded before the delivery, so handlers already see the new state of the space key, and it
    // is kept even if one of them takes the key.
    if (record.charactersIgnoringModifiers == KString(" "))
        VazApplication::setSpaceKeyDown(press);
    KeyEvent keyEvent = KeyEvent::fromKeyRecord(record, press ? KeyEvent::Press : KeyEvent::Release);
    // Escape closes a transient child window.
    if (press && keyEvent.key == KeyEvent::Key_Escape && (styleFlags & 0x308) == 0x308) {
        window->close();
        return;
    }
    deliverKey(keyEvent);
}
