#include "core/text/platform/text_font.h"

#include <cmath>

TextFont TextFont::lookup(const KString& name, float size, bool* found)
{
    TextGlyphCache::LookupResult result = TextGlyphCache::global().lookup(name, size);
    if (found)
        *found = result.found;
    return TextFont(result.size, result.tracking, result.face);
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
