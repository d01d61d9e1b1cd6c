#pragma once

#include "core/color/color.h"
#include "core/fs/builtin_drive_tables.h"
#include "core/geometry/rect.h"
#include "core/string/kstring.h"
#include "core/text/platform/text_glyph_cache.h"
#include "core/vector_path/vector_path.h"

#include <cstdint>
#include <optional>
#include <vector>

// An icon taken from a symbol font: the built-in drive's image record (kind
// 14, variant, font kind, size, code point, layers) with the operations that
// find its glyph and turn it into outlines ready to draw. Passed by value;
// it adds no data to the record, so the drive's bytes read back as one.
struct SymbolIcon : BuiltinImage {
    static constexpr uint8_t Symbol = 14;

    // The plain record of a kind: variant 1, font kind 1, size 17, no glyph.
    explicit SymbolIcon(uint8_t kind = 0);
    // A symbol record (kind 14).
    SymbolIcon(uint8_t variant, uint8_t fontKind, uint32_t glyph, float size, const SymbolLayers* layers = nullptr);
    explicit SymbolIcon(const BuiltinImage& image) : BuiltinImage(image) { }

    // The numbered built-in symbol (1 to 20) when its table names it, else
    // the plain record.
    static SymbolIcon builtin(int number);

    bool isSymbol() const { return kind == Symbol; }
    uint32_t codePoint() const { return uint32_t(glyph); }

    // The family of a font kind: 0 (and above 6) "San Francisco Light",
    // 1 to 4 regular to bold, 5 "$MaterialDesignIcons", 6 "$MaterialDesignSymbols".
    static KString fontName(int fontKind);

    // Where glyphs are looked up: a family in a glyph cache (null: the
    // process's).
    struct Font {
        TextGlyphCache* cache = nullptr;
        KString family;
    };
    static Font fontOf(const SymbolIcon& icon) { return Font{nullptr, fontName(icon.fontKind)}; }

    // The glyph of a code point in the family's face at 12 points (its
    // fallback face when it has one), loaded into the cache: variant 2 takes
    // the glyph after the looked-up one, 0 the one before it. Null when the
    // face lacks the character or the shifted index is outside the face;
    // only the unshifted index is tested for "not found", so a symbol at
    // index 1 with variant 0 gives glyph 0.
    static const TextGlyphCache::Glyph* findGlyph(const KString& family, uint32_t codePoint, uint8_t variant);
    static const TextGlyphCache::Glyph* findGlyph(const Font& font, uint32_t codePoint, uint8_t variant);
    // The glyph of a glyph name in the family's face, loaded; null when none.
    static const TextGlyphCache::Glyph* findGlyphByName(const KString& family, const KString& glyphName);
    static const TextGlyphCache::Glyph* findGlyphByName(const Font& font, const KString& glyphName);

    // An outline in points, y down, and the box it is centred in on whole
    // units: (0, 0, ceil(w), ceil(h + 2)) for an outline w by h. Empty (no
    // points, empty box) for a record of another kind, a size that is not a
    // finite positive number or a missing glyph.
    struct Image {
        DFVectorPath outline;
        KRect box{0, 0, 0, 0};
        bool isEmpty() const { return outline.count == 0; }
    };
    static Image glyphImage(const SymbolIcon& icon);
    static Image glyphImage(const SymbolIcon& icon, const Font& font);

    // Where to draw the icon's glyph from the glyph cache: the pen's place
    // (on the baseline) in the box glyphImage gives, and the factor from the
    // face's nominal size to the icon's.
    struct Layout {
        const TextGlyphCache::Glyph* glyph = nullptr;
        float x = 0;
        float y = 0;
        float scale = 0;
        KRect box{0, 0, 0, 0};
    };
    static std::optional<Layout> glyphLayout(const SymbolIcon& icon);
    static std::optional<Layout> glyphLayout(const SymbolIcon& icon, const Font& font);

    // The layers of a multicolour symbol, in its variant's set: one outline
    // per layer, all in one common box (as glyphImage's) so that they stay
    // aligned. Empty without layers or when any layer's glyph is missing.
    struct Layer {
        DFVectorPath outline;
        Color color;
        KRect box{0, 0, 0, 0};
    };
    static std::vector<Layer> layeredGlyphImages(const SymbolIcon& icon);
    static std::vector<Layer> layeredGlyphImages(const SymbolIcon& icon, const Font& font);

    // The colour of a layer's colour code.
    static Color layerColor(int32_t code);

    // At most this many layers are read from a layer description.
    static constexpr int32_t MaxLayers = 64;
};
static_assert(sizeof(SymbolIcon) == sizeof(BuiltinImage), "a symbol icon is the built-in image record");
