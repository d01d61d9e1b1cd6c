/*
 * Turns font names into faces that can be shaped and drawn, and keeps those faces until the cache
 * is destroyed. A lookup resolves a text style first, then tries the built-in names, the project
 * folders and the installed fonts, and falls back to San Francisco. Whichever source wins, its
 * FreeType face goes through completeFace, which works out the metrics, glyph table and HarfBuzz
 * font and records the face for the destructor. Project files must be read by loadFontFile before
 * a lookup can open them, because projectFace works only from those records. Face making runs
 * under one recursive mutex, since building a face can itself look up a fallback face.
 */
#include "core/text/platform/text_glyph_cache.h"

#include "core/eventloop/event_loop.h"
#include "core/log/kdebug.h"
#include "core/string/kstring_ref.h"
#include "core/text/platform/embedded_fonts.h"
#include "core/text/platform/font_catalog.h"
#include "core/text/platform/symbol_name_table.h"
#include "core/text/platform/text_font_path.h"
#include "core/text/platform/text_libraries.h"
#include "core/text/platform/text_line.h"
#include "core/vector_path/vector_path.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Built-in ids run from 0 to 24 and index the embedded and embeddedFailed arrays directly, so a
// new id in kBuiltinNames needs this count raised with it.
constexpr int kEmbeddedCount = 25;
// A vector face reports its metrics at 108 while FreeType is set to 864, eight times as large.
// completeFace converts between the two, so a pad of 0.5 measured at 864 is stored as 0.0625.
constexpr float kVectorSize = 108;
constexpr float kOutlineSize = 864;

// One name can stand for two cuts. "San Francisco" gives id 15 at size 19 and id 9 at size 20,
// while a row with displayId -1 keeps its one id at all sizes.
struct BuiltinName {
    const char* name;
    int id; // below size 20
    int displayId; // at 20 and above; -1 when the same
    bool sanFrancisco;
};

// Names are compared whole, so a style that has no row here is not a built-in font. Rows starting
// with '$' can be looked up like the rest but are left out of builtinFontNames.
constexpr BuiltinName kBuiltinNames[] = {
    {"San Francisco", 15, 9, true},
    {"San Francisco Italic", 16, -1, true},
    {"San Francisco Light", 13, 8, true},
    {"San Francisco Light Italic", 14, -1, true},
    {"San Francisco Medium", 17, 10, true},
    {"San Francisco Medium Italic", 18, -1, true},
    {"San Francisco Semibold", 19, 11, true},
    {"San Francisco Semibold Italic", 20, -1, true},
    {"San Francisco Bold", 21, 12, true},
    {"San Francisco Bold Italic", 22, -1, true},
    {"Roboto", 2, -1, false},
    {"Roboto Italic", 3, -1, false},
    {"Roboto Light", 0, -1, false},
    {"Roboto Light Italic", 1, -1, false},
    {"Roboto Medium", 4, -1, false},
    {"Roboto Medium Italic", 5, -1, false},
    {"Roboto Bold", 6, -1, false},
    {"Roboto Bold Italic", 7, -1, false},
    {"$MaterialDesignSymbols", 24, -1, false},
    {"$MaterialDesignIcons", 23, -1, false},
};

// The face whose symbol glyphs a built-in face borrows: the upright text cut
// of its weight for the display cut and the italics; null for the others.
const char* fallbackNameFor(int id)
{
    // makeEmbeddedFace looks these names up at size 12, below the switch to display cuts, so the
    // result is a text cut. The chain is therefore short: id 9 borrows from id 15, which borrows
    // from the symbol face.
    switch (id) {
    case 8:
    case 14:
        return "San Francisco Light";
    case 9:
    case 16:
        return "San Francisco";
    case 10:
    case 18:
        return "San Francisco Medium";
    case 11:
    case 20:
        return "San Francisco Semibold";
    case 12:
    case 22:
        return "San Francisco Bold";
    default:
        return nullptr;
    }
}

// The upright text cuts hold no symbol glyphs of their own: the symbol face
// serves them.
bool isUprightTextCut(int id)
{
    return id == 13 || id == 15 || id == 17 || id == 19 || id == 21;
}

struct AvenirName {
    const char* name;
    const char* replacement;
};

// This is also the full list of names that isAvenirNextName accepts. The italic names map to
// upright cuts.
constexpr AvenirName kAvenirNames[] = {
    {"Avenir Next", "San Francisco"},
    {"Avenir Next Bold", "San Francisco Bold"},
    {"Avenir Next Demi Bold", "San Francisco Medium"},
    {"Avenir Next Italic", "San Francisco"},
    {"Avenir Next Medium", "San Francisco Medium"},
    {"Avenir Next Medium Italic", "San Francisco Medium"},
};

// The symbol face maps U+100000 + k onto the Material Icons glyph of row k of
// the Apple symbol table; everything else goes to the font itself.
hb_bool_t symbolNominalGlyph(hb_font_t* font, void*, hb_codepoint_t unicode, hb_codepoint_t* glyph, void*)
{
    // A result of 0 means the table has no row for the code point, which then passes through
    // unchanged. The question goes to the parent font because asking the font itself would call
    // this function again without end.
    const uint32_t target = appleSymbolMaterialCodePoint(unicode);
    return harfBuzzLibrary().hb_font_get_nominal_glyph(
        harfBuzzLibrary().hb_font_get_parent(font), target ? target : unicode, glyph);
}

