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
    if (!fontFace)
        fontFace = TextGlyphCache::global().defaultFace(size);
    return fontFace;
}

KString TextFont::fontName()
{
    TextGlyphCache::Face* f = face();
    return f ? f->name : KString();
}

float TextFont::scaledMetric(float metric, float pointSize, float faceSize)
{
    if (!(faceSize > 0))
        return 0;
    float whole = std::floor(pointSize);
    float fraction = pointSize - whole;
    if (fraction == 0)
        return std::ceil(metric * (pointSize / faceSize));
    float c0 = std::ceil(metric * (whole / faceSize));
    float c1 = std::ceil(metric * ((whole + 1) / faceSize));
    return c0 + (c1 - c0) * fraction;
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
    return f ? scaledMetric(f->ascent() + f->descent() + f->leading(), size, f->size) : 0;
}
