#pragma once

#include "core/text/platform/text_glyph_cache.h"

// A font as text uses it: a size in pixels, a letter spacing (tracking, in
// thousandths of the size), the colour a text style gives it (0 without one)
// and the face, resolved on first use to the default face at the size. Two
// fonts are equal when face and size are equal.
class TextFont {
public:
    float size = 12;
    float tracking = 0;
    Color colour;
    TextGlyphCache::Face* fontFace = nullptr;

    TextFont() = default;
    explicit TextFont(float pointSize, float letterSpacing = 0, TextGlyphCache::Face* resolved = nullptr)
        : size(pointSize), tracking(letterSpacing), fontFace(resolved)
    {
    }

    // The font for a name, a context and a size (TextGlyphCache::lookup).
    // Names that begin with '$' need the context's InternalNames flag; without
    // it they give the default face with found false.
    static TextFont lookup(
        const KString& name, const TextGlyphCache::LookupContext* context, float size, bool* found = nullptr);
    static TextFont lookup(const KString& name, float size, bool* found = nullptr)
    {
        return lookup(name, nullptr, size, found);
    }
    // The same through a given cache.
    static TextFont lookup(TextGlyphCache& cache, const KString& name, const TextGlyphCache::LookupContext* context,
        float size, bool* found = nullptr);

    // The font of a face at the face's own base size: no tracking, no colour.
    static TextFont fromFace(TextGlyphCache::Face* face);

    // The face, the default face at the size when none is set yet.
    TextGlyphCache::Face* face();
    KString fontName();

    // Face metrics scaled to the size and rounded up; a fractional size lies
    // between the rounded values of the whole sizes around it.
    float ascent();
    float capHeight();
    float lineHeight();
    // The rounding rule itself, for a face metric at a face size: whole
    // sizes round up, fractional ones lie between their neighbours' rounded
    // values. A size or face size that is not a finite positive number
    // gives 0.
    static float scaledMetric(float metric, float pointSize, float faceSize);
    // The line height of face metrics (ascent, descent, leading) at a size,
    // by the same rule, each end rounded from L k + (D k + A k): the one
    // routine of the font record and of text layout.
    static float scaledLineHeight(float ascent, float descent, float leading, float pointSize, float faceSize);

    friend bool operator==(const TextFont& a, const TextFont& b)
    {
        return a.fontFace == b.fontFace && a.size == b.size;
    }
    friend bool operator!=(const TextFont& a, const TextFont& b) { return !(a == b); }
};