hb_font_funcs_t* symbolFontFuncs()
{
    // Built on first use, with the thread safety of a static initialiser, and kept until the
    // program ends.
    static hb_font_funcs_t* funcs = [] {
        hb_font_funcs_t* f = harfBuzzLibrary().hb_font_funcs_create();
        harfBuzzLibrary().hb_font_funcs_set_nominal_glyph_func(f, symbolNominalGlyph, nullptr, nullptr);
        harfBuzzLibrary().hb_font_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

// A name-table string as text: UTF-16BE for the Unicode and Windows
// platforms, else bytes (Mac Roman, read as Latin-1).
KString nameText(const FT_SfntName& entry)
{
    if (entry.platform_id == TT_PLATFORM_MICROSOFT || entry.platform_id == TT_PLATFORM_APPLE_UNICODE) {
        std::u16string units;
        // Testing i + 1 drops an odd trailing byte and copes with a length of 0, where subtracting
        // from the unsigned length would wrap. The bytes 00 41 become the unit 0x0041, "A".
        for (FT_UInt i = 0; i + 1 < entry.string_len; i += 2)
            units.push_back(char16_t((entry.string[i] << 8) | entry.string[i + 1]));
        return KString::fromUtf16(units.data(), int(units.size()));
    }
    return KString(reinterpret_cast<const char*>(entry.string), int(entry.string_len));
}

// The best entry of a name id: Windows English first, then any Windows or
// Unicode entry, then Mac Roman English.
KString sfntName(FT_Face face, FT_UShort nameId)
{
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    // Rank 0 marks an entry that is not wanted, such as a Macintosh name in another language. The
    // comparison below is strict, so such entries never win and the first of several equally
    // ranked entries is kept.
    int bestRank = 0;
    KString best;
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName entry;
        // Empty entries are skipped before ranking, so an empty Windows name cannot hide a usable
        // one of lower rank.
        if (FT_Get_Sfnt_Name(face, i, &entry) != 0 || entry.name_id != nameId || entry.string_len == 0)
            continue;
        int rank = 0;
        if (entry.platform_id == TT_PLATFORM_MICROSOFT && entry.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES)
            rank = 3;
        else if (entry.platform_id == TT_PLATFORM_MICROSOFT || entry.platform_id == TT_PLATFORM_APPLE_UNICODE)
            rank = 2;
        else if (entry.platform_id == TT_PLATFORM_MACINTOSH && entry.language_id == TT_MAC_LANGID_ENGLISH)
            rank = 1;
        if (rank > bestRank) {
            bestRank = rank;
            best = nameText(entry);
        }
    }
    return best;
}

// A pixel size in FreeType's 26.6 units, kept to what FreeType accepts so that
// sizes a program writes (any float) convert without overflow.
FT_F26Dot6 fixedSize(float pixels)
{
    // NaN and infinities become 16384, and finite values are held between 1 and 16384. A size of
    // 12 gives 768, 0.25 gives 64, and the largest result is 1048576.
    const double clamped = std::isfinite(pixels) ? std::min(std::max(double(pixels), 1.0), 16384.0) : 16384.0;
    return FT_F26Dot6(std::lround(clamped * 64));
}

KString cString(const char* text)
{
    // FreeType may leave a family or style name null, which becomes an empty string here so that
    // callers need only test isEmpty.
    return text ? KString::fromUtf8(text, int(std::strlen(text))) : KString();
}

// The bytes of a drive's file content: entry 0, else the plain bytes; empty
// when they are not 8-bit data.
std::shared_ptr<const std::string> contentBytes(const PackFile::Content& content)
{
    KStringRef bytes = content.entry(0);
    if (bytes.isEmpty())
        bytes = content.bytes();
    if (bytes.isEmpty() || bytes.isUtf16())
        return nullptr;
    // The bytes are copied into a string with shared ownership. FreeType reads a memory font in
    // place, so each face opened from it keeps a share in m_bytes.
    return std::make_shared<const std::string>(bytes.latin1Data(), size_t(bytes.length()));
}

} // namespace

// Holds the state of the cache and builds its faces. The face-making methods take no lock of their
// own: the public calls that reach them must already hold the mutex.
class TextGlyphCachePrivate {
public:
    using Face = TextGlyphCache::Face;

    TextGlyphCache* q = nullptr;
    // Null when FreeType did not start. openMemory and faceForFile test it, so lookups then end in
    // a null face instead of calling FreeType.
    FT_Library library = nullptr;
    // Recursive because findFace can reach makeEmbeddedFace, which calls lookup for the fallback
    // and so locks again on the same thread.
    std::recursive_mutex mutex;
    // Gates the BitmapGlyphs flag of a lookup context: without it, lookup ignores that flag.
    bool gpuQuirk = false;

    // Faces by built-in id, by installed file ("path#index") and by project
    // font file key; every face the cache made, for its destructor.
    Face* embedded[kEmbeddedCount] = {};
    // Remembers a built-in font that did not open, so it is neither decoded nor reported again on
    // later lookups.
    bool embeddedFailed[kEmbeddedCount] = {};
    // Separate from embedded[24]. Both are opened from file 24, but only this one carries the
    // remapped character lookup.
    Face* symbolFace = nullptr;
    bool symbolFaceFailed = false;
    // One file can have several faces: vector faces with and without a fallback, and one bitmap
    // face for each size asked for.
    std::map<std::string, std::vector<Face*>> facesByFile;
    std::unordered_map<KString, std::vector<Face*>, TextGlyphCache::NameHash> facesByKey;
    // Holds null for characters that gave no face, so the platform is asked once per code point.
    std::unordered_map<uint32_t, Face*> characterFaces;
    // The owning list. The maps, arrays and fallbackFace links only borrow these pointers, so a
    // face must not be deleted through them.
    std::vector<Face*> allFaces;
    Face* installedDefault = nullptr;
    bool installedDefaultKnown = false;

    // Installed fonts.
    TextGlyphCache::NameSet postScriptNames;
    TextGlyphCache::NameMap displayNames;
    // Keyed by PostScript name. A display name is first turned into a PostScript name through
    // displayNames and then looked up here.
    std::unordered_map<KString, Platform::FontFileLocation, TextGlyphCache::NameHash> locations;

