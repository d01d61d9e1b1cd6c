#pragma once

#include "core/string/kstring.h"

#include <cstdint>

class TextLine;
class TextGlyphCachePrivate;
struct FT_FaceRec_;
struct hb_font_t;

// The registry of font faces. Every face is made on first request and kept
// for the life of the process, so that fonts may hold plain pointers to
// faces. The glyph atlas and the rasteriser of the text subsystem add their
// parts to the same records later.
class TextGlyphCache {
public:
    // A face: one font file at one nominal size. A vector face serves every
    // size (its metrics are those at 108 pixels); a bitmap face (colour
    // fonts, fonts without outlines) is made per size.
    struct Face {
        uint32_t glyphCount = 0;
        uint8_t vector = 1;
        uint8_t colour = 0;
        float ascentPad = 0; // extra ascent in face pixels
        KString name; // the PostScript name
        float size = 108; // nominal size in pixels
        float outlineSize = 864; // 0 for bitmap faces
        Face* fallbackFace = nullptr; // for the symbol characters U+100000 to U+10FFFD

        // Metrics in face pixels, at the nominal size.
        float ascent() const { return m_ascent + ascentPad; }
        float descent() const { return m_descent; }
        float leading() const { return m_leading > 0 ? m_leading : 0; }
        float lineHeight() const { return ascent() + descent() + leading(); }
        float capHeight() const { return m_capHeight; }

        // The glyph of a code point, 0 when the font has none.
        uint16_t glyphForCharacter(uint32_t codePoint) const;
        // A one-character line of U+2026 in this face, made on first use.
        const TextLine& truncationToken();

        // Shaping and outlines.
        hb_font_t* hbFont() const { return m_hbFont; }
        FT_FaceRec_* ftFace() const { return m_ftFace; }
        // Font units per em: shaping positions are in these units.
        int unitsPerEm() const { return m_unitsPerEm; }
        KString filePath() const { return m_filePath; }

    private:
        friend class TextGlyphCache;
        friend class TextGlyphCachePrivate;
        float m_ascent = 0, m_descent = 0, m_leading = 0, m_capHeight = 0;
        int m_unitsPerEm = 1000;
        FT_FaceRec_* m_ftFace = nullptr;
        hb_font_t* m_hbFont = nullptr;
        TextLine* m_truncationToken = nullptr;
        KString m_filePath;
    };

    struct LookupResult {
        Face* face = nullptr;
        float tracking = 0;
        float size = 12;
        bool found = false;
    };

    // The process's cache, made on first use and never destroyed.
    static TextGlyphCache& global();

    // The face for a name at a size: an installed font by PostScript name,
    // full name or family name. Unknown names give the default face with
    // found false; an empty name gives the default face. Sizes of 0 or less
    // mean 12.
    LookupResult lookup(const KString& name, float size);
    // The system's default face at that size.
    Face* defaultFace(float size);
    // The face registered under a PostScript name (flags bit 0: a bitmap
    // face at that size); null when no installed font has the name.
    Face* faceByPostScriptName(const KString& name, int flags, float size);
    // The variant of a face for a pixel size: a vector face itself; a bitmap
    // face at the size (colour faces at their strike size).
    Face* faceForSize(Face* face, int mode, float size);
    // The face that stands in for a character the given face lacks; null when
    // no installed font has it.
    Face* faceForCharacter(uint32_t codePoint);

    // The strike size of a colour font for a requested size.
    static float emojiStrikeSize(float size, const KString& faceName);

    TextGlyphCache(const TextGlyphCache&) = delete;
    TextGlyphCache& operator=(const TextGlyphCache&) = delete;

private:
    TextGlyphCache();
    ~TextGlyphCache() = delete;
    TextGlyphCachePrivate* d;
};
