/*
 * Replaces the typed text of navigation, function and editing keys with fixed characters by
 * searching a constant table, and hands back the text unchanged for keysyms outside it.
 */
#include "runtime/input/platform/key_characters.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

struct KeysymCharacter {
    uint32_t keysym;
    char16_t character;
};

// Keypad navigation keys share the character of their main-block twins, so Left and KP_Left both
// give U+F702 and cannot be told apart afterwards. Return and keypad Enter do stay distinct, with
// 13 and 3.
constexpr KeysymCharacter table[] = {
    {XKB_KEY_Up, 0xF700},
    {XKB_KEY_Down, 0xF701},
    {XKB_KEY_Left, 0xF702},
    {XKB_KEY_Right, 0xF703},
    {XKB_KEY_KP_Up, 0xF700},
    {XKB_KEY_KP_Down, 0xF701},
    {XKB_KEY_KP_Left, 0xF702},
    {XKB_KEY_KP_Right, 0xF703},
    {XKB_KEY_F1, 0xF704},
    {XKB_KEY_F2, 0xF705},
    {XKB_KEY_F3, 0xF706},
    {XKB_KEY_F4, 0xF707},
    {XKB_KEY_F5, 0xF708},
    {XKB_KEY_F6, 0xF709},
    {XKB_KEY_F7, 0xF70A},
    {XKB_KEY_F8, 0xF70B},
    {XKB_KEY_F9, 0xF70C},
    {XKB_KEY_F10, 0xF70D},
    {XKB_KEY_F11, 0xF70E},
    {XKB_KEY_F12, 0xF70F},
    {XKB_KEY_Delete, 0xF728},
    {XKB_KEY_KP_Delete, 0xF728},
    {XKB_KEY_Home, 0xF729},
    {XKB_KEY_KP_Home, 0xF729},
    {XKB_KEY_End, 0xF72B},
    {XKB_KEY_KP_End, 0xF72B},
    {XKB_KEY_Page_Up, 0xF72C},
    {XKB_KEY_KP_Page_Up, 0xF72C},
    {XKB_KEY_Page_Down, 0xF72D},
    {XKB_KEY_KP_Page_Down, 0xF72D},
    {XKB_KEY_Return, 13},
    {XKB_KEY_KP_Enter, 3},
    {XKB_KEY_BackSpace, 8},
    {XKB_KEY_Tab, 9},
    {XKB_KEY_KP_Tab, 9},
    {XKB_KEY_ISO_Left_Tab, 25},
    {XKB_KEY_Escape, 27},
};

} // namespace

KString keyCharactersForKeysym(uint32_t keysym, const KString& typed)
{
    // The first match wins, so a second row for the same keysym would have no effect. A match
    // ignores typed altogether, even when it is not empty.
    for (const KeysymCharacter& entry : table) {
        if (entry.keysym == keysym)
            return KString(KChar(entry.character));
    }
    return typed;
}
