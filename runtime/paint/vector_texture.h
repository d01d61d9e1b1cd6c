#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "core/text/symbol_icon.h"
#include "core/vector_path/vector_path.h"

#include <cstdint>
#include <utility>
#include <vector>

class CanvasPainter;
class CanvasPaintLayer;
class NVGPainter;

// A picture made of vector geometry: one of the 13 built-in icons drawn by
// code, or the outlines of a symbol-font glyph. It is drawn into any
// rectangle in any colour: small built-in icons come from a layer rendered
// once per device pixel scale, everything else is tessellated by the vector
// painter at its real size. What selects a picture is the built-in drive's
// image record, a `SymbolIcon` (a kind of 1 to 13, or a symbol).
class VectorTexture {
public:
    enum Kind : uint8_t {
        None = 0,
        TabBarMore = 1,
        TabBarHistory = 2,
        TabBarContacts = 3,
        TabBarMostViewed = 4,
        TabBarBookmarks = 5,
        TabBarSearch = 6,
        TabBarDownloads = 7,
        Details = 8,
        Disclosure = 9,
        ActivityIndicatorGray = 10,
        ActivityIndicatorWhite = 11,
        ActivityIndicatorWhiteLarge = 12,
        NavigationBarBack = 13,
        Glyph = 14,
    };
    // The numbered built-in symbols (1 to 20).
    enum Symbol : int32_t {
    };

    // One outline of a glyph picture, in the picture's points. The colour
    // Color::none() stands for the colour the picture is drawn with; plain
    // transparent black cuts a hole into the outline before it.
    struct GlyphPath {
        DFVectorPath path;
        Color color = Color::none();
        int16_t orientation = 1; // negative: added as drawn, else reversed
    };

    explicit VectorTexture(const SymbolIcon* descriptor);
    explicit VectorTexture(const SymbolIcon& descriptor);
    explicit VectorTexture(Kind kind);
    // The numbered built-in symbol (SymbolIcon::builtin).
    explicit VectorTexture(Symbol symbol);

    const SymbolIcon& descriptor() const { return m_descriptor; }
    uint8_t kind() const { return m_descriptor.kind; }
    bool isValid() const { return m_descriptor.kind != None; }
    bool hasLayers() const { return m_descriptor.layers != nullptr; }
    const std::vector<GlyphPath>& glyphs() const { return m_glyphs; }
    // Where the glyph's origin (pen on the baseline) lies in the picture.
    std::pair<float, float> glyphOffset() const { return m_glyphOffset; }

    // Width and height in points: the kind's design size; for a glyph its
    // outline's ink box rounded up; for a layered symbol the layers' common
    // box.
    std::pair<int32_t, int32_t> size() const;
    static std::pair<int32_t, int32_t> designSize(uint8_t kind);

    // Draws the part source (picture points) into destination (item units)
    // in a colour. Nothing for None.
    void draw(const CanvasPainter& painter, const KRect& destination, const KRect& source, Color color) const;
    void draw(const CanvasPainter& painter, const KRect& destination, Color color) const;
    void drawAt(const CanvasPainter& painter, float x, float y, Color color) const;
    // The cached layer of a built-in icon for the painter's target scale,
    // rendered when needed; null for kinds that are not icons or when no
    // layer can be made. Its texture coordinates are (0, 0, 1, 1).
    CanvasPaintLayer* cached(const CanvasPainter& painter) const;
    // Draws the geometry into an already transformed vector painter (fills
    // included), in the picture's own coordinates.
    void drawVectors(NVGPainter& vg, Color color) const;

    // Whether drawing into destination from source takes the cached layer
    // (built-in icons no larger than their natural size on the target).
    bool drawsFromCache(const CanvasPainter& painter, const KRect& destination, const KRect& source) const;
    // Whether it takes the glyph's distance field: a glyph with an atlas
    // entry, drawn from exactly its outline's bounds below 200 target units.
    bool drawsFromDistanceField(const CanvasPainter& painter, const KRect& destination, const KRect& source) const;
    // The distance field's edge window for a glyph q times its atlas size on
    // the device: {alpha minimum, alpha maximum}.
    static std::pair<float, float> alphaWindow(float q);

    // The process's rendered icons: at most this many (kind, scale) layers,
    // the least recently used freed first.
    static constexpr int CacheLimit = 64;
    static int cacheSize();
    // Frees every cached layer (the canvas going away, and exit).
    static void destroyCache();

private:
    void build();
    void buildLayers();
    static int32_t extent(float length);

    SymbolIcon m_descriptor;
    std::vector<GlyphPath> m_glyphs;
    std::pair<int32_t, int32_t> m_size{0, 0}; // glyphs: the picture's size
    std::pair<float, float> m_glyphOffset{0, 0};
    const void* m_glyph = nullptr; // the atlas glyph (TextGlyphCache::Glyph), not owned
    float m_glyphBaseSize = 0; // the size the atlas glyph's quad is measured at
    void drawDistanceField(
        const CanvasPainter& painter, const KRect& destination, const KRect& source, Color color) const;
};
