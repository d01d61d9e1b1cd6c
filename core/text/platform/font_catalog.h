#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The fonts installed on the system, found through fontconfig.
namespace Platform {

struct FontFileLocation {
    std::string path; // the font file
    int index = 0; // the face within a collection file
};

struct InstalledFont {
    std::string postScriptName;
    std::string fullName; // empty when the font has none
    FontFileLocation location;
};

// Every installed font that has a PostScript name, ordered by PostScript
// name, then file and index. With a configuration file, fontconfig reads that
// file in place of the system's configuration.
std::vector<InstalledFont> listInstalledFonts(const std::string& configFile = std::string());
// The display names of the installed fixed-pitch roman faces that cover
// English, sorted, without duplicates (fontconfig's spacing=mono, lang=en,
// slant roman).
std::vector<std::string> listFixedPitchFontNames();
// The system's default sans-serif font.
bool defaultInstalledFont(FontFileLocation& location);
// A font that has a glyph for the code point, false when there is none.
bool installedFontForCharacter(uint32_t codePoint, FontFileLocation& location);

} // namespace Platform
