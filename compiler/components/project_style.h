#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

namespace Helium {

struct SourceUnit;

// The colours and fonts a project names in its style file: root elements of
// the types System.Vude.Color and System.Kivo.Font.
struct ProjectStyle {
    struct Color {
        KString name;
        uint64_t color = 0; // the colour word of the built-in Color type
    };
    struct Font {
        KString name;
        KString fontName;
        float size = 0;
        uint64_t color = 0;
    };

    std::vector<Color> colors;
    std::vector<Font> fonts;
    std::vector<Color> dynamicColors;
};

// Appends the unit's colour and then font definitions; malformed entries are
// skipped. Nothing happens for a unit without a program.
void collectProjectStyle(ProjectStyle& style, const SourceUnit& unit);
// Appends "Apple.Tint" (opaque 0x007AFF) unless a plain colour has that name.
void ensureDefaultTint(ProjectStyle& style);

} // namespace Helium
