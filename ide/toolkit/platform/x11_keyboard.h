#pragma once

// Keys over xkbcommon-x11: the server's core keyboard keymap and state,
// detectable auto-repeat (a held key sends presses without releases), key
// records with the function-key characters, and the modifier bits (Shift 1,
// Super as Command 2, Alt as Option 4, Control 8).

#include "runtime/input/key_event.h"

#include <cstdint>
#include <memory>

struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace Platform {

class X11Keyboard {
public:
    X11Keyboard() = default;
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    // Sets up XKB on the connection; false (logged once) without it.
    bool setup(xcb_connection_t* connection);
    bool isReady() const { return m_state != nullptr; }
    // The first event code of the XKB extension.
    uint8_t eventBase() const { return m_eventBase; }
    // An XKB event (state or keymap change) from the server.
    void handleXkbEvent(const void* event);
    // Reads the whole state again (focus came back from another client).
    void refreshState();

    struct Key {
        KeyRecord record;
        uint32_t keysym = 0;
        bool modifierKey = false;
    };
    // The record of a key code as the state stands (before the key's own
    // change: a press of Shift types as unshifted).
    Key translate(uint32_t keycode) const;
    // The text of a key code in the current layout at its first level (no
    // modifiers); a dead key gives its spacing character (as the dead key
    // followed by Space types). Empty for keys that type nothing.
    KString baseText(uint32_t keycode) const;
    // Program modifier bits of the current state.
    uint32_t modifiers() const;
    // Program modifier bits from a core event's state field.
    static uint32_t modifiersFromCoreState(uint16_t state);

private:
    void reloadKeymap();

    xcb_connection_t* m_connection = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    int32_t m_device = -1;
    uint8_t m_eventBase = 0;
};

} // namespace Platform
