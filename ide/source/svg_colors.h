#pragma once

// The SVG colour names (those of CSS but "black" and "white"), in
// alphabetical order, with their opaque sRGB values.

#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

struct SvgColor {
    const char* name;
    uint32_t rgb;
};

const std::vector<SvgColor>& svgColors();
// The colour of a name written exactly so, or null.
const SvgColor* findSvgColor(const KString& name);
