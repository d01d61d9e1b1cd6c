/*
 * Resolves names to sized fonts through the glyph cache and scales face metrics to a font's size.
 * The metric methods call face(), which stores the default face when none is set, so even reading
 * a metric can change fontFace and with it the result of a comparison. Scaling works from whole
 * sizes and blends between them.
 */
#include "core/text/platform/text_font.h"

#include <cmath>

TextFont TextFont::lookup(const KString& name, const TextGlyphCache::LookupContext* context, float size, bool* found)
{
    return lookup(TextGlyphCache::global(), name, context, size, found);
}

TextFont TextFont::lookup(
    TextGlyphCache& cache, const KString& name, const TextGlyphCache::LookupContext* context, float size, bool* found)
{
    const bool internal = context && (context->flags & TextGlyphCache::LookupContext::InternalNames);
    // A refused name reaches the cache as an empty string, and found is forced to false even if
    // the cache reports a match for that.
    const bool refused = name.startsWith(KString("$")) && !internal;
    TextGlyphCache::LookupResult result = cache.lookup(refused ? KString() : name, context, size);
    if (found)
        *found = result.found && !refused;
    TextFont font(result.size, result.tracking, result.face);
    font.colour = result.colour;
    return font;
}

TextGlyphCache::Face* TextFont::face()
{
    // The face is kept once chosen, so a later change of size does not pick a new default.
    if (!fontFace)
        fontFace = TextGlyphCache::global().defaultFace(size);
    return fontFace;
}

KString TextFont::fontName()
{
    TextGlyphCache::Face* f = face();
    return f ? f->name : KString();
}

namespace {

bool usableSizes(float pointSize, float faceSize)
{
    return std::isfinite(pointSize) && pointSize > 0 && std::isfinite(faceSize) && faceSize > 0;
}

// A metric rounded at whole sizes and interpolated between them; rounded(k)
// gives the metric at scale k.
template <class Rounded>
float interpolated(float pointSize, float faceSize, const Rounded& rounded)
{
    // With metric 15, face size 16 and size 12.5, size 12 gives 11.25, rounded to 12, and size 13
    // gives 12.19, rounded to 13; the result is 12.5.
    const float whole = std::trunc(pointSize);
    const float fraction = pointSize - whole;
    if (fraction == 0)
        return rounded(pointSize / faceSize);
    const float lo = rounded(whole / faceSize);
    const float hi = rounded((whole + 1) / faceSize);
    return (hi - lo) * fraction + lo;
}

} // namespace

TextFont TextFont::fromFace(TextGlyphCache::Face* face)
{
    // A null face gives size 0, for which the metrics come out as 0.
    return TextFont(face ? face->size : 0, 0, face);
}

float TextFont::scaledMetric(float metric, float pointSize, float faceSize)
{
    if (!usableSizes(pointSize, faceSize))
        return 0;
    return interpolated(pointSize, faceSize, [metric](float k) { return std::ceil(metric * k); });
}

float TextFont::scaledLineHeight(float ascent, float descent, float leading, float pointSize, float faceSize)
{
    if (!usableSizes(pointSize, faceSize))
        return 0;
    // Negative leading counts as 0. The sum is rounded once: 11.25 and 3.25 give 15, not the 16 of
    // two separate roundings.
    const float l = leading > 0 ? leading : 0;
    return interpolated(pointSize, faceSize, [&](float k) { return std::ceil(l * k + (descent * k + ascent * k)); });
}

float TextFont::ascent()
{
    TextGlyphCache::Face* f = face();
    return f ? scaledMetric(f->ascent(), size, f->size) : 0;
}

float TextFont::capHeight()
{
    TextGlyphCache::Face* f = face();
    return f ? scaledMetric(f->capHeight(), size, f->size) : 0;
}

float TextFont::lineHeight()
{
    TextGlyphCache::Face* f = face();
    return f ? scaledLineHeight(f->ascent(), f->descent(), f->leading(), size, f->size) : 0;
}
