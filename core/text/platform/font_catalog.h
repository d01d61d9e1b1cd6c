#pragma once

#include <cstdint>
#include <string>

// The fonts installed on the system, found through fontconfig.
namespace Platform {

struct FontFileLocation {
    std::string path; // the font file
    int index = 0; // the face within a collection file
};

// The installed font with this PostScript name, full name or family name
// (tried in that order; a family gives its regular style). Exact names only:
// false when none is installed under the name.
bool findInstalledFont(const std::string& name, FontFileLocation& location);
// The system's default sans-serif font.
bool defaultInstalledFont(FontFileLocation& location);
// A font that has a glyph for the code point, false when there is none.
bool installedFontForCharacter(uint32_t codePoint, FontFileLocation& location);

} // namespace Platform
