#pragma once

#include "core/string/kstring.h"

#include <cstdint>

// The characters a key record carries for an xkbcommon keysym: arrows,
// F1 to F12, forward Delete, Home, End and the page keys get the function-key
// characters U+F700 to U+F70F and U+F728 to U+F72D, the editing keys their
// control characters (Return 13, keypad Enter 3, BackSpace 8, Tab 9,
// ISO_Left_Tab 25, Escape 27); any other keysym keeps typed, the text the
// keymap produced for it.
KString keyCharactersForKeysym(uint32_t keysym, const KString& typed);
