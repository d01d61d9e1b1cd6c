#include "core/text/platform/font_catalog.h"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <strings.h>

namespace Platform {

namespace {

std::mutex& catalogMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool readLocation(FcPattern* pattern, FontFileLocation& location)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file)
        return false;
    int index = 0;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    location.path = reinterpret_cast<const char*>(file);
    location.index = index;
    return true;
}

bool listFirst(const char* key, const std::string& name, FontFileLocation& location)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, key, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    bool found = false;
    // The list's order is not defined: take the smallest path for a stable answer.
    if (set) {
        FontFileLocation best;
        for (int i = 0; i < set->nfont; ++i) {
            FontFileLocation candidate;
            if (readLocation(set->fonts[i], candidate) &&
                (!found || candidate.path < best.path ||
                    (candidate.path == best.path && candidate.index < best.index))) {
                best = candidate;
                found = true;
            }
        }
        if (found)
            location = best;
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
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

bool findInstalledFont(const std::string& name, FontFileLocation& location)
{
    if (name.empty())
        return false;
    std::lock_guard<std::mutex> lock(catalogMutex());
    if (listFirst(FC_POSTSCRIPT_NAME, name, location) || listFirst(FC_FULLNAME, name, location))
        return true;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    bool found = matchPattern(pattern, name.c_str(), location);
    FcPatternDestroy(pattern);
    return found;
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
        if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && has && FcCharSetHasChar(has, codePoint))
            found = readLocation(match, location);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

} // namespace Platform
