/*
 * Implements a top-level window as a thin public face over VazWindowPrivate, which holds the state
 * and talks to the X server. Calls here check their preconditions, store the new value in d and
 * have the private part apply it, while lookups go through the coordinator's list of windows.
 * Geometry is in points with the origin at the bottom left, whereas rectangles inside a window run
 * down from its top, so the placing code converts between the two. Calls that can run outside code
 * check a weak handle before they touch the window again. The handlers at the end are defaults
 * that mostly do nothing.
 */
#include "ide/toolkit/vaz_window.h"

#include "core/log/kdebug.h"
#include "core/settings/ksettings.h"
#include "ide/toolkit/kivo_theme.h"
#include "ide/toolkit/platform/x11_cursors.h"
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "ide/toolkit/vaz_window_private.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/input/key_event.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"

#include <EGL/egl.h>
#include <xcb/xcb.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>

namespace {

// One delay for the whole process, set through the static setter and read by the private part
// through autosaveDelayMs().
unsigned g_autosaveDelayMs = 3000;

} // namespace

VazWindow::VazWindow(int styleFlags, ParentChild* parent) : ParentChild(parent)
{
    d = new VazWindowPrivate(styleFlags, this, nullptr);
    applyTheme();
}

VazWindow::VazWindow(int styleFlags, VazWindow* ownerWindow) : ParentChild(ownerWindow)
{
    d = new VazWindowPrivate(styleFlags, this, ownerWindow);
    applyTheme();
}

// Windows with neither themed flag keep their own colour and never listen to the theme. The others
// take the colour at once and again on every theme change.
void VazWindow::applyTheme()
{
    if (!(d->styleFlags & (ThemedBackground | ThemedHeaderBackground)))
        return;
    applyThemeColors();
    KivoTheme::instance()->changed.connect(this, &VazWindow::applyThemeColors);
}

void VazWindow::applyThemeColors()
{
    // The header colour wins when both themed flags are set.
    setBackgroundColor(
        (d->styleFlags & ThemedHeaderBackground) ? KivoTheme::headerBackground() : KivoTheme::background());
}

void VazWindow::addDragBlockerRect(const KRect& rect)
{
    // Only taken while a collection is running. The negated comparisons drop empty and inverted
    // rectangles, and also those with NaN edges, which a plain "x1 <= x0" would let through.
    if (!d->collectingDragBlockers || !(rect.x1 > rect.x0) || !(rect.y1 > rect.y0))
        return;
    d->collectedDragBlockers.push_back(rect);
}

const std::vector<KRect>& VazWindow::dragBlockerRects() const
{
    return d->dragBlockerRects;
}

VazWindow::~VazWindow()
{
    // The actions left in the shortcut list forget the window (those it owns
    // go with its children, after this).
    detachActions();
    delete d;
    d = nullptr;
    windowClosed.clear();
    keyChanged.clear();
}

Canvas::Root* VazWindow::root() const
{
    return &d->root;
}

// Searches the live windows instead of keeping a back pointer. It uses existing(), so a lookup
// never creates the coordinator.
VazWindow* VazWindow::fromRoot(const Canvas::Root* root)
{
    VazWindowCoordinator* coordinator = VazWindowCoordinator::existing();
    if (!coordinator || !root)
        return nullptr;
    for (VazWindow* window : coordinator->windows()) {
        if (window->root() == root)
            return window;
    }
    return nullptr;
}

VazWindow* VazWindow::fromItem(Item* item)
{
    return fromRoot(CanvasRoot::showing(item));
}

// Goes by the focus state of the canvas root, while keyWindow() goes by the window's own key flag.
// The first match in the coordinator's list is returned.
VazWindow* VazWindow::activeWindow()
{
    VazWindowCoordinator* coordinator = VazWindowCoordinator::existing();
    if (!coordinator)
        return nullptr;
    for (VazWindow* window : coordinator->windows()) {
        if (window->root()->windowFocused())
            return window;
    }
    return nullptr;
}

VazWindow* VazWindow::keyWindow()
{
    VazWindowCoordinator* coordinator = VazWindowCoordinator::existing();
    if (!coordinator)
        return nullptr;
    for (VazWindow* window : coordinator->windows()) {
        if (window->isKey())
            return window;
    }
    return nullptr;
}

