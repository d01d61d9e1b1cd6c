/*
 * Asks fontconfig which fonts are installed and copies the answers into plain strings and indices,
 * so that no fontconfig object leaves these functions. Two functions list fonts with FcFontList,
 * which returns the fonts that fit a pattern; the other two use FcFontMatch, which picks the
 * closest font and may return one that misses part of the request. Each public function holds one
 * shared mutex for its whole run.
 */
#include "core/text/platform/font_catalog.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>
#include <strings.h>

namespace Platform {

namespace {

// The helpers below do not lock, because their callers already hold this mutex and std::mutex
// cannot be locked twice by one thread. For the same reason the public functions must not call
// each other.
std::mutex& catalogMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Leaves the location untouched when the pattern names no file. The path is copied, since the
// string from fontconfig belongs to the pattern and dies with it.
bool readLocation(FcPattern* pattern, FontFileLocation& location)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file)
        return false;
    // A pattern without an index keeps 0, the first face.
    int index = 0;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    location.path = reinterpret_cast<const char*>(file);
    location.index = index;
    return true;
}

// fontconfig's best match for a pattern after its substitutions; null when
// there is none, else the caller destroys it.
FcPattern* bestMatch(FcPattern* pattern)
{
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    return FcFontMatch(nullptr, pattern, &result);
}

// The best match for a pattern; with a family, only when the match really
// carries that family.
bool matchPattern(FcPattern* pattern, const char* family, FontFileLocation& location)
{
    FcPattern* match = bestMatch(pattern);
    bool found = false;
    if (match) {
        // Without a family any match will do. With one, the names the match carries are compared
        // without regard to case, because fontconfig may have substituted another font.
        bool familyOk = !family;
        FcChar8* value = nullptr;
        for (int i = 0; family && FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
            if (strcasecmp(reinterpret_cast<const char*>(value), family) == 0)
                familyOk = true;
        found = familyOk && readLocation(match, location);
        FcPatternDestroy(match);
    }
    return found;
}

} // namespace

std::vector<InstalledFont> listInstalledFonts(const std::string& configFile)
{
    std::lock_guard<std::mutex> lock(catalogMutex());
    // Null makes FcFontList use fontconfig's current configuration, which is not ours to destroy;
    // only a configuration created here is released at the end.
    FcConfig* config = nullptr;
    if (!configFile.empty()) {
        config = FcConfigCreate();
        // FcTrue makes a file that cannot be loaded count as a failure, and the result is then an
        // empty list, not the system's fonts.
        if (!config || !FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(configFile.c_str()), FcTrue) ||
            !FcConfigBuildFonts(config)) {
            if (config)
                FcConfigDestroy(config);
            return {};
        }
    }
    std::vector<InstalledFont> fonts;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FILE, FC_INDEX, nullptr);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            InstalledFont font;
            FcChar8* text = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &text) != FcResultMatch || !text || !*text ||
                !readLocation(set->fonts[i], font.location))
                continue;
            // Copied before the next query, which reuses text for the full name.
            font.postScriptName = reinterpret_cast<const char*>(text);
            if (FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &text) == FcResultMatch && text)
                font.fullName = reinterpret_cast<const char*>(text);
            fonts.push_back(std::move(font));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (config)
        FcConfigDestroy(config);
    // fontconfig's order is not defined: sort for stable first insertions.
    std::sort(fonts.begin(), fonts.end(), [](const InstalledFont& a, const InstalledFont& b) {
        // The path and index settle ties, such as two files that carry the same PostScript name,
        // so equal names still come out in a fixed order.
        if (a.postScriptName != b.postScriptName)
            return a.postScriptName < b.postScriptName;
        if (a.location.path != b.location.path)
            return a.location.path < b.location.path;
        return a.location.index < b.location.index;
    });
    return fonts;
}

std::vector<std::string> listFixedPitchFontNames()
{
    std::lock_guard<std::mutex> lock(catalogMutex());
    std::vector<std::string> names;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // Faces that cover English text: no emoji and no icon fonts.
    FcLangSet* english = FcLangSetCreate();
    FcLangSetAdd(english, reinterpret_cast<const FcChar8*>("en"));
    FcPatternAddLangSet(pattern, FC_LANG, english);
    // The pattern keeps its own hold on the language set, so ours can go at once.
    FcLangSetDestroy(english);
    FcObjectSet* objects = FcObjectSetBuild(FC_FULLNAME, FC_FAMILY, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* text = nullptr;
            if ((FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &text) == FcResultMatch && text && *text) ||
                (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &text) == FcResultMatch && text && *text))
                names.emplace_back(reinterpret_cast<const char*>(text));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool defaultInstalledFont(FontFileLocation& location)
{
    std::lock_guard<std::mutex> lock(catalogMutex());
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    bool found = pattern && matchPattern(pattern, nullptr, location);
    if (pattern)
        FcPatternDestroy(pattern);
    return found;
}

// The location is written only on success; a false result leaves the caller's value as it was.
bool installedFontForCharacter(uint32_t codePoint, FontFileLocation& location)
{
    std::lock_guard<std::mutex> lock(catalogMutex());
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (!pattern)
        return false;
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, codePoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcCharSetDestroy(wanted);
    FcPattern* match = bestMatch(pattern);
    bool found = false;
    if (match) {
        FcCharSet* has = nullptr;
        // The wanted character only steers the match: when no font covers it, fontconfig still
        // returns the nearest sans-serif font. Checking the character set of the match turns that
        // case into false.
        if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && has && FcCharSetHasChar(has, codePoint))
            found = readLocation(match, location);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

} // namespace Platform
