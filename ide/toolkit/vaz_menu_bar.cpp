/*
 * Draws a window's menu titles on a child X window and turns clicks and keys into open menus. No
 * title is cached: menus() and layout() are worked out afresh for painting, hit testing and
 * tracking, so an index names the same title in each while the menus stay unchanged. dispatch
 * finds the bar for an X event through a process-wide map, and a left press leads to track, which
 * runs popup after popup until one answers -1. key adds a second state, keyboard mode, in which a
 * title is lit with no menu open; it is ended before track starts.
 */
#include "ide/toolkit/vaz_menu_bar.h"

#include "core/log/kdebug.h"
#include "core/text/platform/text_font.h"
#include "core/text/text_document.h"
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/platform/x11_keyboard.h"
#include "ide/toolkit/vaz_menu.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "ide/toolkit/vaz_window_private.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item_vg_native.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/nvg_painter.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace {

// Used both to measure the titles in textWidth and to draw them, so the spans from layout fit the
// text on the strip.
constexpr float fontSize = 13;
constexpr float titlePadding = 10;
constexpr float firstTitleX = 6;

// Bare pointers by X window id. The constructor adds an entry and the destructor erases it, so an
// event still queued for a destroyed strip finds no bar.
std::unordered_map<uint32_t, VazMenuBar*>& bars()
{
    static std::unordered_map<uint32_t, VazMenuBar*> map;
    return map;
}

Platform::X11Display* display()
{
    VazWindowCoordinator* coordinator = VazWindowCoordinator::existing();
    return coordinator && coordinator->hasNative() ? coordinator->display() : nullptr;
}

float textWidth(const KString& text)
{
    TextDocument document(text, TextFont::lookup(KString(), fontSize));
    return document.layoutRect().width();
}

} // namespace

std::vector<VazMenu*> VazMenuBar::menus()
{
    // The application menu goes in without a test, so the list is never empty; key relies on that
    // when it takes an index modulo the count.
    std::vector<VazMenu*> list = {VazMenu::applicationMenu()};
    for (const VazMenu::Row& row : VazMenu::mainMenu()->rows()) {
        if (row.submenu && !row.hidden)
            list.push_back(row.submenu);
    }
    return list;
}

std::vector<VazMenuBar::Title> VazMenuBar::layout() const
{
    std::vector<Title> titles;
    float x = firstTitleX;
    for (VazMenu* menu : menus()) {
        Title title;
        title.x = x;
        // Rounded up so that each title starts on a whole point: a text 30.2 wide gives ceil(50.2)
        // = 51, and with the first title at 6 the second begins at 57.
        title.width = std::ceil(textWidth(menu->title()) + 2 * titlePadding);
        titles.push_back(title);
        x += title.width;
    }
    return titles;
}

int VazMenuBar::titleAt(float x) const
{
    const std::vector<Title> titles = layout();
    for (size_t i = 0; i < titles.size(); ++i) {
        // The right edge is excluded: neighbours share an edge, and a point on it belongs to the
        // right-hand title alone.
        if (x >= titles[i].x && x < titles[i].x + titles[i].width)
            return int(i);
    }
    return -1;
}

