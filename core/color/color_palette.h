#pragma once

#include <cstdint>

// The fixed built-in palette that colour names refer to. Values are
// conventional ARGB (alpha in the top byte, 255 opaque).
struct ColorPaletteEntry {
    enum Kind : uint32_t {
        Internal = 1, // left out of the list of palette names
        Accent = 2, // follows the system accent colour where there is one
    };
    enum Shade {
        Shade50,
        Shade100,
        Shade200,
        Shade300,
        Shade400,
        Shade500,
        Shade600,
        Shade700,
        Shade800,
        Shade900,
        ShadeA100,
        ShadeA200,
        ShadeA400,
        ShadeA700,
        ShadeCount
    };

    const char* name;
    uint32_t nameLength;
    uint32_t kind;
    uint32_t light;
    uint32_t dark; // 0: no dark value
    uint32_t shades[ShadeCount]; // 0: absent
};

namespace ColorPalette {
constexpr int count = 70;
const ColorPaletteEntry& entry(int index);
} // namespace ColorPalette
