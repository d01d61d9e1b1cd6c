/*
 * Draws a rounded control knob with soft shadows in one of four styles, either as an item through
 * paint or for other callers through paintKnob. The shadow and margin tables are selected by
 * style. For knobs of at least 28 by 28 the shadows come from a cached layer per style, stretched
 * to the knob's width, so the blur is not redone for each paint; smaller knobs draw them directly.
 * The layers live in one process-wide cache and are released when the canvas is destroyed.
 */
#include "runtime/controls/apple_knob.h"

#include "runtime/effects/box_shadow.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/canvas_teardown.h"
#include "runtime/paint/sprite_atlas.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The sprite of the prerendered white legacy knob with its shadow.
constexpr int KnobSprite = 10;
// The knob size the cached shadows are rendered for.
constexpr float CacheSize = 28;

// One shadow of a style: the rectangle is either the body line K
// (x + 0.5, y + 0.5, x + w - 0.5, y + 27.5), the wide slider glow or the
// whole knob rectangle.
enum class ShadowShape : uint8_t {
    Body,
    SliderGlow,
    Whole
};
struct ShadowSpec {
    int32_t style;
    ShadowShape shape;
    float radius;
    uint8_t alpha; // black at this alpha
    float dx, dy;
    float blur;
    float spread;
};
// Table order is paint order: paintShadows walks it from the top, so a later entry of a style lies
// over an earlier one. Alpha runs to 255, so 26 is about 10 percent black.
constexpr ShadowSpec kShadows[] = {
    {AppleKnob::Legacy, ShadowShape::Body, 13.5f, 47, 0, 2.5f, 8, 0},
    {AppleKnob::Legacy, ShadowShape::Body, 13.5f, 12, 0, 3.5f, 1, 0},
    {AppleKnob::Legacy, ShadowShape::Body, 13.5f, 20, 0, 0, 1, 0},
    {AppleKnob::ModernSlider, ShadowShape::SliderGlow, 7, 7, 0, 0, 18, 0},
    {AppleKnob::ModernSlider, ShadowShape::Body, 13.5f, 26, 0, 4.5f, 9, 0},
    {AppleKnob::ModernSlider, ShadowShape::Body, 13.5f, 13, 0, 0.5f, 2.5f, 1},
    {AppleKnob::ModernSwitch, ShadowShape::Body, 13.5f, 26, 0, 3, 7, 0},
    {AppleKnob::ModernSwitch, ShadowShape::Body, 13.5f, 8, 0, 1.5f, 2.5f, 0},
    {AppleKnob::ModernSegmented, ShadowShape::Whole, 7, 26, 0, 3, 7, 0},
    {AppleKnob::ModernSegmented, ShadowShape::Whole, 7, 8, 0, 1.5f, 2.5f, 0},
};

// The margins of the item's bounding rectangle per style.
constexpr KRect kMargins[AppleKnob::StyleCount] = {
    {-11.5f, -9, 11.5f, 14},
    {-32, -25.5f, 32, 38.5f},
    {-10, -7, 10, 13},
    {-10, -7, 10, 13},
};

bool validStyle(int32_t style)
{
    // Guards the uses of style as an index into kMargins and the arrays of KnobCache.
    return style >= 0 && style < AppleKnob::StyleCount;
}

KRect shadowRect(const ShadowSpec& s, float x, float y, float w, float h)
{
    switch (s.shape) {
    case ShadowShape::Body:
        // The bottom is fixed at 27.5 whatever h is, so the shape is always 27 high and the radius
        // of 13.5 rounds its ends fully. At a width of 28 it is a circle.
        return {x + 0.5f, y + 0.5f, x + w - 0.5f, y + 27.5f};
    case ShadowShape::SliderGlow:
        // For a 28 by 28 knob at the origin this is (-5, 1.5, 33, 39.5), a square of 38.
        return {x - 5, y + 1.5f, x + w + 5, y + 39.5f};
    case ShadowShape::Whole:
        return {x, y, x + w, y + h};
    }
    return {};
}

void paintShadows(const CanvasPainter& painter, int32_t style, float x, float y, float w, float h)
{
    for (const ShadowSpec& s : kShadows) {
        if (s.style != style)
            continue;
        drawBoxShadow(painter, shadowRect(s, x, y, w, h), Color::fromArgb(uint32_t(s.alpha) << 24), s.radius, s.dx,
            s.dy, s.blur, s.spread);
    }
}

