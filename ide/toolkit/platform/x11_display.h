#pragma once

// The window layer's connection to the X server: opened lazily by the window
// coordinator, watched by the main thread's run loop, with events dispatched
// from a closure posted to the main loop (never from inside the descriptor
// watch, so a nested run of the loop still sees X events).

#include "core/geometry/rect.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <xcb/xcb.h>

namespace Platform {

class RunLoopFdWatch;
class RunLoopObserver;

class X11Display {
public:
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // Connects to the named display (null or empty: $DISPLAY). On failure
    // null, with the reason in error.
    static std::unique_ptr<X11Display> open(const char* name, std::string* error);

    xcb_connection_t* connection() const { return m_connection; }
    xcb_screen_t* screen() const { return m_screen; }
    int screenNumber() const { return m_screenNumber; }
    uint32_t rootWindow() const;
    const std::string& name() const { return m_name; }
    bool hasError() const;
    void flush();

    // The atom of a name, interned on first use (0 when the server refuses).
    uint32_t atom(const char* name);

    // Events go to the handler, at most maxBatch per turn of the main loop;
    // the rest wait for the next turn. The lost handler runs once, from a
    // posted closure, when the connection breaks.
    using EventHandler = std::function<void(xcb_generic_event_t*)>;
    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }
    void setLostHandler(std::function<void()> handler) { m_lost = std::move(handler); }
    // Starts watching the connection on the calling thread's run loop.
    void startWatching();
    static constexpr int maxBatch = 256;
    // Dispatches what is queued now (tests and nested waits).
    void dispatchPending();

    // The screen in pixels, its work area (the window manager's
    // _NET_WORKAREA, else the whole screen) with the origin at the top left.
    int screenWidth() const;
    int screenHeight() const;
    KRecti workArea();
    // Points per pixel from Xft.dpi (96: 1, 192: 2).
    double scale();
    // The first RandR output's refresh in Hz; 0 when the server gives none.
    double refreshRate();
    static double refreshRateFor(uint32_t dotClock, uint32_t htotal, uint32_t vtotal);

    // The monitors (RandR CRTCs that show a mode), in root pixels from the
    // top left; the whole screen when RandR names none. Kept until RandR
    // reports a change (monitorsChanged).
    const std::vector<KRecti>& monitors();
    // The monitor that holds most of a rectangle (the first of equals); -1
    // when it overlaps none.
    static int monitorIndexFor(const std::vector<KRecti>& monitors, const KRecti& rect);
    // RandR's events: whether the event is one (then the monitors and the
    // screen size are read again).
    bool handleRandrEvent(xcb_generic_event_t* event);

    // The first event code of the XKB extension (0 without it).
    uint8_t xkbEventBase() const { return m_xkbEventBase; }
    void setXkbEventBase(uint8_t base) { m_xkbEventBase = base; }

private:
    X11Display() = default;
    void readEvents();
    void postDispatch();
    void connectionLost();

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    int m_screenNumber = 0;
    std::string m_name;
    EventHandler m_handler;
    std::function<void()> m_lost;
    std::shared_ptr<RunLoopFdWatch> m_watch;
    std::shared_ptr<RunLoopObserver> m_observer;
    std::deque<xcb_generic_event_t*> m_queue;
    std::unordered_map<std::string, uint32_t> m_atoms;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_posted = false;
    bool m_lostReported = false;
    uint8_t m_xkbEventBase = 0;
    uint8_t m_randrEventBase = 0;
    int m_width = 0, m_height = 0;
    std::vector<KRecti> m_monitors;
    bool m_monitorsKnown = false;
};

} // namespace Platform
