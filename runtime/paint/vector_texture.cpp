/*
 * Draws a vector picture, either a built-in icon or a symbol-font glyph, into a rectangle by one
 * of three routes. The constructors end in build(), which works out a glyph's outlines, size and
 * pen offset once; the drawing methods then only read them. draw() turns away unusable input and
 * picks a route: a cached icon texture tinted with the colour, the glyph's distance field from the
 * text atlas, or tessellation by NVGPainter. The first two routes copy vertices and a payload into
 * the frame and add an operation whose callback does the GL work. The cached icon layers are
 * shared by the whole process.
 */
#include "runtime/paint/vector_texture.h"

#include "core/log/kdebug.h"
#include "core/text/platform/text_glyph_cache.h"
#include "runtime/paint/canvas_draw_callbacks.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/glyphs.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/vector_icons.h"
#include "runtime/textures/texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace {

// exchange returns the old value, so just one caller prints even when several threads arrive
// together. The flag belongs to the call site, which lets different notes appear once each.
void logOnce(std::atomic<bool>& flag, const char* line)
{
    // A note, not an error: the picture is still drawn.
    if (!flag.exchange(true))
        KDebug() << line << "\n";
}

// --- the cache of rendered icons ---

struct CacheKey {
    uint8_t kind;
    float scale;
    // Scales are compared exactly, so 2 and 2.001 get separate layers.
    bool operator==(const CacheKey& o) const { return kind == o.kind && scale == o.scale; }
};
struct CacheKeyHash {
    size_t operator()(const CacheKey& k) const
    {
        // Equal keys must hash alike, and 0.0 equals -0.0 although their bits differ, so a zero
        // scale keeps bits at 0. Scale 2 has the bits 0x40000000, which with kind 8 hashes to
        // 0x40000008.
        uint32_t bits = 0;
        if (k.scale != 0)
            std::memcpy(&bits, &k.scale, sizeof bits);
        return size_t(bits ^ k.kind);
    }
};
struct CacheEntry {
    // Repeated here so that eviction, which starts from the list's tail, can find the matching
    // index element.
    CacheKey key;
    CanvasPainter::CachedLayer layer;
};
// Most recently used first; the map points into the list.
struct IconCache {
    std::list<CacheEntry> entries;
    // List iterators stay valid while other entries come and go and when their own entry is
    // spliced to the front, so a hit needs no update here.
    std::unordered_map<CacheKey, std::list<CacheEntry>::iterator, CacheKeyHash> index;
    IconCache() { index.max_load_factor(1.0f); }
};
IconCache& iconCache()
{
    // The cache object itself is not deleted, so no static destructor touches layers at exit.
    // destroyCache only empties it, and it can be filled again afterwards.
    static IconCache* cache = new IconCache; // freed by destroyCache
    return *cache;
}

// Finds or makes the entry for a kind and scale and moves it to the front. The reference stays
// good until that entry is evicted or the cache is destroyed, since list nodes do not move. A new
// entry has a default layer, which cached() hands to newLayer.
CanvasPainter::CachedLayer& cacheEntry(uint8_t kind, float scale)
{
    IconCache& cache = iconCache();
    const CacheKey key{kind, scale};
    auto found = cache.index.find(key);
    if (found != cache.index.end()) {
        cache.entries.splice(cache.entries.begin(), cache.entries, found->second);
        return found->second->layer;
    }
    // Room is made before the insertion, so the list does not grow past CacheLimit: with 64
    // entries present, a new key first drops the one unused for longest.
    if (int(cache.entries.size()) >= VectorTexture::CacheLimit) {
        // The layer's destructor hands its GPU objects to the GL side.
        cache.index.erase(cache.entries.back().key);
        cache.entries.pop_back();
    }
    // Built in place with the key filled in afterwards, so the layer is neither copied nor moved.
    cache.entries.emplace_front();
    cache.entries.front().key = key;
    cache.index.emplace(key, cache.entries.begin());
    return cache.entries.front().layer;
}

// --- operations ---

struct CachedIconPayload : MemoryPool::SimplePOD {
    CanvasPaintLayer* layer;
    Color color; // resolved
    GLBufferRef vertices;
    int64_t count;
};