    // Project folders.
    std::unordered_map<KString, TextGlyphCache::FontFile, TextGlyphCache::NameHash> fontFiles;
    // Searched from the back, so the folder added last wins when two publish the same name.
    std::vector<std::shared_ptr<TextGlyphCache::FontPath>> fontPaths;
    // Every folder made for this cache, wherever it is held.
    std::vector<TextGlyphCache::FontPath*> allPaths;

    ~TextGlyphCachePrivate()
    {
        for (Face* face : allFaces) {
            delete face->m_truncationToken;
            if (face->m_hbFont)
                harfBuzzLibrary().hb_font_destroy(face->m_hbFont);
            // FreeType must let go of the face before the delete below drops m_bytes, the memory
            // that a built-in or project font is read from.
            if (face->m_ftFace)
                FT_Done_Face(face->m_ftFace);
            // completeFace sets glyphCount to 0 when the table could not be allocated, so a null
            // table is never read here.
            for (uint32_t i = 0; i < face->glyphCount; ++i)
                delete face->glyphs[i].outline;
            std::free(face->glyphs);
            delete face;
        }
        // Comes after the loop because FT_Done_FreeType destroys the library's remaining faces,
        // and a later FT_Done_Face would touch freed memory.
        if (library)
            FT_Done_FreeType(library);
    }

    void readInstalledFonts(const std::string& configFile)
    {
        for (const Platform::InstalledFont& font : Platform::listInstalledFonts(configFile)) {
            // Fonts without a PostScript name have no key to be stored under, and names starting
            // with a dot stay out of all three tables.
            if (font.postScriptName.empty() || font.postScriptName[0] == '.')
                continue;
            const KString ps = KString::fromUtf8(font.postScriptName);
            postScriptNames.insert(ps);
            // emplace keeps the first entry, so when two installed fonts share a name, the one
            // listed first is used.
            locations.emplace(ps, font.location);
            const KString display = font.fullName.empty() ? ps : KString::fromUtf8(font.fullName);
            displayNames.emplace(display, ps);
            // " Regular" is 8 characters long, so "Foo Regular" also answers to "Foo", unless an
            // earlier font has already taken that name.
            if (display.endsWith(KString(" Regular")))
                displayNames.emplace(display.left(display.length() - 8), ps);
        }
    }

    // Colour fonts and fonts without outlines have bitmap faces only: they
    // answer vector requests too.
    static bool onlyBitmap(const Face* face)
    {
        // The face searches use this to let a vector request reuse a bitmap face of the same size,
        // where making another face would only give a second bitmap one.
        return face->colour || !face->m_ftFace || !FT_IS_SCALABLE(face->m_ftFace);
    }

    FT_Face openMemory(const std::shared_ptr<const std::string>& bytes, int index)
    {
        // Returns null for a missing library, null or empty bytes, or data FreeType rejects.
        // FreeType does not copy the buffer, so the caller must keep the bytes alive as long as
        // the face.
        FT_Face ft = nullptr;
        if (!library || !bytes || bytes->empty() ||
            FT_New_Memory_Face(
                library, reinterpret_cast<const FT_Byte*>(bytes->data()), FT_Long(bytes->size()), index, &ft) != 0)
            return nullptr;
        return ft;
    }

