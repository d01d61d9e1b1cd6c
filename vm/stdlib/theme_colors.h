#pragma once

#include "core/color/color.h"
#include "core/string/kstring.h"

#include <cstddef>
#include <unordered_map>

// The colour theme as script code reads it: a table of dark colours by name
// and the process-wide mix by which they replace the light colours a program
// gives (0 fully light, 1 fully dark). The environment's theme object fills
// and animates it; the dynamic-colour load reads it without an object at hand.
class ThemeColors {
public:
    struct NameHash {
        size_t operator()(const KString& name) const { return name.hash(); }
    };
    // Looked up on every evaluation of a themed colour: hashed.
    using Table = std::unordered_map<KString, Color, NameHash>;

    // The light value when the mix is exactly 0, the table is empty or holds
    // no such name (matched exactly); else the light value mixed toward the
    // table's colour by the mix.
    static Color color(const KString& name, Color light);

    // Replaces the whole table; nothing is notified.
    static void setTable(Table colors);
    static const Table& table();
    static void setMix(float mix);
    static float mix();

    // Re-evaluates every binding that read a dynamic colour.
    static void notifyChanged();

    // Table, mix and notification in one step.
    static void setTheme(Table colors, float mix);
};
