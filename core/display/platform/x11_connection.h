#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace Platform {

class X11ConnectionPrivate;

// One connection to an X server over XCB, shared by the platform layers that
// talk to the display (the clipboard now, the window layer later). Opening is
// explicit and cheap to refuse: callers open it on first need, so tools that
// never touch the display run without one. Atoms are interned once and cached.
// XCB itself is thread-safe; the atom caches are guarded here.
class X11Connection {
public:
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Connects to the named display (null: $DISPLAY). Null, with one log line,
    // when no display is named or the server refuses.
    static std::unique_ptr<X11Connection> open(const char* display = nullptr);

    xcb_connection_t* connection() const;
    uint32_t rootWindow() const;
    // True once the connection has broken; every later request fails.
    bool hasError() const;
    // The largest request the server takes, in bytes.
    size_t maximumRequestBytes() const;

    // The atom of a name, interned on first use; 0 when the server refuses.
    uint32_t atom(const std::string& name);
    // Several atoms at once, in one round trip for those not cached yet.
    std::vector<uint32_t> atoms(const std::vector<std::string>& names);
    // The name of an atom; empty when the server knows none.
    std::string atomName(uint32_t atom);
    std::vector<std::string> atomNames(const std::vector<uint32_t>& atoms);

    // An unmapped input-only window on the root, receiving the given events.
    uint32_t createHiddenWindow(uint32_t eventMask);
    void destroyWindow(uint32_t window);

    // The next event, blocking; null when the connection broke. Free it with
    // free(). One thread at a time may wait.
    xcb_generic_event_t* waitForEvent();
    // Wakes a thread blocked in waitForEvent by sending the window a client
    // message of the given type.
    void sendWakeUp(uint32_t window, uint32_t type);
    void flush();

private:
    X11Connection();
    std::unique_ptr<X11ConnectionPrivate> d;
};

} // namespace Platform