// Runs when the recorded operation is played back, with the state copied at recording time. The
// texture supplies the icon's shape and the uniform its colour, which lets one layer serve any
// colour.
void drawCachedIcon(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* p = static_cast<const CachedIconPayload*>(data);
    CanvasProgram& program = gl->canvas->programs().tintShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.tex, int32_t(0));
    binding.setPremultipliedColor(program.color, p->color.withOpacity(state.opacity));
    gl->bindTexture(0, GL_TEXTURE_2D, p->layer ? p->layer->texture() : 0);
    setVertexLayout(binding, CanvasPrograms::Slot_tintShader, p->vertices);
    binding.drawArrays(GL_TRIANGLES, 0, int32_t(p->count));
}

bool isIcon(uint8_t kind)
{
    return kind >= 1 && kind <= 13;
}

// The built-in drive's picture records become vector pictures: installed as
// the run time loads, so the textures below need not include this folder.
std::shared_ptr<const VectorTexture> makeVectorPicture(const SymbolIcon& record, int32_t* width, int32_t* height)
{
    // The record is copied into the picture, and the size is read back from the picture because
    // build() may have changed the record's kind or size.
    auto picture = std::make_shared<const VectorTexture>(record);
    std::tie(*width, *height) = picture->size();
    return picture;
}
[[maybe_unused]] const bool g_pictureMakerInstalled = (Texture::setVectorPictureMaker(&makeVectorPicture), true);

} // namespace

// --- construction ---

VectorTexture::VectorTexture(const SymbolIcon* descriptor) : VectorTexture(descriptor ? *descriptor : SymbolIcon())
{
}

// The other constructors lead here, so build() runs once per picture.
VectorTexture::VectorTexture(const SymbolIcon& descriptor) : m_descriptor(descriptor)
{
    build();
}

VectorTexture::VectorTexture(Kind kind) : VectorTexture(SymbolIcon(uint8_t(kind)))
{
}

VectorTexture::VectorTexture(Symbol symbol) : VectorTexture(SymbolIcon::builtin(int(symbol)))
{
}

// Only glyphs need preparing; icons take their size from designSize and their shape from
// VectorIcons. Changes to kind and size are made on the picture's own copy of the descriptor.
void VectorTexture::build()
{
    if (m_descriptor.kind != Glyph)
        return;
    // A glyph of a size that is not a finite positive number is no icon; one
    // larger than the largest texture is drawn at that size.
    if (!std::isfinite(m_descriptor.size) || !(m_descriptor.size > 0)) {
        // None makes isValid() false and lets draw() return at once.
        m_descriptor.kind = None;
        return;
    }
    const int32_t largest = CanvasPaintLayer::maxTextureSize();
    // Without a positive limit the size is left alone; with a limit of 4096, a size of 5000
    // becomes 4096. This comes before the layers are built so that they see the reduced size too.
    if (largest > 0 && m_descriptor.size > float(largest))
        m_descriptor.size = float(largest);
    if (m_descriptor.layers) {
        buildLayers();
        return;
    }
    GlyphPath path;
    const TextGlyphCache::Glyph* glyph =
        SymbolIcon::findGlyph(SymbolIcon::fontOf(m_descriptor), m_descriptor.codePoint(), m_descriptor.variant);
    if (glyph && glyph->outline && glyph->outline->count > 0 && glyph->face->outlineSize > 0) {
        // The cached outline (outline units, y down, its ink box at (0, 0))
        // at the point size; the pen lies left of and below the ink box.
        const float g = m_descriptor.size / glyph->face->outlineSize;
        path.path = *glyph->outline;
        path.path.scale(g, g);
        // With g 0.5, boxX 2, boxY -5 and a height of 20 the offset is (-1, 7.5): the baseline is
        // 7.5 below the picture's top and the remaining 2.5 of the ink hangs under it.
        m_glyphOffset = {-glyph->boxX * g, (glyph->boxY + glyph->outline->bounds.height()) * g};
        // The y flip turned the font's outer contours around.
        path.orientation = path.path.orientation() == 1 ? int16_t(1) : int16_t(-1);
        // Small drawings sample the glyph's distance field in the text atlas.
        if (glyph->page && glyph->face->size > 0) {
            // Set only when the glyph has an atlas page; a null pointer is what keeps other glyphs
            // off the distance field route.
            m_glyph = glyph;
            m_glyphBaseSize = glyph->face->size;
        }
        m_size = {extent(path.path.bounds.width()), extent(path.path.bounds.height())};
    } else {
        // A missing glyph still adds an entry, but with empty bounds. m_size stays 0 by 0, so
        // drawing the whole picture ends at the empty-rectangle test.
        path.path.bounds = KRect(0, 0, 0, 0);
        m_glyphOffset = {0, 0};
    }
    m_glyphs.push_back(std::move(path));
}