// Process-wide state of paintKnob, touched only on the main thread while a
// frame is recorded.
struct KnobCache {
    std::array<CanvasPainter::CachedLayer, AppleKnob::StyleCount> layers;
    std::array<KRect, AppleKnob::StyleCount> bounds;
    std::array<int, AppleKnob::StyleCount> renders{};
};
KnobCache& knobCache()
{
    static KnobCache* cache = [] {
        auto* made = new KnobCache; // lives to process exit
        // Runs once, with the first use of the cache. The cache itself is never freed, so the
        // callback still finds it however late the canvas is destroyed.
        CanvasTeardown::atDestruction(&AppleKnob::releaseShadowLayers);
        return made;
    }();
    return *cache;
}

void fillBody(const CanvasPainter& painter, const KRect& rect, int32_t style, Color color)
{
    if (style == AppleKnob::ModernSegmented) {
        painter.fillRoundedRect(rect, color, 7);
        return;
    }
    // Lifts the slider's body by 0.2 while its shadows stay: with the top at 0 it spans 0.3 to
    // 27.3.
    const float shift = style == AppleKnob::ModernSlider ? -0.2f : 0;
    painter.fillRoundedRect(
        KRect(rect.x0 + 0.5f, rect.y0 + 0.5f + shift, rect.x1 - 0.5f, rect.y0 + 27.5f + shift), color, 13.5f);
}

} // namespace

struct AppleKnobMembers {
    static void build(MetaObject* m)
    {
        m->addEnum(AppleKnob::styleEnum());
        NativeMembers::Members<AppleKnob> members(m);
        members.cell("style", &AppleKnob::m_style, NativeMembers::enumType(AppleKnob::styleEnum()));
        members.cell("color", &AppleKnob::m_color);
    }
};

AppleKnob::AppleKnob()
{
    flags |= Item::PaintsOwnContent;
}

MetaObject* AppleKnob::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleKnob::staticMetaObject()
{
    return rowMetaObject<AppleKnob>(&AppleKnobMembers::build);
}

EnumType* AppleKnob::styleEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("$AppleKnob.Style"));
        e->addValue(KString::fromLiteral("Legacy"), Legacy);
        e->addValue(KString::fromLiteral("ModernSlider"), ModernSlider);
        e->addValue(KString::fromLiteral("ModernSwitch"), ModernSwitch);
        e->addValue(KString::fromLiteral("ModernSegmented"), ModernSegmented);
        return e;
    }();
    return type;
}

// Leaves out untouched and returns false for an unknown style; boundingRect then uses the plain
// item bounds.
bool AppleKnob::shadowMargins(int32_t style, KRect& out)
{
    if (!validStyle(style))
        return false;
    out = kMargins[style];
    return true;
}

KRect AppleKnob::boundingRect()
{
    KRect m;
    const float w = width(), h = height();
    if (!shadowMargins(style(), m))
        return Item::boundingRect();
    // The left and top margins are negative offsets, the right and bottom ones are added to the
    // size. A Legacy knob of 28 by 28 gives (-11.5, -9, 39.5, 42).
    return {m.x0, m.y0, w + m.x1, h + m.y1};
}

KRect AppleKnob::shadowBounds(int32_t style)
{
    if (!validStyle(style))
        return {};
    KRect& b = knobCache().bounds[style];
    // A rectangle with any extent has been computed already. The bounds depend only on the tables
    // and CacheSize, so they never need refreshing.
    if (b.x0 != b.x1 || b.y0 != b.y1)
        return b;
    bool first = true;
    KRect all;
    for (const ShadowSpec& s : kShadows) {
        if (s.style != style)
            continue;
        const KRect r = boxShadowBounds(shadowRect(s, 0, 0, CacheSize, CacheSize), s.dx, s.dy, s.blur, s.spread);
        if (r.isEmpty())
            continue;
        // The first box is taken as it is, so the result does not depend on what a default
        // rectangle would add to a union.
        if (first)
            all = r;
        else
            all.unite(r);
        first = false;
    }
    // Rounding outwards gives the layer whole-number sides without cutting off the edge of a blur.
    b = all.roundedOut();
    return b;
}

int AppleKnob::shadowRenders(int32_t style)
{
    return validStyle(style) ? knobCache().renders[style] : 0;
}

CanvasPaintLayer* AppleKnob::shadowLayer(int32_t style)
{
    return validStyle(style) ? knobCache().layers[style].layer() : nullptr;
}

// Drops only the layers; the bounds and render counts stay valid, and the next paintKnob that
// needs a layer renders it again.
void AppleKnob::releaseShadowLayers()
{
    for (CanvasPainter::CachedLayer& layer : knobCache().layers)
        layer.reset();
}

