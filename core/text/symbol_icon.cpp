#include "core/text/symbol_icon.h"

#include "core/text/platform/symbol_name_table.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

constexpr float kLookupSize = 12;

TextGlyphCache& cacheOf(const SymbolIcon::Font& font)
{
    return font.cache ? *font.cache : TextGlyphCache::global();
}

// The face glyphs of a family come from: the face at 12 points, or its
// fallback face (the symbol face behind the San Francisco cuts).
TextGlyphCache::Face* symbolFace(const SymbolIcon::Font& font)
{
    TextGlyphCache::LookupContext context;
    context.flags = TextGlyphCache::LookupContext::InternalNames;
    const TextGlyphCache::LookupResult found = cacheOf(font).lookup(font.family, &context, kLookupSize);
    if (!found.found || !found.face)
        return nullptr;
    return found.face->fallbackFace ? found.face->fallbackFace : found.face;
}

const TextGlyphCache::Glyph* loaded(const SymbolIcon::Font& font, TextGlyphCache::Face* face, int64_t index)
{
    if (index < 0 || index >= int64_t(face->glyphCount))
        return nullptr;
    const uint16_t id = uint16_t(index);
    cacheOf(font).prepareGlyphs(face, &id, 1);
    return face->glyph(id);
}

bool drawableSize(float size)
{
    return std::isfinite(size) && size > 0;
}

// The glyph's outline at outline units: y down, its ink box at (0, 0).
const DFVectorPath* outlineOf(const TextGlyphCache::Glyph* glyph)
{
    if (!glyph || !glyph->outline || !glyph->face || !(glyph->face->outlineSize > 0))
        return nullptr;
    return glyph->outline->count > 0 ? glyph->outline : nullptr;
}

// The box of whole units an extent w by h is centred in, and the move that
// centres it.
struct Centring {
    float width, height, dx, dy;
};
Centring centre(float w, float h)
{
    const float bw = std::ceil(w), bh = std::ceil(h + 2);
    return {bw, bh, (bw - w) * 0.5f, (bh - h) * 0.5f};
}

} // namespace

SymbolIcon::SymbolIcon(uint8_t k)
{
    kind = k;
}

SymbolIcon::SymbolIcon(uint8_t v, uint8_t font, uint32_t codePoint, float pointSize, const SymbolLayers* layerSet)
{
    kind = Symbol;
    variant = v;
    fontKind = font;
    size = pointSize;
    glyph = int32_t(codePoint);
    layers = layerSet;
}

SymbolIcon SymbolIcon::builtin(int number)
{
    installSymbolTablesInBuiltinDrive();
    SymbolIcon icon;
    systemSymbolDescriptor(number, &icon);
    return icon;
}

KString SymbolIcon::fontName(int fontKind)
{
    static const char* const names[7] = {"San Francisco Light", "San Francisco", "San Francisco Medium",
        "San Francisco Semibold", "San Francisco Bold", "$MaterialDesignIcons", "$MaterialDesignSymbols"};
    return KString::fromLiteral(fontKind >= 0 && fontKind <= 6 ? names[fontKind] : names[0]);
}

const TextGlyphCache::Glyph* SymbolIcon::findGlyph(const KString& family, uint32_t codePoint, uint8_t variant)
{
    return findGlyph(Font{nullptr, family}, codePoint, variant);
}

const TextGlyphCache::Glyph* SymbolIcon::findGlyph(const Font& font, uint32_t codePoint, uint8_t variant)
{
    TextGlyphCache::Face* face = symbolFace(font);
    if (!face)
        return nullptr;
    const int64_t index = face->glyphForCharacter(codePoint);
    if (index == 0)
        return nullptr;
    return loaded(font, face, index + (variant == 2 ? 1 : variant == 0 ? -1 : 0));
}

const TextGlyphCache::Glyph* SymbolIcon::findGlyphByName(const KString& family, const KString& glyphName)
{
    return findGlyphByName(Font{nullptr, family}, glyphName);
}

const TextGlyphCache::Glyph* SymbolIcon::findGlyphByName(const Font& font, const KString& glyphName)
{
    TextGlyphCache::Face* face = symbolFace(font);
    if (!face)
        return nullptr;
    const uint16_t index = face->glyphWithName(glyphName);
    return index == 0 ? nullptr : loaded(font, face, index);
}

SymbolIcon::Image SymbolIcon::glyphImage(const SymbolIcon& icon)
{
    return glyphImage(icon, fontOf(icon));
}