void VazWindow::show()
{
    // A popover shows only through showAsPopover (it needs its anchor).
    if (d->shown || !d->xWindow || (d->styleFlags & Popover))
        return;
    d->present();
}

// Opens the window under a rectangle of its owner, with their left edges in line. A window already
// shown is only moved.
void VazWindow::showBelowRect(const KRect& rect)
{
    VazWindow* ownerWindow = d->owner;
    if (!ownerWindow || !d->xWindow)
        return;
    const KRecti ownerGeometry = ownerWindow->geometry();
    const KRecti g = geometry();
    auto place = [&] {
        const int x = int(float(ownerGeometry.x0) + rect.x0);
        // Turns the rectangle's downward y into the screen's upward y and leaves a gap of 4. With
        // the owner at y 100, 600 high, rect.y1 50 and this window 200 high, y is 446: its top is
        // at 646, and the rectangle's lower edge at 650.
        const int y = int(float(ownerGeometry.y0 + ownerGeometry.height()) - rect.y1 - float(g.height()) - 4);
        setGeometry(KRecti{x, y, x + g.width(), y + g.height()});
    };
    if (!d->shown) {
        constexpr int transientChild = CustomTitleBar | FramelessChild | EscapeCloses;
        // All three style bits must be set; a window with only some of them opens without closing
        // its siblings.
        if ((d->styleFlags & transientChild) == transientChild) {
            // One open child per owner: the one before closes.
            VazWindowPrivate* ownerPart = ownerWindow->d;
            // Closing the sibling or ending the hover can run code that deletes this window. The
            // handle is copied out beforehand, since d could not be read afterwards.
            VazWindowPrivate::WeakHandle handle = d->weakHandle;
            if (ownerPart->openChildWindow && ownerPart->openChildWindow != this)
                ownerPart->openChildWindow->close();
            if (!*handle)
                return;
            ownerPart->openChildWindow = this;
            ownerPart->endHover();
            if (!*handle)
                return;
        }
        place();
        show();
    }
    place();
}

// Refused when the parent is hidden or already has a sheet, so a parent carries one sheet at a
// time.
void VazWindow::showAsSheet(VazWindow* parent)
{
    if (d->shown || !d->xWindow || !parent || parent == this || !parent->isVisible() || parent->d->sheet)
        return;
    // Both links are set before the parent is told, so its handler already sees the sheet in
    // place.
    d->sheetParent = parent;
    d->sheetMode = true;
    parent->d->sheet = this;
    d->applySheetHints();
    VazWindowPrivate::WeakHandle handle = d->weakHandle;
    parent->sheetWillBegin(d->title);
    if (!*handle)
        return;
    // The handler may have ended the sheet or moved it to another parent without deleting it;
    // showing it here would then be wrong.
    if (!d->sheetMode || d->sheetParent != parent)
        return;
    const KRecti p = parent->geometry();
    const KRecti g = geometry();
    const int x = p.x0 + (p.width() - g.width()) / 2;
    // Hangs the sheet below the parent's top edge, rounding down. For p.y1 800 and a height of
    // 300, 771.5 becomes 771 and y is 471.
    const int y = int(std::floor(double(p.y1) - 28.5)) - g.height();
    setGeometry(KRecti{x, y, x + g.width(), y + g.height()});
    show();
}