// m_glyph stays null here, so a layered symbol goes through drawVectors, which can give the layers
// their own colours; the distance field route has a single colour. When layers are missing, the
// kind stays Glyph with size 0 by 0 and no outlines.
void VectorTexture::buildLayers()
{
    // Layers share one box; a layer whose glyph is missing leaves the whole
    // symbol undrawn rather than drawing part of it.
    std::vector<SymbolIcon::Layer> layers = SymbolIcon::layeredGlyphImages(m_descriptor);
    if (layers.empty()) {
        static std::atomic<bool> logged{false};
        logOnce(logged, "VectorTexture: a layer glyph of a multicolour symbol is missing; the symbol is not drawn");
        return;
    }
    m_size = {extent(layers.front().box.width()), extent(layers.front().box.height())};
    for (SymbolIcon::Layer& layer : layers) {
        GlyphPath path;
        path.path = std::move(layer.outline);
        path.orientation = path.path.orientation() == 1 ? int16_t(1) : int16_t(-1);
        path.color = layer.color;
        m_glyphs.push_back(std::move(path));
    }
}

// Rounds up, 12.2 becoming 13, so the ink fits. Zero, negative and non-finite lengths give 0, and
// the cap of 1e9 keeps the conversion within int32_t.
int32_t VectorTexture::extent(float length)
{
    const double e = std::ceil(double(length));
    return std::isfinite(e) && e > 0 ? int32_t(std::min(e, 1e9)) : 0;
}

// --- size ---

std::pair<int32_t, int32_t> VectorTexture::designSize(uint8_t kind)
{
    // Indexed by kind, with None as the zero entry. The numbers belong to the geometry in
    // VectorIcons::draw, which is laid out for these boxes.
    static const int32_t sizes[14][2] = {{0, 0}, {25, 28}, {26, 28}, {28, 28}, {23, 28}, {27, 28}, {24, 28}, {21, 28},
        {22, 22}, {9, 12}, {20, 20}, {20, 20}, {37, 37}, {13, 22}};
    if (kind >= 14)
        return {0, 0};
    return {sizes[kind][0], sizes[kind][1]};
}

std::pair<int32_t, int32_t> VectorTexture::size() const
{
    if (m_descriptor.kind != Glyph)
        return designSize(m_descriptor.kind);
    return m_size;
}

// --- drawing ---

bool VectorTexture::drawsFromCache(const CanvasPainter& painter, const KRect& destination, const KRect& source) const
{
    if (!isIcon(kind()) || !painter.state)
        return false;
    // The axis stretched more decides, so the layer is not magnified either way. A 22 by 22 icon
    // drawn 11 by 11 at pixel scale 2 gives 0.5 * 2 = 1 and uses the cache; drawn 22 by 22 it
    // gives 2 and is tessellated. The source must not be empty, which draw() checks first.
    const float k = std::max(destination.width() / source.width(), destination.height() / source.height());
    const float p = painter.state->pixelScale();
    return p * k <= 1;
}

void VectorTexture::draw(const CanvasPainter& painter, const KRect& destination, Color color) const
{
    const auto [w, h] = size();
    // For a glyph this source is the rounded-up size. With an outline 12.2 wide it is 13 wide,
    // which differs from the outline's bounds, so such a glyph is tessellated rather than taken
    // from the distance field.
    draw(painter, destination, KRect(0, 0, float(w), float(h)), color);
}

void VectorTexture::drawAt(const CanvasPainter& painter, float x, float y, Color color) const
{
    const auto [w, h] = size();
    draw(painter, KRect(x, y, x + float(w), y + float(h)), KRect(0, 0, float(w), float(h)), color);
}