void AppleKnob::paintKnob(
    const CanvasPainter& painter, const KRect& rect, int32_t style, const Color& color, bool shadow)
{
    if (!validStyle(style))
        return;
    const float w = rect.width(), h = rect.height();
    if (shadow) {
        // The strip below keeps both halves of the layer at their natural width, which leaves w -
        // 28 for the middle. A width of 60 stretches the middle by 32; below 28 the halves would
        // overlap.
        if (w >= CacheSize && h >= CacheSize) {
            const KRect b = shadowBounds(style);
            KnobCache& cache = knobCache();
            CanvasPaintLayer* layer = painter.newLayer(cache.layers[style], b.width(), b.height(), 2,
                [style, b](const CanvasPainter& inner, CanvasPaintLayer*) {
                    ++knobCache().renders[style];
                    // Shifts the knob so that the corner of the shadow bounds falls on the layer's
                    // origin: bounds starting at -10 put the knob at 10.
                    paintShadows(inner, style, -b.x0, -b.y0, CacheSize, CacheSize);
                });
            if (layer) {
                // b is measured around a 28-wide knob at 0, so b.x1 - 28 is the overhang on the
                // right. With bounds from -10 to 38, a knob from 100 to 160 gets a strip from 90
                // to 170.
                const float left = rect.x0 + b.x0, right = rect.x1 + (b.x1 - CacheSize);
                const float top = rect.y0 + b.y0, bottom = rect.y1 + (b.y1 - CacheSize);
                const float half = b.width() * 0.5f;
                // The two inner pairs share texture coordinate 0.5, so only the centre column is
                // stretched sideways. There are no such caps vertically: a taller knob stretches
                // the whole picture.
                const CanvasPainter::TexturedVertex strip[8] = {
                    {left, bottom, 0, 1},
                    {left, top, 0, 0},
                    {left + half, bottom, 0.5f, 1},
                    {left + half, top, 0.5f, 0},
                    {right - half, bottom, 0.5f, 1},
                    {right - half, top, 0.5f, 0},
                    {right, bottom, 1, 1},
                    {right, top, 1, 0},
                };
                painter.drawLayerVertices(strip, 8, layer, 1);
            }
        } else {
            paintShadows(painter, style, rect.x0, rect.y0, w, h);
        }
    }
    // Comes after the shadows so that the body covers their inner part. It is drawn even when no
    // layer could be made.
    fillBody(painter, rect, style, color);
}

void AppleKnob::paint(const CanvasPainter& painter)
{
    const int32_t s = style();
    // Only the low 24 bits are kept, so the top byte of the resolved colour has no effect on
    // either path below.
    const Color opaque(uint64_t(painter.resolveColor(color()) & 0x00FFFFFFu));
    const float w = width(), h = height();
    const bool white = (opaque.word() & 0xFFFFFFu) == 0xFFFFFFu;
    // The sprite holds a white knob for low pixel scales only; other colours, styles and scales,
    // or a painter without state, take the general path at the end.
    if (s == Legacy && white && painter.state && painter.state->pixelScale() <= 1) {
        if (w < 0 || h < 0)
            return;
        const BuiltinImages::Descriptor* sprite = BuiltinImages::descriptor(KnobSprite);
        if (!sprite)
            return;
        const BuiltinImages::Range t = BuiltinImages::textureRange(sprite);
        // The sprite's caps run from its edge (7.5 outside the knob) to 14
        // inside, its middle column stretches between them. A knob narrower
        // than two caps takes each cap only up to its centre, so the caps
        // meet there instead of overlapping (which would fold the strip and
        // draw the shadow twice).
        const float cap = std::min(14.0f, w * 0.5f);
        // The fraction of the cap's 21.5 units (7.5 outside plus 14 inside) that is shown. A width
        // of 28 or more gives 1, so both inner edges sample the sprite's centre; a width of 20
        // gives a cap of 10 and 17.5 / 21.5, about 0.81.
        const float share = (cap + 7.5f) / 21.5f;
        const float um = (t.left + t.right) * 0.5f;
        const float uLeft = t.left + (um - t.left) * share;
        const float uRight = t.right - (t.right - um) * share;
        const CanvasPainter::TexturedVertex strip[8] = {
            {-7.5f, h + 10.5f, t.left, t.bottom},
            {-7.5f, -4.5f, t.left, t.top},
            {cap, h + 10.5f, uLeft, t.bottom},
            {cap, -4.5f, uLeft, t.top},
            {w - cap, h + 10.5f, uRight, t.bottom},
            {w - cap, -4.5f, uRight, t.top},
            {w + 7.5f, h + 10.5f, t.right, t.bottom},
            {w + 7.5f, -4.5f, t.right, t.top},
        };
        painter.drawTextureStrip(strip, 8, BuiltinImages::atlasTexture(), 1);
        // The sprite already contains body and shadow, so paintKnob must not run as well.
        return;
    }
    paintKnob(painter, KRect(0, 0, w, h), s, opaque, true);
}
