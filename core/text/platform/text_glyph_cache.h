#pragma once

#include "core/color/color.h"
#include "core/glyphs/df_alpha_image.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class DFAtlasPacker;
class DFVectorPath;
class TextLine;
class TextGlyphCachePrivate;
struct TextGlyphAtlas;
template <class Signature>
class delegate;
namespace FS {
class Path;
}
struct FT_FaceRec_;
struct hb_font_t;

// The registry of font faces and the font catalogues. Every face is made on
// first request and kept as long as the cache, so that fonts may hold plain
// pointers to faces. Names resolve to the built-in fonts (compiled into the
// program), to project font folders and to the fonts fontconfig lists.
class TextGlyphCache {
public:
    struct Face;
    struct NameHash {
        size_t operator()(const KString& s) const { return s.hash(); }
    };
    using NameSet = std::unordered_set<KString, NameHash>;
    using NameMap = std::unordered_map<KString, KString, NameHash>;

    struct Page;

    // One record per glyph id of a face (zeroed with the face). Quad and
    // texture values are in pixels of the face's nominal size.
    struct Glyph {
        enum Flags : uint8_t {
            Prepared = 1, // set once, never cleared
            Collected = 2, // text layout's mark
        };
        uint8_t flags;
        Face* face;
        Page* page; // null for a glyph without ink
        DFVectorPath* outline; // vector faces: the outline at 864 units, box at 0,0
        float boxX, boxY; // vector faces: the box origin at 864 units, y up
        float u, v, du, dv; // atlas rectangle; (u, v) at the quad's left bottom
        float quadLeft, quadBottom; // from the pen on the baseline, y down
        int32_t quadWidth, quadHeight; // height is negative
        float subpixelStep; // texture distance between the three copies
    };

    // An atlas page: 2048 x 2048, alpha (distance fields) or colour (RGBA).
    struct Page {
        enum Kind : int32_t {
            Alpha = 0,
            Colour = 1
        };
        int32_t kind = Alpha;
        uint32_t texture = 0; // 0 until the first write
        int32_t width = 0;
        int32_t height = 0;
        DFAtlasPacker* packer = nullptr;
    };

    struct FieldJob {
        Glyph* glyph = nullptr;
        int32_t x = 0, y = 0;
        DFAlphaImage image; // null until built
    };
    struct BitmapUpload {
        Glyph* glyph = nullptr;
        int32_t x = 0, y = 0, width = 0, height = 0;
        std::unique_ptr<uint32_t[]> pixels; // width x height
    };
    // The atlas writes of one frame.
    struct UploadBatch {
        std::vector<FieldJob> fieldJobs;
        std::vector<BitmapUpload> bitmapUploads;
    };
    // The GL side of uploadGlyphs (the canvas implements it).
    class TextureWriter {
    public:
        enum Format : int32_t {
            AlphaFormat,
            RgbaFormat,
            BgraFormat
        };
        virtual ~TextureWriter() = default;
        // A new page texture (linear, clamped, no data); 0 when none can be made.
        virtual uint32_t createTexture(int32_t kind, int32_t width, int32_t height) = 0;
        // Writes rows top first; rows of alpha images are padded to 4 bytes.
        virtual void writeTexture(uint32_t texture, int32_t x, int32_t y, int32_t width, int32_t height, Format format,
            const void* pixels) = 0;
    };
    // The counters addMemoryUse adds to.
    struct MemoryUse {
        uint64_t counters[4] = {};
    };

    // A face: one font file at one nominal size. A vector face serves every
    // size (its metrics are those at 108 pixels, its outlines are read at
    // 864); a bitmap face (colour fonts, the bitmap option) is made per size.
    struct Face {
        Glyph* glyphs = nullptr; // glyphCount records
        uint32_t glyphCount = 0;
        uint8_t vector = 1;
        uint8_t colour = 0;
        float ascentPad = 0; // extra ascent in face pixels
        KString name;
        float size = 108; // nominal size in pixels
        float outlineSize = 864; // 0 for bitmap faces
        Face* fallbackFace = nullptr; // for the symbol characters U+100000 to U+10FFFD