    // Fills a new face from a FreeType face, a vector face (made at 864) or
    // a bitmap face at the requested size: kind, size, metrics, pad, glyph
    // table and shaping font.
    Face* completeFace(FT_Face ft, const KString& name, bool vector, float requested, bool noAscentPad)
    {
        // Takes over the FreeType face: from here the destructor releases it, and the caller must
        // not.
        auto* face = new Face;
        face->m_ftFace = ft;
        face->name = name;
        face->colour = FT_HAS_COLOR(ft) ? 1 : 0;
        const bool scalable = FT_IS_SCALABLE(ft) && ft->units_per_EM > 0;
        // c is the size FreeType is set to, while face->size is the size the metrics are reported
        // at. They differ only for vector faces, 864 against 108.
        float c = vector ? kOutlineSize : requested;
        // Clears a vector request the font cannot meet, so callers must read face->vector rather
        // than rely on what they asked for.
        if (face->colour || !scalable) {
            // Colour fonts are bitmap faces at their strike size.
            c = face->colour ? TextGlyphCache::emojiStrikeSize(requested, name) : requested;
            vector = false;
        }
        face->vector = vector ? 1 : 0;
        face->size = vector ? kVectorSize : c;
        face->outlineSize = vector ? kOutlineSize : 0;
        face->m_unitsPerEm = scalable ? ft->units_per_EM : 1000;

        float pad = 0;
        if (scalable) {
            pad = TextGlyphCache::measureAscentPad(ft, c);
            // Set again because measureAscentPad returns before setting a size when the font has
            // no "0" glyph.
            FT_Set_Char_Size(ft, 0, fixedSize(c), 72, 72);
            // Converts font units to the reported size. With 2048 units per em and size 108, an
            // ascender of 1900 gives about 100.2.
            const float s = face->size / float(ft->units_per_EM);
            face->m_ascent = float(ft->ascender) * s;
            // FreeType gives the descender as a negative number below the baseline, while
            // m_descent is kept as a positive distance.
            face->m_descent = -float(ft->descender) * s;
            face->m_leading = float(ft->height - (ft->ascender - ft->descender)) * s;
            auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
            float cap = 0;
            // The cap height field exists only from version 2 of the OS/2 table. Older or empty
            // tables fall back to the top of the "H" glyph, loaded unscaled so that it is in font
            // units too.
            if (os2 && os2->version >= 2 && os2->sCapHeight > 0) {
                cap = float(os2->sCapHeight) * s;
            } else {
                FT_UInt glyph = FT_Get_Char_Index(ft, 'H');
                if (glyph && FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
                    cap = float(ft->glyph->metrics.horiBearingY) * s;
            }
            face->m_capHeight = cap;
        } else if (ft->num_fixed_sizes > 0 && ft->available_sizes) {
            // The strike nearest above the size (else the largest), scaled to it.
            int best = 0;
            // With strikes of 20, 40 and 160 and a wanted size of 32, the search moves from 20 up
            // to 40 and then stays, since 160 is further above. For 200 it climbs to 160, the
            // largest.
            for (int i = 1; i < ft->num_fixed_sizes; ++i) {
                const FT_Pos have = ft->available_sizes[best].y_ppem, next = ft->available_sizes[i].y_ppem;
                const FT_Pos want = fixedSize(c);
                if ((have < want && next > have) || (next >= want && next < have))
                    best = i;
            }
            if (FT_Select_Size(ft, best) == 0 && ft->size->metrics.y_ppem > 0) {
                face->m_strikeSize = float(ft->size->metrics.y_ppem);
                // Metrics come in 26.6 units at the strike size, so they are divided by 64 and
                // then scaled. A strike of 40 used for size 32 gives a scale of 0.8.
                const float scale = c / face->m_strikeSize;
                face->m_ascent = float(ft->size->metrics.ascender) / 64 * scale;
                face->m_descent = -float(ft->size->metrics.descender) / 64 * scale;
                face->m_leading = (float(ft->size->metrics.height) / 64) * scale - face->m_ascent - face->m_descent;
                // A strike carries no cap height, so the ascent stands in for it.
                face->m_capHeight = face->m_ascent;
            }
        }
        // The pad was measured at c and is rescaled to the reported size: by 108/864 for a vector
        // face, by 1 otherwise. The tests on c keep a zero or infinite size from reaching the
        // division.
        face->ascentPad = noAscentPad || !(c > 0) || !std::isfinite(c) ? 0 : face->size / c * pad;

        // Glyph ids are handed out as 16-bit numbers, so the table never needs more than 65536
        // entries.
        face->glyphCount = ft->num_glyphs > 0 ? uint32_t(std::min<FT_Long>(ft->num_glyphs, 0x10000)) : 0;
        if (face->glyphCount) {
            // calloc runs no constructors, so Glyph has to be valid when all its bytes are zero.
            // The null outlines this gives are what let the destructor delete glyphs that were
            // never drawn.
            face->glyphs =
                static_cast<TextGlyphCache::Glyph*>(std::calloc(face->glyphCount, sizeof(TextGlyphCache::Glyph)));
            if (!face->glyphs)
                face->glyphCount = 0;
            for (uint32_t i = 0; i < face->glyphCount; ++i)
                face->glyphs[i].face = face;
        }
        // The HarfBuzz face takes its own reference on the FreeType face, and the font keeps the
        // HarfBuzz face alive, so the local reference can be dropped straight away.
        hb_face_t* hbFace = harfBuzzLibrary().hb_ft_face_create_referenced(ft);
        face->m_hbFont = harfBuzzLibrary().hb_font_create(hbFace);
        harfBuzzLibrary().hb_face_destroy(hbFace);
        // Scaling by the units per em makes HarfBuzz report positions in font units, independent
        // of the face's size.
        harfBuzzLibrary().hb_font_set_scale(face->m_hbFont, face->m_unitsPerEm, face->m_unitsPerEm);
        allFaces.push_back(face);
        return face;
    }

    Face* faceForFile(const Platform::FontFileLocation& location, bool bitmap, float size, Face* fallback = nullptr)
    {
        std::vector<Face*>& list = facesByFile[location.path + "#" + std::to_string(location.index)];
        // The size is replaced by the strike before the search, because colour faces are stored at
        // their strike size. For AppleColorEmoji, requests for 30 and 32 then find the same face.
        if (!list.empty() && list.front()->colour)
            size = TextGlyphCache::emojiStrikeSize(size, list.front()->name);
        // A vector request takes the vector face, whatever its size, if it agrees on having a
        // fallback. A bitmap request needs a bitmap face of exactly this size. Plain and Avenir
        // requests for one file thus get separate vector faces.
        for (Face* face : list)
            if ((!bitmap && face->vector && bool(face->fallbackFace) == bool(fallback)) ||
                (!face->vector && face->size == size && (bitmap || onlyBitmap(face))))
                return face;
        FT_Face ft = nullptr;
        if (!library || FT_New_Face(library, location.path.c_str(), location.index, &ft) != 0) {
            KDebug::errorFormat("TextGlyphCache: cannot load the font %s", location.path.c_str());
            return nullptr;
        }
        const char* ps = FT_Get_Postscript_Name(ft);
        Face* face = completeFace(ft, ps ? cString(ps) : cString(ft->family_name), !bitmap, size, false);
        face->m_filePath = KString::fromUtf8(location.path);
        face->fallbackFace = fallback;
        list.push_back(face);
        return face;
    }

    Face* installedDefaultFace()
    {
        // Marked as known before the attempt, so a failure is reported once and later calls return
        // null at once.
        if (!installedDefaultKnown) {
            installedDefaultKnown = true;
            Platform::FontFileLocation location;
            if (Platform::defaultInstalledFont(location))
                installedDefault = faceForFile(location, false, 12);
            if (!installedDefault)
                KDebug::error("TextGlyphCache: no installed font stands in for the built-in fonts");
        }
        return installedDefault;
    }

    Face* makeSymbolFace()
    {
        if (symbolFace || symbolFaceFailed)
            return symbolFace;
        std::shared_ptr<const std::string> bytes = EmbeddedFonts::file(24);
        FT_Face ft = openMemory(bytes, 0);
        if (!ft) {
            symbolFaceFailed = true;
            return nullptr;
        }
        symbolFace = completeFace(ft, KString("$MaterialDesignSymbols"), true, 12, false);
        // Keeps the font data alive for as long as FreeType reads from it.
        symbolFace->m_bytes = bytes;
        // The sub-font holds a reference to its parent, so dropping ours below leaves the parent
        // alive for symbolNominalGlyph to ask. Destroying the face's m_hbFont later releases both.
        hb_font_t* remapped = harfBuzzLibrary().hb_font_create_sub_font(symbolFace->m_hbFont);
        harfBuzzLibrary().hb_font_set_funcs(remapped, symbolFontFuncs(), nullptr, nullptr);
        harfBuzzLibrary().hb_font_destroy(symbolFace->m_hbFont);
        symbolFace->m_hbFont = remapped;
        return symbolFace;
    }

    Face* makeEmbeddedFace(int id, const KString& name)
    {
        if (id < 0 || id >= kEmbeddedCount)
            return nullptr;
        // After an earlier failure this returns null, and findFace then turns to the installed
        // default font.
        if (embedded[id] || embeddedFailed[id])
            return embedded[id];
        std::shared_ptr<const std::string> bytes = EmbeddedFonts::file(id);
        FT_Face ft = openMemory(bytes, 0);
        if (!ft) {
            embeddedFailed[id] = true;
            KDebug::errorFormat("TextGlyphCache: the built-in font %d does not decode", id);
            return nullptr;
        }
        Face* face = completeFace(ft, name, true, 12, false);
        face->m_bytes = bytes;
        // Stored before the fallback is resolved, because that lookup comes back into this method
        // with another id and must find finished entries.
        embedded[id] = face;
        if (const char* fallback = fallbackNameFor(id))
            face->fallbackFace = q->lookup(KString(fallback), 12).face;
        else if (isUprightTextCut(id))
            face->fallbackFace = makeSymbolFace();
        return face;
    }

    const TextGlyphCache::FontFile* loadFontFile(const KString& key, const FS::Path& path)
    {
        // A file that gave no names is recorded as well, so it is not opened again. Adding further
        // entries leaves pointers to existing ones valid, so callers may keep the result.
        auto it = fontFiles.find(key);
        if (it != fontFiles.end())
            return &it->second;
        TextGlyphCache::FontFile file;
        std::shared_ptr<const std::string> bytes = contentBytes(path.file());
        if (FT_Face ft = openMemory(bytes, 0)) {
            // The typographic names are preferred because the older pair often folds the weight
            // into the family: "Foo" with "Light" instead of "Foo Light" with "Regular".
            KString family = sfntName(ft, TT_NAME_ID_TYPOGRAPHIC_FAMILY);
            KString style = sfntName(ft, TT_NAME_ID_TYPOGRAPHIC_SUBFAMILY);
            if (family.isEmpty())
                family = cString(ft->family_name);
            if (style.isEmpty())
                style = cString(ft->style_name);
            if (style.isEmpty())
                style = KString("Regular");
            // Without a family name the record keeps null bytes, which makes projectFace refuse
            // the key.
            if (!family.isEmpty()) {
                file.bytes = bytes;
                file.names = TextGlyphCache::publishedNames(family, style);
            }
            // This face served only to read the names. projectFace opens the bytes again when a
            // face is really needed.
            FT_Done_Face(ft);
        }
        // A damaged file publishes no names; it is told once per content.
        if (file.names.empty())
            KDebug() << "TextGlyphCache: skipped the font file " << path.fileName().toStdString()
                     << ": it is damaged or has no family name\n";
        return &fontFiles.emplace(key, std::move(file)).first->second;
    }

    Face* projectFace(const KString& key, bool bitmap, float size, Face* fallback, bool avenir)
    {
        // Only keys already read by loadFontFile can give a face; an unknown key or a rejected
        // file gives null.
        auto fileIt = fontFiles.find(key);
        if (fileIt == fontFiles.end() || !fileIt->second.bytes)
            return nullptr;
        const TextGlyphCache::FontFile& file = fileIt->second;
        std::vector<Face*>& list = facesByKey[key];
        if (!list.empty() && list.front()->colour)
            size = TextGlyphCache::emojiStrikeSize(size, list.front()->name);
        for (Face* face : list)
            if ((!bitmap && face->vector && bool(face->fallbackFace) == avenir) ||
                (!face->vector && face->size == size && (bitmap || onlyBitmap(face))))
                return face;
        FT_Face ft = openMemory(file.bytes, file.faceIndex);
        if (!ft)
            return nullptr;
        Face* face =
            completeFace(ft, file.names.empty() ? KString() : file.names.front(), !bitmap, size, file.flags & 1);
        face->m_bytes = file.bytes;
        face->fallbackFace = avenir ? fallback : nullptr;
        list.push_back(face);
        return face;
    }
};

// ---------------------------------------------------------------------------

TextGlyphCache& TextGlyphCache::global()
{
    // The cache is made on first use and never deleted. The acquire here pairs with the release
    // below, so a thread that sees the pointer also sees the finished object.
    static std::atomic<TextGlyphCache*> instance{nullptr};
    TextGlyphCache* cache = instance.load(std::memory_order_acquire);
    if (!cache) {
        // The constructor runs while this mutex is held. It is not recursive, so nothing the
        // constructor calls may lock it again.
        std::lock_guard<std::mutex> lock(EventLoop::globalMutex());
        // Checked again under the lock, as another thread may have made the cache in the meantime.
        // Relaxed order is enough because the mutex already orders the two threads.
        cache = instance.load(std::memory_order_relaxed);
        if (!cache) {
            cache = new TextGlyphCache;
            instance.store(cache, std::memory_order_release);
        }
    }
    return *cache;
}

TextGlyphAtlas* makeTextGlyphAtlas();
void destroyTextGlyphAtlas(TextGlyphAtlas* atlas);

TextGlyphCache::TextGlyphCache(const std::string& fontconfigFile)
    : d(new TextGlyphCachePrivate), m_atlas(makeTextGlyphAtlas())
{
    d->q = this;
    // A failure here is not fatal: installed names are still listed, but lookups return null
    // faces.
    if (FT_Init_FreeType(&d->library) != 0) {
        KDebug::error("TextGlyphCache: FreeType failed to start");
        d->library = nullptr;
    }
    d->readInstalledFonts(fontconfigFile);
}

TextGlyphCache::~TextGlyphCache()
{
    // Folders held elsewhere outlive the cache as folders of no cache: their
    // rescans find nothing.
    d->fontPaths.clear();
    for (FontPath* path : d->allPaths)
        path->m_cache = nullptr;
    // The pages' textures belong to the GL context and are not deleted here.
    destroyTextGlyphAtlas(m_atlas);
    delete d;
}

void TextGlyphCache::setGpuQuirk(bool quirk)
{
    d->gpuQuirk = quirk;
}

const TextGlyphCache::NameSet& TextGlyphCache::installedPostScriptNames() const
{
    return d->postScriptNames;
}

const TextGlyphCache::NameMap& TextGlyphCache::installedDisplayNames() const
{
    return d->displayNames;
}

float TextGlyphCache::emojiStrikeSize(float size, const KString& faceName)
{
    if (faceName == "AppleColorEmoji") {
        // Picks the smallest strike that is not below the size: 30 gives 32, and anything above
        // 160 gives 160. Other colour fonts get 160 whatever the size.
        for (float strike : {16.f, 26.f, 32.f, 40.f, 48.f, 52.f, 64.f, 96.f, 160.f})
            if (strike >= size)
                return strike;
    }
    return 160;
}

float TextGlyphCache::sanFranciscoTracking(float size)
{
    static constexpr float limits[] = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 28, 32, 36, 50, 64, 80};
    static constexpr float values[] = {41, 26, 19, 12, 6, 0, -6, -11, -16, -20, -24, -25, 19, 16, 13, 12, 11, 7, 3};
    // Takes the first limit above the size, so each limit belongs to the next step: 12 gives 0, 19
    // gives -25 and 20 gives 19. The jump at 20 falls where findFace changes to the display cut.
    // The two arrays must keep equal lengths.
    for (size_t i = 0; i < sizeof limits / sizeof limits[0]; ++i)
        if (size < limits[i])
            return values[i];
    return 0;
}