SymbolIcon::Image SymbolIcon::glyphImage(const SymbolIcon& icon, const Font& font)
{
    Image image;
    if (!icon.isSymbol() || !drawableSize(icon.size))
        return image;
    const TextGlyphCache::Glyph* glyph = findGlyph(font, icon.codePoint(), icon.variant);
    const DFVectorPath* outline = outlineOf(glyph);
    if (!outline)
        return image;
    // The cached outline already has its top at y = 0, y down. A positive
    // left bearing stays part of the picture: the box starts at the pen.
    DFVectorPath path(*outline);
    const float left = std::max(glyph->boxX, 0.0f);
    path.translate(left, 0);
    path.bounds.x0 = 0;
    const float s = icon.size / glyph->face->outlineSize;
    path.scale(s, s);
    const Centring c = centre(path.bounds.width(), path.bounds.height());
    path.translate(c.dx, c.dy);
    image.outline = std::move(path);
    image.box = KRect(0, 0, c.width, c.height);
    return image;
}

std::optional<SymbolIcon::Layout> SymbolIcon::glyphLayout(const SymbolIcon& icon)
{
    return glyphLayout(icon, fontOf(icon));
}

std::optional<SymbolIcon::Layout> SymbolIcon::glyphLayout(const SymbolIcon& icon, const Font& font)
{
    if (!icon.isSymbol() || !drawableSize(icon.size))
        return std::nullopt;
    const TextGlyphCache::Glyph* glyph = findGlyph(font, icon.codePoint(), icon.variant);
    const DFVectorPath* outline = outlineOf(glyph);
    if (!outline || !(glyph->face->size > 0))
        return std::nullopt;
    // The cached bounds and offsets (outline units, y up from the pen), at
    // the icon's size; a negative left edge is moved to 0.
    const float s = icon.size / glyph->face->outlineSize;
    const float left = glyph->boxX * s;
    const float top = (glyph->boxY + outline->bounds.height()) * s;
    const float w = std::max(left, 0.0f) + outline->bounds.width() * s;
    const float h = outline->bounds.height() * s;
    const Centring c = centre(w, h);
    Layout layout;
    layout.glyph = glyph;
    layout.x = std::max(left, 0.0f) - left + c.dx;
    layout.y = c.dy + top;
    layout.scale = icon.size / glyph->face->size;
    layout.box = KRect(0, 0, c.width, c.height);
    return layout;
}

std::vector<SymbolIcon::Layer> SymbolIcon::layeredGlyphImages(const SymbolIcon& icon)
{
    return layeredGlyphImages(icon, fontOf(icon));
}

std::vector<SymbolIcon::Layer> SymbolIcon::layeredGlyphImages(const SymbolIcon& icon, const Font& font)
{
    std::vector<Layer> layers;
    const SymbolLayers* description = icon.layers;
    if (!icon.isSymbol() || !description || !drawableSize(icon.size))
        return layers;
    const SymbolLayer* set = description->sets[icon.variant <= 2 ? icon.variant : 1];
    const int32_t count = std::min(description->count, MaxLayers);
    if (!set || count <= 0)
        return layers;
    layers.reserve(size_t(count));
    float faceSize = 0;
    KRect united;
    for (int32_t i = 0; i < count; ++i) {
        const SymbolLayer& layer = set[i];
        if (!layer.glyphName || layer.nameLength <= 0 || !std::isfinite(layer.x) || !std::isfinite(layer.y))
            return {};
        const TextGlyphCache::Glyph* glyph =
            findGlyphByName(font, KString::fromLatin1(std::string_view(layer.glyphName, size_t(layer.nameLength))));
        const DFVectorPath* outline = outlineOf(glyph);
        if (!outline)
            return {};
        // Placed at the pen: ink left at the glyph's left offset, its top at
        // the top offset above the baseline; the layer's own offset is y up.
        faceSize = glyph->face->outlineSize;
        DFVectorPath path(*outline);
        const float top = glyph->boxY + outline->bounds.height();
        path.translate(layer.x * faceSize + glyph->boxX, -(layer.y * faceSize + top));
        if (i == 0)
            united = path.bounds;
        else
            united.unite(path.bounds);
        layers.push_back(Layer{std::move(path), layerColor(layer.color), KRect()});
    }
    // Every layer moves alike: the common box's top to 0, its left edge to
    // 0 when negative, else the box widened to start at the pen.
    const float dx = united.x0 < 0 ? -united.x0 : 0;
    const float s = icon.size / faceSize;
    const float w = (united.x1 + dx) * s;
    const float h = united.height() * s;
    const Centring c = centre(w, h);
    const KRect box(0, 0, c.width, c.height);
    for (Layer& layer : layers) {
        layer.outline.translate(dx, -united.y0);
        layer.outline.scale(s, s);
        layer.outline.translate(c.dx, c.dy);
        layer.box = box;
    }
    return layers;
}

Color SymbolIcon::layerColor(int32_t code)
{
    return symbolLayerColor(code);
}
