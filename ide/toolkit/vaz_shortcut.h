#pragma once

// A keyboard shortcut: the key character shown, the modifier bits (Shift 1,
// Command 2, Option 4, Control 8, Fn 16) and the key's code. Key codes are
// the environment's own, numbered by the key's physical position (0 is the
// key where "a" sits on a US keyboard, 1 "s", 12 "q", 48 Tab, 53 Escape,
// 96 F5, ...), so stored shortcuts keep naming the same key under any
// layout; the X11 key codes of this machine are translated at the edge.

#include "core/string/kstring.h"

#include <cstdint>

struct KeyEvent;

class VazShortcut {
public:
    static constexpr uint32_t NoKeyCode = 0xFFFFFFFFu;
    enum Modifier : unsigned {
        Shift = 1,
        Command = 2,
        Option = 4,
        Control = 8,
        Fn = 16,
    };

    VazShortcut() = default;
    VazShortcut(unsigned modifiers, KChar key);

    void setKey(KChar key);
    void setModifiers(unsigned modifiers) { m_modifiers = modifiers; }
    KChar key() const { return m_character; }
    unsigned modifiers() const { return m_modifiers; }
    uint32_t keyCode() const { return m_vkcode; }
    bool hasKeyCode() const { return m_vkcode != NoKeyCode; }
    bool isEmpty() const { return m_character.ucs == 0; }
    bool operator==(const VazShortcut& other) const
    {
        return m_character.ucs == other.m_character.ucs && m_modifiers == other.m_modifiers &&
            m_vkcode == other.m_vkcode;
    }

    // The shortcut of a key press: its modifiers (Shift, Control, Option,
    // Command), its key code and the key character of that code.
    static VazShortcut fromEvent(uint32_t modifiers, uint32_t keyCode);

    // Display text of a key; its key character.
    static KString keyName(uint32_t keyCode);
    static KChar keyCharacter(uint32_t keyCode);

    // "shortcut:Shift|Command,S,1"; empty for no key. A shortcut without
    // modifiers writes an empty modifier field ("shortcut:,a"), which
    // fromString reads back.
    KString toString() const;
    static VazShortcut fromString(const KString& text, bool* ok = nullptr);
    // Empty text gives the fallback (ok true); otherwise fromString, the
    // fallback with ok false on failure.
    static VazShortcut fromStringOr(const KString& text, const VazShortcut& fallback, bool* ok = nullptr);

    // The key's text in the current keyboard layout without modifiers,
    // lower-cased; a dead key gives its own character (as with Space). Empty
    // without a keyboard or for a key that types nothing.
    static KString keyCodeString(uint32_t keyCode);
    // The lowest key code (0 to 127) whose keyCodeString is exactly the
    // character; NoKeyCode when none. The table is made once, at first use.
    static uint32_t keyCodeForCharacter(KChar character);

    // The environment's key code of an X11 key code, and back; NoKeyCode and 0
    // for keys outside the table.
    static uint32_t fromX11KeyCode(uint32_t x11KeyCode);
    static uint32_t toX11KeyCode(uint32_t keyCode);

private:
    KChar m_character;
    unsigned m_modifiers = 0;
    uint32_t m_vkcode = NoKeyCode;
};