VazMenuBar::VazMenuBar(VazWindowPrivate* window) : m_window(window), m_root(true)
{
    // Returning early leaves m_xWindow at 0 and m_surface null, which resize, paint and the
    // destructor test before they touch anything native.
    Platform::X11Display* x = display();
    if (!x || !window->xWindow)
        return;
    xcb_connection_t* c = x->connection();
    // The strip takes the window's visual, so the same config draws on both.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window->xWindow), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window->xWindow), nullptr);
    if (!attributes || !geometry) {
        std::free(attributes);
        std::free(geometry);
        return;
    }
    const xcb_visualid_t visual = attributes->visual;
    const uint8_t depth = geometry->depth;
    std::free(attributes);
    std::free(geometry);
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, x->rootWindow(), visual);
    m_xWindow = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW;
    // xcb reads these in rising order of the mask bits, whatever order the flags are written in:
    // border pixel, event mask, colormap. A further attribute needs its value at the matching
    // place.
    const uint32_t values[] = {0, events, colormap};
    xcb_create_window(c, depth, m_xWindow, window->xWindow, 0, 0, uint16_t(std::max(window->pixelWidth, 1)),
        uint16_t(pixels()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
        XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    xcb_free_colormap(c, colormap);
    using CreateSurface = EGLSurface (*)(EGLDisplay, EGLConfig, void*, const EGLint*);
    auto createSurface = reinterpret_cast<CreateSurface>(eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    // The platform call takes a pointer to the window id, not the id itself, hence this local
    // copy.
    xcb_window_t native = m_xWindow;
    m_surface = createSurface
        ? createSurface(window->context.eglDisplay(), window->context.eglConfig(), &native, nullptr)
        : EGL_NO_SURFACE;
    if (m_surface == EGL_NO_SURFACE) {
        KDebug::errorFormat("menu bar: no EGL window surface (EGL error 0x%x)", eglGetError());
        // Without a surface paint does nothing, but the strip is still mapped and registered below
        // and goes on receiving events.
        m_surface = nullptr;
    }
    xcb_map_window(c, m_xWindow);
    x->flush();
    bars()[m_xWindow] = this;

    ItemVGNative* item = static_cast<ItemVGNative*>(createComponentInstance<ItemVGNative>(nullptr, 0, 0));
    m_item = GC::Root<Object>(item);
    item->paintDelegate().connect([this](ItemVGNative* self, NVGPainter& p) {
        const float w = self->width();
        const bool dark = VazMenu::isDark();
        p.beginPath();
        p.rect(0, 0, w, height);
        p.setFillColor(dark ? Color(0x333333u) : Color(0xF2F2F2u));
        p.fill();
        p.beginPath();
        // The bottom point is the dividing line; the fill of a lit title stops at height - 1 = 23
        // to leave it visible.
        p.rect(0, height - 1, w, 1);
        p.setFillColor(dark ? Color(0x4A4A4Au) : Color(0xCFCFCFu));
        p.fill();
        p.setFontSize(fontSize);
        const std::vector<VazMenu*> list = menus();
        const std::vector<Title> titles = layout();
        for (size_t i = 0; i < list.size() && i < titles.size(); ++i) {
            const bool lit = int(i) == m_highlighted;
            if (lit) {
                p.beginPath();
                p.rect(titles[i].x, 0, titles[i].width, height - 1);
                p.setFillColor(Color(0x2196F3u));
                p.fill();
            }
            p.setFillColor(lit ? Color(0xFFFFFFu) : (dark ? Color(0xF0F0F0u) : Color(0x1A1A1Au)));
            p.drawText(list[i]->title(), NVGPainter::Left | NVGPainter::VerticalCenter, titles[i].x + titlePadding,
                height / 2);
        }
    });
    m_root.setSizeMode(Canvas::Root::SizeIndependent);
    m_root.setItem(item);
    resize();
}

VazMenuBar::~VazMenuBar()
{
    // track may be further up the call stack, inside a popup's nested loop. Closing the menus lets
    // that popup return, and track then tests the window's handle before it goes on.
    if (m_tracking)
        VazMenu::closeAll();
    // This calls into the window's root and update, and the surface below needs its context, so
    // the bar must be destroyed while its VazWindowPrivate is still whole.
    if (m_keyboardMode)
        endKeyboardMode();
    m_root.setItem(nullptr);
    bars().erase(m_xWindow);
    Platform::X11Display* x = display();
    if (m_surface)
        eglDestroySurface(m_window->context.eglDisplay(), m_surface);
    if (x && m_xWindow) {
        xcb_destroy_window(x->connection(), m_xWindow);
        x->flush();
    }
}

int VazMenuBar::pixels() const
{
    // 24 points give 30 pixels at scale 1.25; at 1.3, 31.2 rounds to 31. The X window, the
    // viewport and the hit test in track all take the height from here and so agree.
    return int(std::lround(height * m_window->scale));
}

void VazMenuBar::resize()
{
    // The canvas works in points, the X window in pixels: 1000 pixels at scale 1.25 make a root
    // 800 points wide.
    const float w = float(m_window->pixelWidth) / m_window->scale;
    m_root.setSize(w, height);
    m_root.setScale(m_window->scale);
    if (Object* object = m_item.get()) {
        Item* item = static_cast<Item*>(object);
        item->setWidth(w);
        item->setHeight(height);
    }
    Platform::X11Display* x = display();
    if (x && m_xWindow) {
        // At least 1, since X refuses a window of zero width.
        const uint32_t values[] = {uint32_t(std::max(m_window->pixelWidth, 1)), uint32_t(pixels())};
        xcb_configure_window(x->connection(), m_xWindow, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        x->flush();
    }
    m_root.markDirty(1);
}

void VazMenuBar::paint()
{
    // If the context cannot be made current the root stays dirty, because clearDirty is reached
    // only after the swap.
    if (!m_surface || !m_window->context.makeCurrentOn(m_surface))
        return;
    const float s = m_window->scale;
    m_root.setScale(s);
    kgl().glViewport(0, 0, GLsizei(std::max(m_window->pixelWidth, 1)), GLsizei(pixels()));
    VazWindowCoordinator::instance()->gl().paintCurrentViewport(&m_root, nullptr);
    eglSwapBuffers(m_window->context.eglDisplay(), m_surface);
    m_root.clearDirty(1);
    // The window's surface is made current again by its next frame, not
    // here: the driver reads a window's size when its surface is first made
    // current after a swap, and a resize arriving between now and that frame
    // would otherwise be missed (the frame drawn into the old size).
}

void VazMenuBar::setHighlighted(int index)
{
    if (m_highlighted == index)
        return;
    m_highlighted = index;
    m_root.markDirty(1);
    m_window->root.markDirty(1);
    m_window->window->update();
}

bool VazMenuBar::dispatch(xcb_generic_event_t* event, uint32_t target)
{
    auto found = bars().find(target);
    if (found == bars().end())
        return false;
    found->second->handleEvent(event);
    return true;
}

void VazMenuBar::handleEvent(xcb_generic_event_t* event)
{
    // The top bit marks events that a client sent with SendEvent; without the mask they would
    // match no case.
    const uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_EXPOSE:
        m_root.markDirty(1);
        m_window->root.markDirty(1);
        m_window->window->update();
        break;
    case XCB_BUTTON_PRESS: {
        auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
        if (button->detail != 1)
            break;
        if (m_keyboardMode)
            endKeyboardMode();
        // event_x is in pixels and titleAt takes points: pixel 90 at scale 1.5 is point 60. A
        // press beside the titles gives -1 and opens nothing.
        const int index = titleAt(float(button->event_x) / m_window->scale);
        if (index >= 0)
            track(index, false);
        break;
    }
    default:
        break;
    }
}

void VazMenuBar::track(int index, bool fromKeyboard)
{
    // Popups run a nested main loop, so a press can arrive while one is open; this keeps a second
    // track from starting inside the first.
    if (m_tracking || VazMenu::isTracking())
        return;
    Platform::X11Display* x = display();
    if (!x)
        return;
    m_tracking = true;
    VazWindowCoordinator::instance()->menuTrackingBegan();
    // Held on the stack because the window, and the bar with it, can go while a popup runs; after
    // that no member may be read.
    VazWindowPrivate::WeakHandle handle = m_window->weakHandle;
    const uint32_t window = m_xWindow;
    bool keyboard = fromKeyboard;
    while (index >= 0) {
        const std::vector<VazMenu*> list = menus();
        // The index was answered against the previous pass's list, which may have shrunk while the
        // menu was open.
        if (index >= int(list.size()))
            break;
        const std::vector<Title> titles = layout();
        setHighlighted(index);
        m_window->paintNow();
        // The strip's position on the screen, in pixels.
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            x->connection(), xcb_translate_coordinates(x->connection(), window, x->rootWindow(), 0, 0), nullptr);
        const int ox = origin ? origin->dst_x : 0, oy = origin ? origin->dst_y : 0;
        std::free(origin);
        const float s = m_window->scale;
        const int stripHeight = pixels();
        std::vector<std::pair<int, int>> spans;
        // Neighbours round the same edge, so the spans meet without a gap: with ox 100 and scale
        // 1.5, a title from 6 to 57 covers 109 up to 186, where the next one starts.
        for (const Title& title : titles)
            spans.emplace_back(ox + int(std::lround(title.x * s)), ox + int(std::lround((title.x + title.width) * s)));
        // Captures copies and not this, so the popup can call it without reading the bar.
        auto titleUnder = [spans, oy, stripHeight](int rx, int ry) {
            if (ry < oy || ry >= oy + stripHeight)
                return -1;
            for (size_t i = 0; i < spans.size(); ++i) {
                if (rx >= spans[i].first && rx < spans[i].second)
                    return int(i);
            }
            return -1;
        };
        index = list[size_t(index)]->popupFromBar(
            spans[size_t(index)].first, oy + stripHeight, keyboard, titleUnder, index, int(list.size()));
        if (!*handle)
            return; // the window went while its menu was open
    }
    m_tracking = false;
    VazWindowCoordinator::instance()->menuTrackingEnded();
    setHighlighted(-1);
}

void VazMenuBar::endKeyboardMode()
{
    if (!m_keyboardMode)
        return;
    m_keyboardMode = false;
    VazWindowCoordinator::instance()->menuTrackingEnded();
    setHighlighted(-1);
}

bool VazMenuBar::key(uint32_t keysym, bool press, bool modifierKey)
{
    const bool alt = keysym == XKB_KEY_Alt_L || keysym == XKB_KEY_Alt_R;
    if (modifierKey) {
        if (alt && press) {
            // Alt counts only on its release, and only if no other key came between: Alt down, F
            // down, F up, Alt up clears the flag at F and toggles nothing.
            m_altAlone = true;
        } else if (alt && !press && m_altAlone) {
            m_altAlone = false;
            if (m_keyboardMode) {
                endKeyboardMode();
            } else {
                m_keyboardMode = true;
                VazWindowCoordinator::instance()->menuTrackingBegan();
                setHighlighted(0);
            }
            return true;
        } else {
            m_altAlone = false;
        }
        return false;
    }
    m_altAlone = false;
    // In keyboard mode releases are taken too, so the window does not see the release of a key
    // whose press the bar took.
    if (!press)
        return m_keyboardMode;
    if (keysym == XKB_KEY_F10) {
        if (m_keyboardMode) {
            endKeyboardMode();
        } else {
            m_keyboardMode = true;
            VazWindowCoordinator::instance()->menuTrackingBegan();
            setHighlighted(0);
        }
        return true;
    }
    if (!m_keyboardMode)
        return false;
    const int count = int(menus().size());
    switch (keysym) {
    case XKB_KEY_Left:
        // Adding count - 1 instead of subtracting 1 keeps the left side from going negative: with
        // 4 titles, 0 gives 3 % 4 = 3.
        setHighlighted((m_highlighted + count - 1) % count);
        return true;
    case XKB_KEY_Right:
        setHighlighted((m_highlighted + 1) % count);
        return true;
    case XKB_KEY_Down:
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: {
        // Saved first, because endKeyboardMode resets m_highlighted to -1 and track would then
        // open nothing.
        const int index = m_highlighted;
        endKeyboardMode();
        track(index, true);
        return true;
    }
    case XKB_KEY_Escape:
        endKeyboardMode();
        return true;
    default:
        return true; // the bar holds the keys while it is highlighted
    }
}