// Places the popover against a rectangle of the anchor window and shows it. For a popover already
// shown it only updates the anchor and the position; the animation, focus and joining steps are
// skipped.
void VazWindow::showAsPopover(VazWindow* anchorWindow, const KRect& rect, int animation)
{
    if (!(d->styleFlags & Popover) || !d->xWindow || !anchorWindow || anchorWindow == this)
        return;
    // Pending polish can change the root's size, so it runs before the geometry is read and the
    // position is worked out from the final size.
    Object::flushPolish();
    d->syncToRootSize();
    const bool wasShown = d->shown;
    // Leaves the old anchor's list, which would otherwise go on holding a pointer to a popover it
    // no longer anchors.
    if (d->anchor && d->anchor != anchorWindow) {
        std::vector<VazWindow*>& popups = d->anchor->d->childPopups;
        popups.erase(std::remove(popups.begin(), popups.end(), this), popups.end());
    }
    d->anchor = anchorWindow;
    if (!wasShown)
        d->popoverAnimation = animation;
    // The rectangle on the screen (points, origin bottom left).
    const KRecti a = anchorWindow->geometry();
    float left = float(a.x0) + rect.x0, right = float(a.x0) + rect.x1;
    // The rectangle's y runs down from the anchor's top: with a.y1 900, y0 20 and y1 40, top is
    // 880 and bottom 860.
    const float top = float(a.y1) - rect.y0, bottom = float(a.y1) - rect.y1;
    // A rectangle beside the screen is brought to overlap its edge by a point.
    const KRecti screen = anchorWindow->availableGeometry();
    if (float(screen.x0) > right) {
        const float shift = float(screen.x0) - right + 1;
        left += shift;
        right += shift;
    } else if (left > float(screen.x1)) {
        const float shift = left - float(screen.x1) + 1;
        left -= shift;
        right -= shift;
    }
    const KRecti g = geometry();
    const int w = g.width(), h = g.height();
    int x = int((left + right) / 2 - float(w) / 2);
    // Below is preferred. The popover goes above only if it overruns the screen's lower edge and
    // fits above; if neither side has room it stays below.
    int y = int(bottom) - h;
    // No room below: above the rectangle.
    if (y < screen.y0 && int(top) + h <= screen.y1)
        y = int(top);
    // The inner max keeps the upper bound from falling under the lower one, which std::clamp does
    // not allow. A popover 1200 wide on a screen from 0 to 1000 gets the bounds 0 and 0, so it
    // starts at the left edge.
    x = std::clamp(x, screen.x0, std::max(screen.x0, screen.x1 - w));
    setGeometry(KRecti{x, y, x + w, y + h});
    if (wasShown)
        return;
    d->focusOnMap = !(d->styleFlags & PopoverHoverToAnchor);
    d->present();
    // present() may return with the popover not shown, and it must not join the anchor's popups
    // then.
    if (!d->shown)
        return;
    // Shown: 0x40 joins the anchor's child popups (once).
    if ((d->styleFlags & PopoverJoinsAnchor) && d->anchor) {
        std::vector<VazWindow*>& popups = d->anchor->d->childPopups;
        if (std::find(popups.begin(), popups.end(), this) == popups.end())
            popups.push_back(this);
    }
}

VazWindow* VazWindow::anchorWindow() const
{
    return d->anchor;
}

bool VazWindow::isSheet() const
{
    return d->sheetMode;
}

// Takes the window off the screen without closing it: windowWillClose() and endSheet() are not
// called from here.
void VazWindow::hide()
{
    if (!d->shown)
        return;
    // Runs first, while the window still counts as shown.
    d->flushAutosaveGeometry();
    if (d->styleFlags & Popover)
        d->unmapPopover();
    else
        d->unmap();
    d->shown = false;
    hidden();
}

// Does nothing for a hidden window, so a second close has no effect. A popover and a sheet each
// have their own ending and return before windowWillClose().
void VazWindow::close()
{
    if (!d->shown)
        return;
    if (d->styleFlags & Popover) {
        d->closePopover();
        return;
    }
    d->unmap();
    if (d->sheetMode) {
        d->endSheet();
        return;
    }
    d->windowWillClose();
}

void VazWindow::raise()
{
    if (d->shown)
        d->raise();
}

void VazWindow::makeKey()
{
    if (d->shown)
        d->focus();
}

bool VazWindow::isVisible() const
{
    return d->shown;
}

bool VazWindow::isKey() const
{
    return d->key;
}

// Paints at once, whereas update() only marks the root dirty.
void VazWindow::repaint()
{
    if (d->shown)
        d->paintNow();
}

void VazWindow::update()
{
    d->root.markDirty(1);
}

void VazWindow::toggleFullScreen()
{
    if (!(d->windowFlags & FullScreenAllowed) || !d->shown)
        return;
    // Marked before the request goes out, because the window manager answers later and fullScreen
    // still holds the old state until then.
    if (d->fullScreen)
        d->leavingFullScreen = true;
    // Action 2 is the toggle of the EWMH state message. The window asks the manager and does not
    // change its own state here.
    d->sendWindowState(2, "_NET_WM_STATE_FULLSCREEN");
}

void VazWindow::setFullScreen(bool on)
{
    // Toggles only when the recorded state differs, so asking for the state already held sends
    // nothing.
    if (on != isFullScreen())
        toggleFullScreen();
}

bool VazWindow::isFullScreen() const
{
    return d->fullScreen;
}

bool VazWindow::isLeavingFullScreen() const
{
    return d->leavingFullScreen;
}

