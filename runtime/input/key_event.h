#pragma once

#include "core/string/kstring.h"

#include <cstdint>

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
    KString text; // the typed text
    KString unmodifiedText; // the text without modifiers

    bool isPress() const { return type == Press; }
    bool isDeleteKey() const { return key == Key_Backspace || key == Key_Delete; }
    // "Key_Up" ... "Key_Unknown"; out-of-range codes are "Key_Unknown".
    static const char* keyName(int32_t key);
};
