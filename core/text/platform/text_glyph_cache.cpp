#include "core/text/platform/text_glyph_cache.h"

#include "core/eventloop/event_loop.h"
#include "core/log/kdebug.h"
#include "core/text/platform/font_catalog.h"
#include "core/text/platform/text_line.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <harfbuzz/hb-ft.h>
#include <harfbuzz/hb.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class TextGlyphCachePrivate {
public:
    FT_Library library = nullptr;
    std::recursive_mutex mutex;
    // Faces of one font file ("path#index"): the vector face first, then bitmap faces by size.
    std::map<std::string, std::vector<TextGlyphCache::Face*>> facesByFile;
    std::unordered_map<std::string, std::string> fileByPostScriptName;
    std::map<float, TextGlyphCache::Face*> defaultFaces;
    std::unordered_map<uint32_t, TextGlyphCache::Face*> characterFaces;
    bool defaultKnown = false;
    Platform::FontFileLocation defaultLocation;

    static std::string key(const Platform::FontFileLocation& location)
    {
        return location.path + "#" + std::to_string(location.index);
    }

    TextGlyphCache::Face* makeFace(const Platform::FontFileLocation& location, bool bitmap, float size)
    {
        FT_Face ftFace = nullptr;
        if (!library || FT_New_Face(library, location.path.c_str(), location.index, &ftFace) != 0) {
            KDebug::errorFormat("TextGlyphCache: cannot load the font %s", location.path.c_str());
            return nullptr;
        }
        auto* face = new TextGlyphCache::Face;
        face->m_ftFace = ftFace;
        face->m_filePath = KString::fromUtf8(location.path);
        face->glyphCount = uint32_t(ftFace->num_glyphs);
        const bool scalable = FT_IS_SCALABLE(ftFace);
        face->colour = FT_HAS_COLOR(ftFace) ? 1 : 0;
        face->vector = (!bitmap && scalable && !face->colour) ? 1 : 0;
        if (const char* ps = FT_Get_Postscript_Name(ftFace))
            face->name = KString::fromUtf8(ps, int(strlen(ps)));
        else if (ftFace->family_name)
            face->name = KString::fromUtf8(ftFace->family_name, int(strlen(ftFace->family_name)));
        if (face->vector) {
            face->size = 108;
            face->outlineSize = 864;
        } else {
            face->size = face->colour ? TextGlyphCache::emojiStrikeSize(size, face->name) : size;
            face->outlineSize = 0;
        }
        face->m_unitsPerEm = scalable && ftFace->units_per_EM ? ftFace->units_per_EM : 1000;

        const float s = face->size;
        if (scalable && ftFace->units_per_EM) {
            const float em = float(ftFace->units_per_EM);
            face->m_ascent = float(ftFace->ascender) * s / em;
            face->m_descent = -float(ftFace->descender) * s / em;
            face->m_leading = float(ftFace->height - (ftFace->ascender - ftFace->descender)) * s / em;
            auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_OS2));
            float cap = 0;
            if (os2 && os2->version >= 2 && os2->sCapHeight > 0) {
                cap = float(os2->sCapHeight) * s / em;
            } else {
                FT_UInt glyph = FT_Get_Char_Index(ftFace, 'H');
                if (glyph && FT_Load_Glyph(ftFace, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
                    cap = float(ftFace->glyph->metrics.horiBearingY) * s / em;
            }
            face->m_capHeight = cap;
        } else if (ftFace->num_fixed_sizes > 0) {
            FT_Select_Size(ftFace, 0);
            face->m_ascent = float(ftFace->size->metrics.ascender) / 64;
            face->m_descent = -float(ftFace->size->metrics.descender) / 64;
            face->m_leading = float(ftFace->size->metrics.height) / 64 - face->m_ascent - face->m_descent;
            face->m_capHeight = face->m_ascent;
        }

        hb_face_t* hbFace = hb_ft_face_create_referenced(ftFace);
        face->m_hbFont = hb_font_create(hbFace);
        hb_face_destroy(hbFace);
        hb_font_set_scale(face->m_hbFont, face->m_unitsPerEm, face->m_unitsPerEm);
        return face;
    }

    // The face of a font file for the bitmap option and size: one vector face
    // per file, bitmap faces per size.
    TextGlyphCache::Face* faceForFile(const Platform::FontFileLocation& location, bool bitmap, float size)
    {
        std::vector<TextGlyphCache::Face*>& list = facesByFile[key(location)];
        if (!list.empty() && list.front()->colour)
            size = TextGlyphCache::emojiStrikeSize(size, list.front()->name);
        for (TextGlyphCache::Face* face : list)
            if ((!bitmap && face->vector) || (!face->vector && face->size == size))
                return face;
        TextGlyphCache::Face* face = makeFace(location, bitmap, size);
        if (!face)
            return nullptr;
        // Fonts without outlines only ever give bitmap faces at their size.
        for (TextGlyphCache::Face* existing : list)
            if (!existing->vector && !face->vector && existing->size == face->size) {
                FT_Done_Face(face->m_ftFace);
                hb_font_destroy(face->m_hbFont);
                delete face;
                return existing;
            }
        list.push_back(face);
        if (!face->name.isEmpty())
            fileByPostScriptName.emplace(face->name.toStdString(), key(location));
        return face;
    }
};