bool TextGlyphCache::isAvenirNextName(const KString& name)
{
    for (const AvenirName& entry : kAvenirNames)
        if (name == entry.name)
            return true;
    return false;
}

KString TextGlyphCache::sanFranciscoNameFor(const KString& name)
{
    for (const AvenirName& entry : kAvenirNames)
        if (name == entry.name)
            return KString(entry.replacement);
    // A name outside the table gets the regular cut.
    return KString("San Francisco");
}

const std::vector<KString>& TextGlyphCache::builtinFontNames()
{
    static const std::vector<KString> names = [] {
        std::vector<KString> list;
        for (const BuiltinName& entry : kBuiltinNames)
            if (entry.name[0] != '$')
                list.push_back(KString(entry.name));
        return list;
    }();
    return names;
}

delegate<void()>& TextGlyphCache::fontsChanged()
{
    // Shared by the whole program rather than by one cache, and never deleted, so it can still be
    // used while other statics are destroyed at exit.
    static auto* signal = new delegate<void()>;
    return *signal;
}

std::vector<KString> TextGlyphCache::publishedNames(KString family, const KString& style)
{
    // "Foo-Bold" with style "Bold" is the family "Foo".
    if (style.length() < family.length() && family.endsWith(style) &&
        family.at(family.length() - style.length() - 1) == KChar('-'))
        family = family.left(family.length() - style.length() - 1);
    // "Foo" with "Regular" gives "Foo", "Foo Regular" and "Foo-Regular"; with "Bold" it gives "Foo
    // Bold" and "Foo-Bold". The first name becomes the name of the face made from the file.
    if (style == "Regular")
        return {family, family + KString(" Regular"), family + KString("-Regular")};
    return {family + KString(" ") + style, family + KString("-") + style};
}