void VectorTexture::draw(const CanvasPainter& painter, const KRect& destination, const KRect& source, Color color) const
{
    const uint8_t k = kind();
    if (k == None || k > Glyph || !painter.state)
        return;
    const float values[8] = {
        destination.x0, destination.y0, destination.x1, destination.y1, source.x0, source.y0, source.x1, source.y1};
    // Tested before the widths, because an infinite width would pass the greater-than-zero test
    // below.
    if (!std::all_of(values, values + 8, [](float v) { return std::isfinite(v); }))
        return;
    // An empty rectangle shows nothing (and would divide by zero).
    if (!(destination.width() > 0) || !(destination.height() > 0) || !(source.width() > 0) || !(source.height() > 0))
        return;

    if (drawsFromCache(painter, destination, source)) {
        CanvasPaintLayer* layer = cached(painter);
        if (!layer || !painter.canvas)
            return;
        const auto [w, h] = size();
        // Picture points become texture coordinates: of a 22 wide icon, a source from x 0 to 11
        // samples u from 0 to 0.5.
        const float ua = source.x0 / float(w), va = source.y0 / float(h);
        const float ub = source.x1 / float(w), vb = source.y1 / float(h);
        const KRect& d = destination;
        const CanvasPainter::TexturedVertex vertices[6] = {{d.x0, d.y0, ua, va}, {d.x1, d.y0, ub, va},
            {d.x0, d.y1, ua, vb}, {d.x1, d.y0, ub, va}, {d.x0, d.y1, ua, vb}, {d.x1, d.y1, ub, vb}};
        auto* payload = painter.frameAllocator()->make<CachedIconPayload>();
        payload->layer = layer;
        payload->color = Color(painter.resolveColor(color));
        payload->vertices = painter.canvas->appendVertices(vertices, 6);
        payload->count = 6;
        // When no operation can be added, the payload and vertices already made are simply not
        // referred to.
        PaintOp* op = painter.addOp();
        if (!op)
            return;
        op->kind = PaintOp::Draw;
        op->state = *painter.state;
        op->setDrawCallback(drawCachedIcon);
        op->payload = payload;
        painter.reportBounds(destination);
        return;
    }

    if (drawsFromDistanceField(painter, destination, source)) {
        drawDistanceField(painter, destination, source, color);
        return;
    }
    NVGPainter vg(painter);
    vg.clipToItem();
    vg.setFillColor(color);
    // The last call acts on a point first. With source (10, 0, 20, 10) and destination (100, 0,
    // 120, 20), x 15 becomes 5, then 10, then 110.
    vg.translate(destination.x0, destination.y0);
    vg.scale(destination.width() / source.width(), destination.height() / source.height());
    vg.translate(-source.x0, -source.y0);
    drawVectors(vg, color);
}

bool VectorTexture::drawsFromDistanceField(
    const CanvasPainter& painter, const KRect& destination, const KRect& source) const
{
    if (kind() != Glyph || !m_glyph || m_glyphs.empty() || !painter.state)
        return false;
    const KRect& b = m_glyphs.front().path.bounds;
    // An exact match is required because the quad below always shows the whole glyph; a partial
    // source would spill outside the destination.
    if (!(source.x0 == b.x0 && source.y0 == b.y0 && source.x1 == b.x1 && source.y1 == b.y1))
        return false;
    const float k = std::max(destination.width() / source.width(), destination.height() / source.height());
    // Size 24 stretched by 2 at pixel scale 2 gives 96 and uses the field; size 60 gives 240 and
    // is tessellated.
    return k * painter.state->pixelScale() * m_descriptor.size < 200;
}

// The window widens as the glyph shrinks, and its centre drops from 0.5 to 0.435 between q 0.3 and
// 0.15. For q 1 it is {0.44, 0.56}, for 0.3 {0.3, 0.7}, for 0.15 {0.035, 0.835}; at 0.1 both ends
// are clamped, giving {0, 1}. An unusable q gives a window of no width at 0.5.
std::pair<float, float> VectorTexture::alphaWindow(float q)
{
    if (!(q > 0) || !std::isfinite(q))
        return {0.5f, 0.5f};
    const float t = (std::clamp(q, 0.15f, 0.3f) - 0.15f) / (0.3f - 0.15f);
    const float edge = 0.5f - (1 - t) * 0.065f;
    const float spread = 0.06f / q;
    return {std::max(0.0f, edge - spread), std::min(1.0f, edge + spread)};
}