void VazWindow::minimize()
{
    Platform::X11Display* x = VazWindowCoordinator::instance()->display();
    if (!x || !d->xWindow || !d->shown)
        return;
    // ICCCM: WM_CHANGE_STATE with IconicState (3).
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = d->xWindow;
    message.type = x->atom("WM_CHANGE_STATE");
    message.data.data32[0] = 3;
    // Sent to the root window with the substructure masks, which is how a window manager receives
    // such requests.
    xcb_send_event(x->connection(), 0, x->rootWindow(),
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&message));
    x->flush();
}

void VazWindow::zoom()
{
    // Both directions travel in one message, so the manager handles them as a single change.
    if (d->shown)
        d->sendWindowState(2, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
}

KRecti VazWindow::geometry() const
{
    return d->contentGeometry();
}

KRecti VazWindow::availableGeometry() const
{
    return d->availableGeometry();
}

void VazWindow::setGeometry(const KRecti& rect)
{
    d->setContentGeometry(rect);
}

void VazWindow::move(int x, int y)
{
    const KRecti g = geometry();
    setGeometry(KRecti{x, y, x + g.width(), y + g.height()});
}

void VazWindow::setSize(int width, int height)
{
    const KRecti g = geometry();
    // A shown window keeps its top edge, a hidden one its bottom edge. At y 100 to 500, a new
    // height of 300 gives 200 to 500 when shown and 100 to 400 when hidden.
    if (d->shown)
        setGeometry(KRecti{g.x0, g.y1 - height, g.x0 + width, g.y1});
    else
        setGeometry(KRecti{g.x0, g.y0, g.x0 + width, g.y0 + height});
}

void VazWindow::resize(int width, int height)
{
    setSize(width, height);
}

// Negative limits become 0, which means no limit. A window that is now too small is enlarged at
// once, each side on its own.
void VazWindow::setMinimumSize(int width, int height)
{
    d->minWidth = std::max(0, width);
    d->minHeight = std::max(0, height);
    d->applySizeHints();
    const KRecti g = geometry();
    if (g.width() < d->minWidth || g.height() < d->minHeight)
        setSize(std::max(g.width(), d->minWidth), std::max(g.height(), d->minHeight));
}

void VazWindow::setMaximumSize(int width, int height)
{
    d->maxWidth = std::max(0, width);
    d->maxHeight = std::max(0, height);
    d->applySizeHints();
    if (!d->maxWidth && !d->maxHeight)
        return;
    const KRecti g = geometry();
    // A limit of 0 leaves that side alone: with limits of 400 and 0, a window of 500 by 900
    // becomes 400 by 900.
    const int w = d->maxWidth ? std::min(g.width(), d->maxWidth) : g.width();
    const int h = d->maxHeight ? std::min(g.height(), d->maxHeight) : g.height();
    if (w != g.width() || h != g.height())
        setSize(w, h);
}

// The minimum grows the window first and the maximum then trims it: 300 by 200 fixed at 400 by 100
// passes through 400 by 200.
void VazWindow::setFixedSize(int width, int height)
{
    setMinimumSize(width, height);
    setMaximumSize(width, height);
}

void VazWindow::center()
{
    const KRecti area = availableGeometry();
    const KRecti g = geometry();
    const int x = area.x0 + (area.width() - g.width()) / 2;
    const int y = area.y0 + (area.height() - g.height()) / 2;
    setGeometry(KRecti{x, y, x + g.width(), y + g.height()});
}

void VazWindow::setRootSize(float width, float height)
{
    d->root.setSize(width, height);
}

// Turning it on brings the root to the window's size at once; turning it off leaves the root's
// size as it is.
void VazWindow::setRootFollowsWindow(bool follows)
{
    d->rootFollows = follows;
    if (follows)
        d->syncRootSize();
}

bool VazWindow::rootFollowsWindow() const
{
    return d->rootFollows;
}

// The name is kept even when empty, but nothing is restored or sized then. Stored text takes the
// place of the default size and of the centring.
void VazWindow::setAutosaveName(const KString& name, int defaultWidth, int defaultHeight, int centre)
{
    d->autosaveName = name;
    if (name.isEmpty())
        return;
    const KString stored = KSettings().stringValue(name);
    if (!stored.isEmpty()) {
        restoreGeometry(stored);
        return;
    }
    setSize(defaultWidth, defaultHeight);
    if (centre == 1)
        center();
}

KString VazWindow::autosaveName() const
{
    return d->autosaveName;
}

KString VazWindow::geometryText() const
{
    const KRecti g = geometry();
    char text[96];
    // Writes position and size, not two corners: a window from (10, 20) to (810, 620) gives
    // "@Rect(10 20 800 600)". Four ints of up to 11 characters fit the buffer easily.
    std::snprintf(text, sizeof text, "@Rect(%d %d %d %d)", g.x0, g.y0, g.width(), g.height());
    return KString::fromCString(text);
}

namespace {

// One decimal integer of the geometry text, checked: digits only (with an
// optional sign), within int.
bool readInt(const std::string& text, size_t& at, int& value)
{
    // Reading starts at the position passed in and leaves it just after the number, so repeated
    // calls walk through the list.
    while (at < text.size() && text[at] == ' ')
        ++at;
    const size_t start = at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    // At most 11 digits keeps strtoll far from overflow; the range check below then refuses what
    // does not fit an int.
    if (at == digits || at - digits > 11)
        return false;
    const long long parsed = std::strtoll(text.c_str() + start, nullptr, 10);
    if (parsed < std::numeric_limits<int>::min() || parsed > std::numeric_limits<int>::max())
        return false;
    value = int(parsed);
    return true;
}

} // namespace

// Reads the text that geometryText() writes. Nothing is applied until the whole text has passed,
// so bad text leaves the window where it is.
void VazWindow::restoreGeometry(const KString& text)
{
    const std::string s = text.toUtf8().toStdString();
    if (s.size() < 7 || s.compare(0, 6, "@Rect(") != 0 || s.back() != ')')
        return;
    // Cuts the 6 characters in front and the closing bracket: "@Rect(1 2 3 4)" has 14 characters,
    // and the 7 from index 6 are "1 2 3 4". The length check above keeps the subtraction from
    // wrapping.
    const std::string inner = s.substr(6, s.size() - 7);
    size_t at = 0;
    int values[4];
    for (int& value : values) {
        if (!readInt(inner, at, value))
            return;
    }
    // Only spaces may follow the fourth number.
    if (inner.find_first_not_of(' ', at) != std::string::npos)
        return;
    int x = values[0], y = values[1], width = values[2], height = values[3];
    // The minimum is applied before the maximum, so the maximum wins where they conflict: with a
    // minimum of 500 and a maximum of 400 the width ends at 400.
    if (d->minWidth || d->minHeight) {
        width = std::max(width, d->minWidth);
        height = std::max(height, d->minHeight);
    }
    if (d->maxWidth || d->maxHeight) {
        if (d->maxWidth)
            width = std::min(width, d->maxWidth);
        if (d->maxHeight)
            height = std::min(height, d->maxHeight);
    }
    // A negative size refuses the text, while a size of 0 goes on and is raised to 1 below.
    if (width < 0 || height < 0)
        return;
    // Sizes the server can hold; positions so that the far edge stays in int.
    width = std::clamp(width, 1, 32767);
    height = std::clamp(height, 1, 32767);
    // Subtracting from the maximum tests the sum without overflowing. An x of 2147483000 with a
    // width of 800 is refused, as the limit is 2147482847.
    if (x > std::numeric_limits<int>::max() - width || y > std::numeric_limits<int>::max() - height)
        return;
    setGeometry(KRecti{x, y, x + width, y + height});
}

void VazWindow::setAutosaveDelayMs(unsigned ms)
{
    g_autosaveDelayMs = ms;
}

unsigned VazWindowPrivate::autosaveDelayMs()
{
    return g_autosaveDelayMs;
}

void VazWindow::setTitle(const KString& title)
{
    d->title = title;
    d->applyTitle();
}

KString VazWindow::title() const
{
    return d->title;
}

void VazWindow::setName(const KString& name)
{
    d->name = name;
}

KString VazWindow::name() const
{
    return d->name;
}

void VazWindow::setBackgroundColor(Color color)
{
    // An unchanged colour costs no repaint.
    if (color == d->background)
        return;
    d->background = color;
    d->root.setBackgroundColor(color);
    d->root.markDirty(1);
}

Color VazWindow::backgroundColor() const
{
    return d->background;
}

int VazWindow::styleFlags() const
{
    return d->styleFlags;
}

// Replaces the whole set of flags; setWindowFlag() changes just the given bits, so clearing 4 in 5
// leaves 1.
void VazWindow::setWindowFlags(int flags)
{
    d->windowFlags = flags;
    d->applyWindowFlags();
}

int VazWindow::windowFlags() const
{
    return d->windowFlags;
}

void VazWindow::setWindowFlag(int bits, bool on)
{
    setWindowFlags(on ? (d->windowFlags | bits) : (d->windowFlags & ~bits));
}

// Null is ignored and the earlier control stays. The call cache is reset because it was filled for
// the earlier control, and a control that is an Item is hidden.
void VazWindow::setMenuControl(Object* control)
{
    if (!control)
        return;
    d->menuControl = control;
    d->menuControlActive = Kivo::I::CallSiteCache{};
    if (Item* item = static_cast<Item*>(Object::castTo(control, Item::staticMetaObject())))
        item->setVisible(false);
}

void VazWindow::setTitleBarHeight(int height)
{
    d->titleBarHeight = std::max(0, height);
    d->layoutTitleBar();
}

int VazWindow::titleBarHeight() const
{
    return d->titleBarHeight;
}

void VazWindow::setTitleBarButtonOffset(int offset)
{
    d->titleBarButtonOffset = offset;
    d->layoutTitleBar();
}

int VazWindow::titleBarButtonOffset() const
{
    return d->titleBarButtonOffset;
}

KRect VazWindow::buttonsRect() const
{
    return d->buttonsRect;
}

void VazWindow::setCursor(int id)
{
    d->cursor = id;
    VazWindowPrivate::refreshCursors();
}

namespace {
// Shared by all windows of the process.
bool g_highResolutionCursors = true;
} // namespace

bool VazWindow::highResolutionCursors()
{
    return g_highResolutionCursors;
}

void VazWindow::setHighResolutionCursors(bool on)
{
    if (on == g_highResolutionCursors)
        return;
    // The flag changes before the cursors are released and refreshed, so the shapes made next
    // already follow it.
    g_highResolutionCursors = on;
    VazWindowCoordinator* canvas = VazWindowCoordinator::existing();
    if (Platform::X11Cursors* cursors = canvas ? canvas->cursors() : nullptr)
        cursors->releaseImageCursors();
    if (canvas) {
        // The image shapes are made again at the size the flag asks for.
        for (VazWindow* window : canvas->windows())
            window->d->shownCursor = -1;
    }
    VazWindowPrivate::refreshCursors();
}

void VazWindow::setAcceptedDropTypes(int types)
{
    d->acceptedDropTypes = types;
}

int VazWindow::acceptedDropTypes() const
{
    return d->acceptedDropTypes;
}

int VazWindow::cursor() const
{
    return d->cursor;
}

int VazWindow::touchMode() const
{
    return d->touchMode;
}

float VazWindow::backingScale() const
{
    return d->scale;
}

uint32_t VazWindow::nativeWindow() const
{
    return d->xWindow;
}

VazWindow* VazWindow::ownerWindow() const
{
    return d->owner;
}

// Feeds a press and then a release to the root through the coordinator's input. Each gets a fresh
// event, so nothing a handler writes into the press carries over to the release.
void VazWindow::sendKey(int keyCode, int modifiers, const KString& text)
{
    VazWindowCoordinator* canvas = VazWindowCoordinator::instance();
    for (int type : {KeyEvent::Press, KeyEvent::Release}) {
        KeyEvent event;
        event.type = type;
        event.key = keyCode;
        event.modifiers = uint32_t(modifiers);
        event.text = text;
        event.keyCharacters = text;
        canvas->input().keyEvent(&d->root, &event);
    }
}

namespace {

// Empty until the folder has been made; from then on it holds the path with a trailing slash.
std::string g_tempDirectory;

void removeTempDirectory()
{
    // Passing an error code keeps a failed removal from throwing while the process exits.
    std::error_code ignored;
    if (!g_tempDirectory.empty())
        std::filesystem::remove_all(g_tempDirectory, ignored);
}

} // namespace

// Makes the folder at the first call and returns the same path afterwards. A failure returns empty
// text and is not remembered, so the next call tries again, but it is logged only once.
KString VazWindow::tempDirectory()
{
    static std::mutex mutex;
    // Held over the check and the creation, so threads calling at the same time make the folder
    // and register its removal once.
    std::lock_guard<std::mutex> lock(mutex);
    if (!g_tempDirectory.empty())
        return KString::fromCString(g_tempDirectory.c_str());
    const KString runtime = VazApplication::runtimeDirectory();
    if (runtime.isEmpty())
        return KString();
    // The process id keeps running instances apart.
    const std::string folder = runtime.toUtf8().toStdString() + "/" + std::to_string(getpid());
    struct stat info;
    // A folder that already exists is accepted only if it is a real directory of this user with no
    // rights for others. lstat does not follow a link, and mode 0750 fails because 0750 & 077 is
    // 050.
    const bool made = ::mkdir(folder.c_str(), 0700) == 0 ||
        (errno == EEXIST && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode) &&
            info.st_uid == getuid() && !(info.st_mode & 077));
    if (!made) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            KDebug() << "VazWindow: the temporary folder " << folder.c_str() << " cannot be made safely\n";
        }
        return KString();
    }
    g_tempDirectory = folder + "/";
    // Reached only when the path has just been set, so the removal is registered once.
    std::atexit(removeTempDirectory);
    return KString::fromCString(g_tempDirectory.c_str());
}