float TextGlyphCache::measureAscentPad(FT_FaceRec_* face, float pixelSize)
{
    // Writing the size test as a negated comparison also catches NaN.
    if (!face || !FT_IS_SCALABLE(face) || face->units_per_EM == 0 || !(pixelSize > 0) ||
        FT_Get_Char_Index(face, '0') == 0)
        return 0;
    // The typesetter steps from line to line by the face's grid-fitted line
    // height at the size; ascent + descent + leading are not rounded.
    if (FT_Set_Char_Size(face, 0, fixedSize(pixelSize), 72, 72) != 0)
        return 0;
    // With a height of 2400 in 2048 units at size 12, the exact line is 14.0625 pixels. If
    // FreeType's fitted height is 960, or 15 pixels, the pad is 0.9375. The result can be
    // negative, and the face is left set to this size.
    const double advance = double(face->size->metrics.height) / 64;
    const double exact = double(face->height) * double(pixelSize) / double(face->units_per_EM);
    return float(advance - exact);
}

bool TextGlyphCache::readNoAscentPad(const KString& sideFile)
{
    // The side file is a component file: one root element whose properties
    // are "name: value" lines. Only a boolean literal of "noAscentPad" at the
    // root's own level counts; anything malformed reads as false.
    const std::string text = sideFile.toStdString();
    size_t i = 0;
    const size_t n = text.size();
    int depth = 0;
    bool rootSeen = false, rootClosed = false, result = false;
    // Skips blanks and comments, and returns false only for a block comment that is never closed.
    // Without newlines it stops at the end of the line, which keeps a value on the line of its
    // name.
    auto skipSpace = [&](bool newlines) {
        while (i < n) {
            if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || (newlines && text[i] == '\n'))
                ++i;
            else if (text.compare(i, 2, "//") == 0)
                while (i < n && text[i] != '\n')
                    ++i;
            else if (text.compare(i, 2, "/*") == 0) {
                size_t end = text.find("*/", i + 2);
                if (end == std::string::npos)
                    return false;
                i = end + 2;
            } else
                break;
        }
        return true;
    };
    // Dots count as part of a word, so "a.noAscentPad" is read whole and does not match the
    // property.
    auto identifier = [&]() {
        size_t start = i;
        while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '.'))
            ++i;
        return text.substr(start, i - start);
    };
    while (true) {
        if (!skipSpace(true))
            return false;
        if (i >= n)
            break;
        const char c = text[i];
        if (c == '"' || c == '\'') {
            // Strings are stepped over whole, so braces and names inside them do not count. A
            // backslash skips the next character, which may carry j past the end; the test after
            // the loop covers that.
            size_t j = i + 1;
            while (j < n && text[j] != c) {
                if (text[j] == '\\')
                    ++j;
                ++j;
            }
            if (j >= n)
                return false;
            i = j + 1;
        } else if (c == '{') {
            if (depth == 0) {
                // A second element at the top level makes the text malformed.
                if (rootSeen)
                    return false;
                rootSeen = true;
            }
            ++depth;
            ++i;
        } else if (c == '}') {
            if (depth == 0)
                return false;
            if (--depth == 0)
                rootClosed = true;
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            // After the root has closed, only comments, blanks and stray punctuation or strings
            // are accepted.
            if (rootClosed)
                return false;
            const std::string word = identifier();
            if (depth == 1 && word == "noAscentPad") {
                if (!skipSpace(false))
                    return false;
                if (i < n && text[i] == ':') {
                    ++i;
                    if (!skipSpace(false))
                        return false;
                    const std::string value = identifier();
                    if (!skipSpace(false))
                        return false;
                    // The literal must be the whole value: "true" followed by an operator leaves
                    // the earlier result alone. When the property appears twice, the last literal
                    // wins.
                    const bool ends = i >= n || text[i] == '\n' || text[i] == ';' || text[i] == '}';
                    if (ends && (value == "true" || value == "false"))
                        result = value == "true";
                }
            }
        } else {
            ++i;
        }
    }
    // An unfinished root gives false even if the property was already read as true.
    return rootSeen && rootClosed && depth == 0 && result;
}

