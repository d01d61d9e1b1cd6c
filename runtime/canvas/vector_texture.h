#pragma once

#include "core/color/color.h"
#include "core/fs/builtin_drive_tables.h"
#include "core/geometry/rect.h"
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
// painter at its real size.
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

    // What selects a picture; the bytes of a built-in drive's image file.
    struct Descriptor {
        uint8_t kind = None;
        uint8_t scale = 1; // glyph variant: 0 small, 1 medium, 2 large
        uint8_t weight = 1; // 0-4 light to bold, 5 Material Design Icons, 6 Material Icons
        float size = 17.0f; // point size of a glyph
        uint32_t codePoint = 0;
        const void* glyphRun = nullptr; // layered symbol record (not owned)

        static Descriptor fromKind(Kind kind);
        // None for a number outside 1 to 20 or a name the table lacks.
        static Descriptor fromSymbol(Symbol symbol);
        static Descriptor fromBuiltinImage(const BuiltinImage& image);
    };

    // One outline of a glyph picture, in the picture's points. The colour
    // Color::none() stands for the colour the picture is drawn with; plain
    // transparent black cuts a hole into the outline before it.
    struct GlyphPath {
        DFVectorPath path;
        Color color = Color::none();
        int16_t orientation = 1; // negative: added as drawn, else reversed
    };

    explicit VectorTexture(const Descriptor* descriptor);
    explicit VectorTexture(const Descriptor& descriptor);
    explicit VectorTexture(Kind kind);
    explicit VectorTexture(Symbol symbol);

    const Descriptor& descriptor() const { return m_descriptor; }
    uint8_t kind() const { return m_descriptor.kind; }
    bool isValid() const { return m_descriptor.kind != None; }
    bool hasGlyphRun() const { return m_descriptor.glyphRun != nullptr; }
    const std::vector<GlyphPath>& glyphs() const { return m_glyphs; }
    // Where the glyph's origin (pen on the baseline) lies in the picture.
    std::pair<float, float> glyphOffset() const { return m_glyphOffset; }

    // Width and height in points: the kind's design size, or for glyphs the
    // largest rounded-up extent of the outlines.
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

    Descriptor m_descriptor;
    std::vector<GlyphPath> m_glyphs;
    std::pair<float, float> m_glyphOffset{0, 0};
    const void* m_glyph = nullptr; // the atlas glyph (TextGlyphCache::Glyph), not owned
    float m_glyphBaseSize = 0; // the size the atlas glyph's quad is measured at
    void drawDistanceField(
        const CanvasPainter& painter, const KRect& destination, const KRect& source, Color color) const;
};