int VazWindow::cursorFromCanvas(int value)
{
    static const int table[] = {1, 2, 4, 6, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    // The table has 17 entries for the values 3 to 19: 3 gives 1, 7 gives 3 and 19 gives 17.
    // Anything outside gives 0.
    if (value < 3 || value > 19)
        return 0;
    return table[value - 3];
}

// Remembers whether the context was really made current, so the destructor releases it only in
// that case. A null window counts as not locked.
VazWindow::ContextLock::ContextLock(VazWindow* window) : m_locked(window && window->lockContext())
{
}

VazWindow::ContextLock::~ContextLock()
{
    if (m_locked)
        GLContext::doneCurrent();
}

// False means that no context was made current for this window, so the caller must not draw; after
// true, unlockContext() releases it.
bool VazWindow::lockContext()
{
    if (!d->eglSurface || !d->context.isValid())
        return false;
    return d->context.makeCurrentOn(d->eglSurface);
}

void VazWindow::unlockContext()
{
    GLContext::doneCurrent();
}

// Needs this window's context to be current, since the viewport call acts on whichever one is.
void VazWindow::paint()
{
    const float scale = backingScale();
    d->root.setScale(scale);
    const _Vector2<float> size = d->root.size();
    // The viewport is in pixels, so the root's size in points is scaled and rounded: 333.5 points
    // at scale 1.5 are 500.25, which gives 500.
    kgl().glViewport(0, 0, GLsizei(std::lround(size.x * scale)), GLsizei(std::lround(size.y * scale)));
    const int32_t value = VazWindowCoordinator::instance()->gl().paintCurrentViewport(&d->root, nullptr);
    // The paint reports no cursor of its own (0): the hover's, which the
    // frame brought up to date before painting, stands.
    const CanvasRootInput* input = d->root.inputIfMade();
    d->setCursorShape(cursorFromCanvas(value ? value : (input && d->hovering ? input->cursor : 0)));
}

// From here on come the default handlers. Their bodies are empty, apart from
// needsContinuousPaint(), which answers false, and closed().
void VazWindow::frameTick(double)
{
}
bool VazWindow::needsContinuousPaint()
{
    return false;
}
void VazWindow::shown()
{
}
void VazWindow::hidden()
{
}
// The signal is sent from this body, so a replacement that does not call it leaves the listeners
// of windowClosed without notice.
void VazWindow::closed()
{
    windowClosed.emit();
}
void VazWindow::resized()
{
}
void VazWindow::sheetWillBegin(const KString&)
{
}
void VazWindow::sheetEnded()
{
}
void VazWindow::becameKey()
{
}
void VazWindow::resignedKey()
{
}
void VazWindow::screenChanged()
{
}
void VazWindow::backingChanged()
{
}
void VazWindow::fullScreenChanged()
{
}
void VazWindow::liveResize(bool)
{
}
void VazWindow::geometrySaved(const KString&)
{
}
void VazWindow::cancelInput()
{
}
void VazWindow::keyEvent(const KeyEvent&)
{
}
void VazWindow::wheelEvent(const WheelEvent&, float, float)
{
}
void VazWindow::mouseEvent(int, float, float, float)
{
}
void VazWindow::touchEvent(int, const TouchPoint*, int)
{
}