// ---------------------------------------------------------------------------
// Lookup.

TextGlyphCache::LookupResult TextGlyphCache::lookup(const KString& name, const LookupContext* context, float size)
{
    const bool bitmap = context && (context->flags & LookupContext::BitmapGlyphs) && d->gpuQuirk;
    return findFace(name, bitmap, context, size);
}

TextGlyphCache::LookupResult TextGlyphCache::findFace(
    const KString& requested, bool bitmap, const LookupContext* context, float size)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    LookupResult result;
    result.found = true;
    KString name = requested;
    // Decided from the name the caller gave, before a text style can replace it.
    const bool avenir = context && (context->flags & LookupContext::AvenirSubstitution) && isAvenirNextName(name);

    // A style replaces the name, always gives its colour, and gives its size only when the caller
    // passed none. The search runs once, so a style's font name is not taken as another style.
    if (context && context->textStyles) {
        for (const TextStyle& style : *context->textStyles) {
            if (style.name == name) {
                result.colour = style.colour;
                if (!(size > 0))
                    size = style.size;
                name = style.fontName;
                break;
            }
        }
    }
    if (!(size > 0))
        size = 12;
    result.size = size;

    int id = -1;
    bool sanFrancisco = false;
    for (const BuiltinName& entry : kBuiltinNames) {
        if (name == entry.name) {
            id = entry.displayId >= 0 && size >= 20 ? entry.displayId : entry.id;
            sanFrancisco = entry.sanFrancisco;
            break;
        }
    }

    KString fileKey;
    // Built-in names win over project and installed fonts, so a project file cannot replace
    // "Roboto".
    if (id < 0) {
        auto search = [&](const std::vector<std::shared_ptr<FontPath>>& paths) {
            for (auto it = paths.rbegin(); it != paths.rend() && fileKey.isEmpty(); ++it)
                if (*it)
                    fileKey = (*it)->fileKey(name);
        };
        // The folders of the context come before those of the cache, and within each list the last
        // folder comes first.
        if (context && context->fontPaths)
            search(*context->fontPaths);
        if (fileKey.isEmpty())
            search(d->fontPaths);
    }

    KString postScriptName;
    if (id < 0 && fileKey.isEmpty()) {
        if (!name.isEmpty() && d->postScriptNames.count(name)) {
            postScriptName = name;
        } else if (auto it = name.isEmpty() ? d->displayNames.end() : d->displayNames.find(name);
                   it != d->displayNames.end()) {
            postScriptName = it->second;
        } else {
            // An empty name is a request for the default font and counts as found. An unknown name
            // gets the same face but reports found as false.
            result.found = name.isEmpty();
            // The same two cuts and the same switch at 20 as the "San Francisco" row of the table.
            id = size >= 20 ? 9 : 15;
            sanFrancisco = true;
            name = KString("San Francisco");
        }
    }

    if (id >= 0) {
        if (sanFrancisco)
            result.tracking = sanFranciscoTracking(size);
        result.face = d->makeEmbeddedFace(id, name);
        if (!result.face)
            result.face = d->installedDefaultFace();
        return result;
    }

    // Looked up without a context, so the Avenir flag is not set in that call and the recursion
    // ends there. Size 12 selects the text cut.
    Face* fallback = avenir ? lookup(sanFranciscoNameFor(requested), 12).face : nullptr;
    if (!fileKey.isEmpty()) {
        result.face = d->projectFace(fileKey, bitmap, size, fallback, avenir);
    } else {
        auto it = d->locations.find(postScriptName);
        if (it != d->locations.end())
            result.face = d->faceForFile(it->second, bitmap, size, fallback);
    }
    if (!result.face) {
        // A font that does not load stands for an unknown name.
        LookupResult fallbackResult = findFace(KString(), false, nullptr, size);
        fallbackResult.colour = result.colour;
        fallbackResult.found = false;
        return fallbackResult;
    }
    return result;
}

TextGlyphCache::Face* TextGlyphCache::defaultFace(float size)
{
    return findFace(KString(), false, nullptr, size).face;
}