        // Metrics in face pixels, at the nominal size.
        float ascent() const { return m_ascent + ascentPad; }
        float descent() const { return m_descent; }
        float leading() const { return m_leading > 0 ? m_leading : 0; }
        float lineHeight() const { return ascent() + descent() + leading(); }
        float capHeight() const { return m_capHeight; }

        // The record of a glyph id; null at or beyond the glyph count.
        Glyph* glyph(uint32_t glyphId) const { return glyphId < glyphCount ? glyphs + glyphId : nullptr; }
        // The glyph of a code point, 0 when the font has none.
        uint16_t glyphForCharacter(uint32_t codePoint) const;
        // The glyph of a glyph name, 0 when the font has none.
        uint16_t glyphWithName(const KString& glyphName) const;
        // A one-character line of U+2026 in this face, made on first use.
        const TextLine& truncationToken();

        // Shaping and outlines.
        hb_font_t* hbFont() const { return m_hbFont; }
        FT_FaceRec_* ftFace() const { return m_ftFace; }
        // Font units per em: shaping positions are in these units.
        int unitsPerEm() const { return m_unitsPerEm; }
        // The installed file, empty for built-in and project fonts.
        KString filePath() const { return m_filePath; }
        // Bitmap faces of fonts without outlines: the strike's pixel size,
        // which the face's size scales.
        float strikeSize() const { return m_strikeSize; }

    private:
        friend class TextGlyphCache;
        friend class TextGlyphCachePrivate;
        float m_ascent = 0, m_descent = 0, m_leading = 0, m_capHeight = 0;
        float m_strikeSize = 0;
        int m_unitsPerEm = 1000;
        FT_FaceRec_* m_ftFace = nullptr;
        hb_font_t* m_hbFont = nullptr;
        TextLine* m_truncationToken = nullptr;
        KString m_filePath;
        std::shared_ptr<const std::string> m_bytes; // the file, for faces made from memory
    };

    // A font file of a project folder, keyed by its content digest. Files
    // that are not fonts keep an entry without bytes and names.
    struct FontFile {
        std::shared_ptr<const std::string> bytes; // null when not a font
        int faceIndex = 0;
        std::vector<KString> names; // empty, or two or three; the first is the primary name
        uint8_t flags = 0; // bit 0: faces of the file get no ascent pad
    };

    // A watched project font folder (core/text/platform/text_font_path.h).
    class FontPath;

    // An entry of a context's text style table.
    struct TextStyle {
        KString name;
        KString fontName;
        Color colour;
        float size = 0;
    };

    // What a program's context contributes to a lookup.
    struct LookupContext {
        enum Flags : int32_t {
            AvenirSubstitution = 2, // "Avenir Next" names use San Francisco faces
            InternalNames = 4, // names that begin with '$' are allowed
            BitmapGlyphs = 8, // bitmap faces on GPUs with the quirk flag
        };
        int32_t flags = 0;
        const std::vector<TextStyle>* textStyles = nullptr;
        const std::vector<std::shared_ptr<FontPath>>* fontPaths = nullptr;
    };

    struct LookupResult {
        Face* face = nullptr;
        float tracking = 0;
        float size = 12;
        Color colour;
        bool found = false;
    };

    // The process's cache, made on first use and never destroyed.
    static TextGlyphCache& global();
    // A cache of its own (tests): fontconfig reads the configuration file
    // when one is given, else the system's.
    explicit TextGlyphCache(const std::string& fontconfigFile = std::string());
    ~TextGlyphCache();
    TextGlyphCache(const TextGlyphCache&) = delete;
    TextGlyphCache& operator=(const TextGlyphCache&) = delete;

    // The face for a name at a size: a text style of the context, a built-in
    // name, a font of the context's or the cache's folders, an installed font
    // by PostScript or display name. Unknown names give the default face with
    // found false. Sizes of 0 or less mean the style's size, else 12. The
    // bitmap option holds when the context asks for it and the GPU quirk is set.
    LookupResult lookup(const KString& name, const LookupContext* context, float size);
    LookupResult lookup(const KString& name, float size) { return lookup(name, nullptr, size); }
    LookupResult findFace(const KString& name, bool bitmap, const LookupContext* context, float size);
    // The face of the empty name at that size.
    Face* defaultFace(float size);
    // The installed face of a PostScript name (flags bit 0: a bitmap face at
    // that size); null when no installed font has the name.
    Face* faceByPostScriptName(const KString& name, int flags, float size);
    // The variant of a face for a pixel size: a vector face itself; a bitmap
    // face at the size (colour faces at their strike size).
    Face* faceForSize(Face* face, int mode, float size);
    // The face that stands in for a character the given face lacks; null when
    // no installed font has it.
    Face* faceForCharacter(uint32_t codePoint);
    // The face of a built-in font id (0 to 24); null when its record fails.
    Face* embeddedFace(int id);

