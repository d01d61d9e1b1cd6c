#pragma once

// The in-window menu bar (X11 has no global one): a 24-point strip at the top
// of a window given VazWindow::setShowsMainMenu(true), a child X window with
// its own EGL surface and canvas root, showing the application menu's title
// and those of the main menu. The window's root starts below it.

#include "runtime/canvas/canvas.h"
#include "vm/object/gc.h"

#include <cstdint>
#include <vector>

#include <xcb/xcb.h>

class VazMenu;
class VazWindowPrivate;

class VazMenuBar {
public:
    static constexpr float height = 24;

    explicit VazMenuBar(VazWindowPrivate* window);
    ~VazMenuBar();
    VazMenuBar(const VazMenuBar&) = delete;
    VazMenuBar& operator=(const VazMenuBar&) = delete;

    // The strip's height in pixels at the window's scale.
    int pixels() const;
    // The window's size in pixels changed.
    void resize();
    // Paints the strip on its own surface (the window's context is current).
    void paint();
    // An event of the strip's own X window; true when it was one.
    static bool dispatch(xcb_generic_event_t* event, uint32_t target);
    // Keys of the window: F10 and a lone Alt highlight the first title, the
    // arrows move, Down and Return open. True when the bar took the key.
    bool key(uint32_t keysym, bool press, bool modifierKey);

    // The menus the strip shows: the application menu, then the main menu's.
    static std::vector<VazMenu*> menus();
    // The titles' left edges and widths in points.
    struct Title {
        float x = 0, width = 0;
    };
    std::vector<Title> layout() const;
    int highlighted() const { return m_highlighted; }
    uint32_t nativeWindow() const { return m_xWindow; }

private:
    void handleEvent(xcb_generic_event_t* event);
    // Opens the menu of a title below it and follows the pointer and the
    // arrows across titles until a menu closes for good.
    void track(int index, bool fromKeyboard);
    void setHighlighted(int index);
    void endKeyboardMode();
    int titleAt(float x) const;

    VazWindowPrivate* m_window;
    uint32_t m_xWindow = 0;
    void* m_surface = nullptr;
    Canvas::Root m_root;
    GC::Root<Object> m_item;
    int m_highlighted = -1;
    bool m_keyboardMode = false;
    bool m_tracking = false;
    bool m_altAlone = false;
};
