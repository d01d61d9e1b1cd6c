#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

// What the window layer hands over for one key-down or key-up: the
// characters the key produced (with the platform's function-key characters
// for keys that type nothing), the characters ignoring modifiers, and
// whether it is an auto-repeat.
struct KeyRecord {
    KString characters;
    KString charactersIgnoringModifiers;
    bool repeat = false;
};

// A key event as items receive it. Key codes index the key name table.
struct KeyEvent {
    enum Type : int32_t {
        Press = 0,
        Release = 1
    };
    enum Key : int32_t {
        Key_Up = 0,
        Key_Down = 1,
        Key_Left = 2,
        Key_Right = 3,
        Key_Back = 4,
        Key_Backspace = 5,
        Key_Delete = 6,
        Key_Return = 7,
        Key_Tab = 8,
        Key_Backtab = 9,
        Key_Control = 10,
        Key_Alt = 11,
        Key_Shift = 12,
        Key_Meta = 13,
        Key_Escape = 14,
        Key_Home = 15,
        Key_End = 16,
        Key_PageUp = 17,
        Key_PageDown = 18,
        Key_0 = 19, // to Key_9 = 28
        Key_A = 29, // to Key_Z = 54
        Key_F1 = 55, // to Key_F12 = 66
        Key_Unknown = 67,
    };

    uint32_t modifiers = 0; // Input::Modifier bits
    int32_t type = Press;
    bool isAutoRepeat = false;
    int32_t key = Key_Unknown;
    KString text; // the typed text; empty for keys that type nothing
    // The characters as delivered, or those ignoring modifiers when none came
    // and Option or Control is held (a dead key).
    KString keyCharacters;

    // The event of a key record: code and text from its first character,
    // modifiers from Input::currentModifiers().
    static KeyEvent fromKeyRecord(const KeyRecord& record, int32_t type);
    // The press or release events of the modifier keys whose bit differs
    // between previous and current, Shift, Control, Command, Option in that
    // order; each carries current with its own bit toggled.
    static std::vector<KeyEvent> modifierKeyEvents(uint32_t previous, uint32_t current);

    bool isPress() const { return type == Press; }
    bool isRelease() const { return type == Release; }
    bool isShift() const { return modifiers & 0x1; }
    bool isCommand() const { return modifiers & 0x2; }
    bool isOption() const { return modifiers & 0x4; }
    bool isControl() const { return modifiers & 0x8; }
    bool isDeleteKey() const { return key == Key_Backspace || key == Key_Delete; }
    bool isModifierKey() const { return key >= Key_Control && key <= Key_Meta; }
    // "Key_Up" ... "Key_Unknown"; out-of-range codes are "Key_Unknown".
    static const char* keyName(int32_t key);
};