    // --- the glyph atlas ---
    // Makes the listed glyphs of a face ready to draw; prepared ones are
    // skipped, ids at or past the glyph count ignored.
    void prepareGlyphs(Face* face, const uint16_t* glyphIds, int32_t count);
    // Room for a w x h rectangle in a page of the kind (a new page when none
    // has it); false when it cannot fit a page.
    bool allocateInAtlas(int32_t kind, int32_t width, int32_t height, Page** page, int32_t* x, int32_t* y);
    // The writes prepared since the last call, with their distance fields
    // built (on the thread pool); null when nothing was prepared.
    std::unique_ptr<UploadBatch> takeUploads();
    // Writes a batch into the page textures (GL context current).
    void uploadGlyphs(TextureWriter& writer, std::unique_ptr<UploadBatch> batch);
    // Adds the bytes of all pages to the third counter.
    void addMemoryUse(MemoryUse& use) const;
    const std::vector<std::unique_ptr<Page>>& pages(int32_t kind) const;
    // A bitmap glyph's placement for its box (x, y, w, h) in face pixels,
    // y up: the origin's offset into the box (ox, oy) and the box's whole
    // pixels (bw, bh); the slot is (bw + 4) x (bh + 4).
    struct BitmapSlot {
        int32_t ox = 0, oy = 0, bw = 0, bh = 0;
    };
    static BitmapSlot bitmapSlot(double x, double y, double w, double h);
    // Entry i is round(255 * (i / 255)^1.7).
    const uint8_t* gammaTable() const;

    // Set by the canvas when the GL renderer needs bitmap glyphs.
    void setGpuQuirk(bool quirk);

    // Installed fonts: PostScript names, and display name -> PostScript name.
    const NameSet& installedPostScriptNames() const;
    const NameMap& installedDisplayNames() const;

    // Project font folders: the cache's own list.
    void addFontPath(const FS::Path& folder);
    void removeFontPath(const FS::Path& folder);
    void rescanFontPath(const FS::Path& folder);
    std::shared_ptr<FontPath> makeFontPath(const FS::Path& folder);
    const std::vector<std::shared_ptr<FontPath>>& fontPaths() const;
    // The font file entry of a key, null when none was loaded.
    const FontFile* fontFile(const KString& key) const;

    static const std::vector<KString>& builtinFontNames();
    // Emitted when the fonts of any folder change.
    static delegate<void()>& fontsChanged();

    static float emojiStrikeSize(float size, const KString& faceName);
    static float sanFranciscoTracking(float size);
    static bool isAvenirNextName(const KString& name);
    static KString sanFranciscoNameFor(const KString& name);
    // The "noAscentPad" value of a font's ".kivometa" side file.
    static bool readNoAscentPad(const KString& sideFile);
    // The names a folder publishes for a family and style.
    static std::vector<KString> publishedNames(KString family, const KString& style);
    // The extra ascent of a face at its size: the line advance the
    // typesetter uses minus ascent + descent + leading (0 without a "0").
    static float measureAscentPad(FT_FaceRec_* face, float pixelSize);

private:
    friend class FontPath;
    // For folders: the font file entry of a key, read from the path the first
    // time the key is seen; side files turn its no-ascent-pad bit on.
    const FontFile* loadFontFile(const KString& key, const FS::Path& path);
    void setNoAscentPad(const KString& key);
    void rememberFontPath(FontPath* path);
    void forgetFontPath(FontPath* path);
    void prepareFieldGlyphs(Face* face, const uint16_t* glyphIds, int32_t count);
    void prepareBitmapGlyphs(Face* face, const uint16_t* glyphIds, int32_t count);
    TextGlyphCachePrivate* d;
    TextGlyphAtlas* m_atlas;
};