void VectorTexture::drawDistanceField(
    const CanvasPainter& painter, const KRect& destination, const KRect& source, Color color) const
{
    const auto* glyph = static_cast<const TextGlyphCache::Glyph*>(m_glyph);
    if (!painter.canvas || !glyph->page)
        return;
    const float sx = destination.width() / source.width(), sy = destination.height() / source.height();
    float pixelScale = painter.state->pixelScale();
    // The stretch into the destination changes how large the glyph is on the device, so it is put
    // into the matrix before the scale is measured.
    if (sx != 1 || sy != 1) {
        Matrix4 scaled = painter.state->transform;
        scaled.scale(sx, sy);
        pixelScale = painter.state->pixelScale(scaled);
    }
    const float density = painter.state->target ? painter.state->target->pixelDensity : 1.0f;
    const float g = m_descriptor.size / m_glyphBaseSize;
    const auto [alphaMin, alphaMax] = alphaWindow(g * pixelScale * density);

    // The glyph's quad in the picture (its pen at the glyph offset), then in
    // item units; field rows run top down, so the bottom samples v + dv.
    const float px0 = m_glyphOffset.first + glyph->quadLeft * g;
    const float py0 = m_glyphOffset.second + glyph->quadBottom * g;
    const float px1 = px0 + float(glyph->quadWidth) * g;
    const float py1 = py0 + float(glyph->quadHeight) * g;
    auto X = [&](float x) { return destination.x0 + (x - source.x0) * sx; };
    auto Y = [&](float y) { return destination.y0 + (y - source.y0) * sy; };
    const float x0 = X(px0), x1 = X(px1), yb = Y(py0), yt = Y(py1);
    const float u0 = glyph->u, u1 = glyph->u + glyph->du, vb = glyph->v + glyph->dv, vt = glyph->v;
    const TextGlyphVertex vertices[6] = {
        {x0, yt, u0, vt}, {x1, yt, u1, vt}, {x0, yb, u0, vb}, {x1, yt, u1, vt}, {x0, yb, u0, vb}, {x1, yb, u1, vb}};
    auto* payload = painter.frameAllocator()->make<TextGlyphDrawPayload>();
    payload->page = glyph->page;
    payload->vertices = painter.canvas->appendVertices(vertices, 6);
    payload->vertexCount = 6;
    const Color c(painter.resolveColor(color));
    const float a = c.alphaF();
    // The payload's colour is premultiplied: red at half alpha is stored as (0.5, 0, 0, 0.5).
    payload->color[0] = c.redF() * a;
    payload->color[1] = c.greenF() * a;
    payload->color[2] = c.blueF() * a;
    payload->color[3] = a;
    payload->alphaMin = alphaMin;
    payload->alphaMax = alphaMax;
    PaintOp* op = painter.addOp();
    if (!op)
        return;
    op->kind = PaintOp::Draw;
    op->state = *painter.state;
    // Text drawing's own payload and callback are used, so a glyph picture needs no shader here.
    op->setDrawCallback(CanvasDrawCallbacks::current().textGlyphs);
    op->payload = payload;
    painter.reportBounds(destination);
}

void VectorTexture::drawVectors(NVGPainter& vg, Color color) const
{
    if (isIcon(kind())) {
        VectorIcons::draw(vg, kind(), color);
        return;
    }
    if (kind() != Glyph)
        return;
    const uint64_t transparent = Color(0xFF000000u).value();
    // The body advances i itself. An outline and the holes straight after it share one fill, since
    // a hole can only cut what is in the same path: outline, hole, hole, outline makes two fills,
    // of three entries and of one.
    for (size_t i = 0; i < m_glyphs.size();) {
        const GlyphPath& first = m_glyphs[i];
        vg.setFillColor(first.color.orIfNone(color));
        vg.addOutline(first.path, first.orientation < 0 ? NVGPainter::Keep : NVGPainter::Reverse);
        ++i;
        while (i < m_glyphs.size() && m_glyphs[i].color.value() == transparent) {
            vg.addOutline(m_glyphs[i].path, NVGPainter::Hole);
            ++i;
        }
        vg.fill();
    }
}

// The layer depends on kind and target scale alone, not on the colour or the picture object.
// Without a target the scale counts as 1; a scale that is not finite and positive gives null
// before a cache entry is made.
CanvasPaintLayer* VectorTexture::cached(const CanvasPainter& painter) const
{
    if (!isIcon(kind()) || !painter.state)
        return nullptr;
    const float s = painter.state->target ? painter.state->target->scale : 1.0f;
    if (!(s > 0) || !std::isfinite(s))
        return nullptr;
    const auto [w, h] = size();
    const uint8_t k = kind();
    // Captures the kind by value and not this, so rendering does not rely on the picture still
    // existing.
    return painter.newLayer(cacheEntry(k, s), float(w), float(h), s, [k](const CanvasPainter& lp, CanvasPaintLayer*) {
        NVGPainter vg(lp);
        // The top byte of a colour value counts transparency, as 0xFF000000 for transparent in
        // drawVectors shows, so 0 is opaque black and the alpha holds the full shape for tinting.
        VectorIcons::draw(vg, k, Color(0));
    });
}

int VectorTexture::cacheSize()
{
    return int(iconCache().entries.size());
}

void VectorTexture::destroyCache()
{
    IconCache& cache = iconCache();
    // The index goes first, as its iterators point into the list cleared next. Layer pointers
    // obtained from cached() must not be used after this.
    cache.index.clear();
    cache.entries.clear();
}