TextGlyphCache::Face* TextGlyphCache::embeddedFace(int id)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    if (id < 0 || id >= kEmbeddedCount)
        return nullptr;
    if (d->embedded[id])
        return d->embedded[id];
    // Display ids share a row with their text cut, so id 9 gets the name "San Francisco". No
    // installed font stands in here: a font that does not open gives null.
    for (const BuiltinName& entry : kBuiltinNames)
        if (entry.id == id || entry.displayId == id)
            return d->makeEmbeddedFace(id, KString(entry.name));
    return nullptr;
}

TextGlyphCache::Face* TextGlyphCache::faceByPostScriptName(const KString& name, int flags, float size)
{
    if (name.isEmpty())
        return nullptr;
    if (!(size > 0))
        size = 12;
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    auto it = d->locations.find(name);
    if (it == d->locations.end())
        return nullptr;
    // Bit 0 of flags asks for a bitmap face. Unlike lookup, this call has no default: an unknown
    // name gives null.
    return d->faceForFile(it->second, flags & 1, size);
}

// Every mode asks for the bitmap face at the size.
TextGlyphCache::Face* TextGlyphCache::faceForSize(Face* face, int /*mode*/, float size)
{
    if (!face || face->vector)
        return face;
    // A colour face holds its strike size, not the size asked for. An AppleColorEmoji face of 32
    // therefore serves a request for 30 without another lookup.
    if (face->colour && emojiStrikeSize(size, face->name) == face->size)
        return face;
    if (face->size == size)
        return face;
    Face* sized = findFace(face->name, true, nullptr, size).face;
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
    // Size 12 matters only when the font has no vector face, since vector faces are all made at
    // one size.
    if (Platform::installedFontForCharacter(codePoint, location))
        face = d->faceForFile(location, false, 12);
    d->characterFaces[codePoint] = face;
    return face;
}

// ---------------------------------------------------------------------------
// Project font folders.

void TextGlyphCache::addFontPath(const FS::Path& folder)
{
    // Adding the same folder twice makes two entries, and removeFontPath takes out one at a time.
    d->fontPaths.push_back(makeFontPath(folder));
}

void TextGlyphCache::removeFontPath(const FS::Path& folder)
{
    // Walks backwards so that the entry added last is the one removed, the same entry
    // rescanFontPath would pick.
    for (auto it = d->fontPaths.end(); it != d->fontPaths.begin();) {
        --it;
        if ((*it)->folder() == folder) {
            d->fontPaths.erase(it);
            return;
        }
    }
}

void TextGlyphCache::rescanFontPath(const FS::Path& folder)
{
    for (auto it = d->fontPaths.rbegin(); it != d->fontPaths.rend(); ++it) {
        if ((*it)->folder() == folder) {
            (*it)->rescan();
            return;
        }
    }
}

std::shared_ptr<TextGlyphCache::FontPath> TextGlyphCache::makeFontPath(const FS::Path& folder)
{
    // The folder is not added to the cache's own list, so lookups see it only through a context
    // that carries it or after it is put there.
    return std::make_shared<FontPath>(this, folder);
}

const std::vector<std::shared_ptr<TextGlyphCache::FontPath>>& TextGlyphCache::fontPaths() const
{
    return d->fontPaths;
}

const TextGlyphCache::FontFile* TextGlyphCache::fontFile(const KString& key) const
{
    auto it = d->fontFiles.find(key);
    return it == d->fontFiles.end() ? nullptr : &it->second;
}

const TextGlyphCache::FontFile* TextGlyphCache::loadFontFile(const KString& key, const FS::Path& path)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->loadFontFile(key, path);
}

void TextGlyphCache::setNoAscentPad(const KString& key)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    auto it = d->fontFiles.find(key);
    // completeFace reads the flag while making a face, so it has to be set before the first lookup
    // that opens this file. An unknown key is ignored.
    if (it != d->fontFiles.end())
        it->second.flags |= 1;
}

void TextGlyphCache::rememberFontPath(FontPath* path)
{
    // The pointer is not owned. The cache's destructor writes through it, so forgetFontPath must
    // be called before the folder is destroyed.
    d->allPaths.push_back(path);
}

void TextGlyphCache::forgetFontPath(FontPath* path)
{
    std::erase(d->allPaths, path);
}

// ---------------------------------------------------------------------------
// Faces.

uint16_t TextGlyphCache::Face::glyphForCharacter(uint32_t codePoint) const
{
    // Returns 0, the missing glyph, when the font has no match. On the symbol face the question
    // passes through symbolNominalGlyph.
    hb_codepoint_t glyph = 0;
    if (!m_hbFont || !harfBuzzLibrary().hb_font_get_nominal_glyph(m_hbFont, codePoint, &glyph))
        return 0;
    // A damaged character map may name glyphs the font does not have.
    return glyph > 0xFFFF || glyph >= glyphCount ? 0 : uint16_t(glyph);
}

uint16_t TextGlyphCache::Face::glyphWithName(const KString& glyphName) const
{
    if (!m_ftFace || glyphName.isEmpty() || !FT_HAS_GLYPH_NAMES(m_ftFace))
        return 0;
    std::string text = glyphName.toStdString();
    // An unknown name gives index 0, which passes the range test below and is returned as the
    // missing glyph.
    FT_UInt glyph = FT_Get_Name_Index(m_ftFace, text.c_str());
    return glyph > 0xFFFF || glyph >= glyphCount ? 0 : uint16_t(glyph);
}

const TextLine& TextGlyphCache::Face::truncationToken()
{
    // Shaped on first use from the single character U+2026 at the face's own size, 108 for a
    // vector face. The face owns the line, and the cache's destructor deletes it, so the reference
    // is good for as long as the face.
    if (!m_truncationToken) {
        TextFont font(size, 0, this);
        TextTypesetter typesetter(KString(KChar(0x2026)), font);
        m_truncationToken = new TextLine(typesetter.createLine(0, 1));
    }
    return *m_truncationToken;
}