TextGlyphCache& TextGlyphCache::global()
{
    static std::atomic<TextGlyphCache*> instance{nullptr};
    TextGlyphCache* cache = instance.load(std::memory_order_acquire);
    if (!cache) {
        std::lock_guard<std::mutex> lock(EventLoop::globalMutex());
        cache = instance.load(std::memory_order_relaxed);
        if (!cache) {
            cache = new TextGlyphCache;
            instance.store(cache, std::memory_order_release);
        }
    }
    return *cache;
}

TextGlyphCache::TextGlyphCache() : d(new TextGlyphCachePrivate)
{
    if (FT_Init_FreeType(&d->library) != 0) {
        KDebug::error("TextGlyphCache: FreeType failed to start");
        d->library = nullptr;
    }
}

float TextGlyphCache::emojiStrikeSize(float size, const KString& faceName)
{
    if (faceName == "AppleColorEmoji") {
        for (float strike : {16.f, 26.f, 32.f, 40.f, 48.f, 52.f, 64.f, 96.f, 160.f})
            if (strike >= size)
                return strike;
    }
    return 160;
}

TextGlyphCache::Face* TextGlyphCache::defaultFace(float size)
{
    if (!(size > 0))
        size = 12;
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    auto it = d->defaultFaces.find(size);
    if (it != d->defaultFaces.end())
        return it->second;
    if (!d->defaultKnown) {
        d->defaultKnown = true;
        if (!Platform::defaultInstalledFont(d->defaultLocation))
            KDebug::error("TextGlyphCache: no default font is installed");
    }
    Face* face = d->defaultLocation.path.empty() ? nullptr : d->faceForFile(d->defaultLocation, false, size);
    d->defaultFaces[size] = face;
    return face;
}

TextGlyphCache::LookupResult TextGlyphCache::lookup(const KString& name, float size)
{
    LookupResult result;
    if (!(size > 0))
        size = 12;
    result.size = size;
    result.found = true;
    if (!name.isEmpty()) {
        Platform::FontFileLocation location;
        std::lock_guard<std::recursive_mutex> lock(d->mutex);
        if (Platform::findInstalledFont(name.toStdString(), location)) {
            result.face = d->faceForFile(location, false, size);
            if (result.face)
                return result;
        }
        result.found = false;
    }
    result.face = defaultFace(size);
    return result;
}

TextGlyphCache::Face* TextGlyphCache::faceByPostScriptName(const KString& name, int flags, float size)
{
    if (name.isEmpty())
        return nullptr;
    if (!(size > 0))
        size = 12;
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    const bool bitmap = flags & 1;
    std::string ps = name.toStdString();
    auto known = d->fileByPostScriptName.find(ps);
    Platform::FontFileLocation location;
    if (known != d->fileByPostScriptName.end()) {
        const std::string& k = known->second;
        size_t hash = k.rfind('#');
        location.path = k.substr(0, hash);
        location.index = std::stoi(k.substr(hash + 1));
    } else if (!Platform::findInstalledFont(ps, location)) {
        return nullptr;
    }
    return d->faceForFile(location, bitmap, size);
}

TextGlyphCache::Face* TextGlyphCache::faceForSize(Face* face, int mode, float size)
{
    if (!face || face->vector)
        return face;
    if (face->colour && emojiStrikeSize(size, face->name) == face->size)
        return face;
    Face* sized = faceByPostScriptName(face->name, mode | 1, size);
    return sized ? sized : face;
}

TextGlyphCache::Face* TextGlyphCache::faceForCharacter(uint32_t codePoint)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    auto it = d->characterFaces.find(codePoint);
    if (it != d->characterFaces.end())
        return it->second;
    Face* face = nullptr;
    Platform::FontFileLocation location;
    if (Platform::installedFontForCharacter(codePoint, location))
        face = d->faceForFile(location, false, 12);
    d->characterFaces[codePoint] = face;
    return face;
}

uint16_t TextGlyphCache::Face::glyphForCharacter(uint32_t codePoint) const
{
    hb_codepoint_t glyph = 0;
    if (!m_hbFont || !hb_font_get_nominal_glyph(m_hbFont, codePoint, &glyph))
        return 0;
    return glyph > 0xFFFF ? 0 : uint16_t(glyph);
}

const TextLine& TextGlyphCache::Face::truncationToken()
{
    if (!m_truncationToken) {
        TextFont font(size, 0, this);
        TextTypesetter typesetter(KString(KChar(0x2026)), font);
        m_truncationToken = new TextLine(typesetter.createLine(0, 1));
    }
    return *m_truncationToken;
}
