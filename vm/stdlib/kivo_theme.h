#pragma once

#include "core/color/color.h"
#include "core/string/kstring.h"

#include <map>

// The environment's colour theme as script code reads it: a table of
// colours by key and the fraction by which they replace the colours the
// program gives (0: none of the theme).
class KivoTheme {
public:
    // When the fraction is non-zero (or not a number) and the table holds
    // the key: the default mixed toward the theme's colour by the fraction;
    // else the default.
    static Color dynamicColor(const KString& key, Color defaultColor);

    // Replaces the table and the fraction and re-evaluates every binding
    // that read a dynamic colour.
    static void setTheme(std::map<KString, Color> colors, float fraction);
    static float fraction();
};
