#pragma once

#include "core/string/kstring.h"

// The general pasteboard. Without a display connection (command-line tools,
// tests, previews without a window) it is a text held in memory for the
// process. Any thread.
class Clipboard {
public:
    // Empties the pasteboard, then holds the text.
    static void setText(const KString& text);
    // The text the pasteboard holds; the empty string when it holds none.
    static KString text();
    static void clear();
};
