/*
 * Paints a panel that shows the captured picture of another item through a material. paint()
 * fetches the capture of the blur source and draws nothing when the panel is disabled or no
 * capture is to be had. paintMaterial() then builds the panel's shape, turns style and appearance
 * into a material number and submits a single draw. System materials are drawn with a colour
 * transform, the others with a saturation factor and a tint from basicMaterial().
 */
#include "runtime/effects/apple_blur_layer.h"

#include "core/log/kdebug.h"
#include "runtime/effects/coverage_rect.h"
#include "runtime/effects/material_color_tables.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/items/shader_source.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/material.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cstring>

struct AppleBlurLayerMembers {
    static void build(MetaObject* m)
    {
        // The source class is made before the cells: dispatcher numbers follow the order.
        const NativeMembers::TypeWord source = NativeMembers::objectType(ShaderEffectSource::staticMetaObject());
        NativeMembers::Members<AppleBlurLayer> members(m);
        members.cell("$enabled", &AppleBlurLayer::m_enabled);
        members.cell("$style", &AppleBlurLayer::m_style);
        members.cell("$blurSource", &AppleBlurLayer::m_blurSource, source);
        // Its value follows the style: styleChanged() renews the default, 30 for style 0 and 20
        // for the others.
        members.cell(
            "$blurRadius", &AppleBlurLayer::m_blurRadius, NativeMembers::DefaultCellFlags | MemberFlag::ReadOnly);
        members.cell("$customColor", &AppleBlurLayer::m_customColor);
        members.cell("$customColorOpacity", &AppleBlurLayer::m_customColorOpacity);
        members.cell("$radius", &AppleBlurLayer::m_radius);
    }
};
;

AppleBlurLayer::AppleBlurLayer()
{
    flags |= Item::PaintsOwnContent;
    // The top byte of a colour word is transparency, so a zeroed cell would read as opaque black.
    // This word is also the one basicMaterial() takes to mean that no custom colour is set. It is
    // copied straight into the cell's storage, without going through write().
    const Color none(0xFF000000u);
    static_assert(sizeof(none) <= sizeof(m_customColor.slot), "a colour fits its cell");
    std::memcpy(m_customColor.slot, &none, sizeof(none));
}

MetaObject* AppleBlurLayer::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleBlurLayer::staticMetaObject()
{
    return rowMetaObject<AppleBlurLayer>([](MetaObject* meta) { AppleBlurLayerMembers::build(meta); });
}

ShaderEffectSource* AppleBlurLayer::blurSource()
{
    // The cell holds a plain Object pointer, so castTo() has to narrow it to the source class
    // before the static cast. paint() takes a null result as nothing to draw.
    return static_cast<ShaderEffectSource*>(
        Object::castTo(m_blurSource.read(this), ShaderEffectSource::staticMetaObject()));
}

int AppleBlurLayer::materialIndex(uint32_t style, bool dark)
{
    // style() converts a signed cell to unsigned, so a negative value arrives as a huge number and
    // ends up here too. The static flag limits the message to one per process, whichever style
    // caused it.
    if (style > LastStyle) {
        static bool said = false;
        if (!std::exchange(said, true))
            KDebug() << "$AppleBlurLayer: style " << style << " has no material; drawn as style 0\n";
        return 0;
    }
    // Styles 5 and 6 differ only in light appearance; in dark both use material 4.
    if (style == 5)
        return dark ? 4 : 3;
    if (style == 6)
        return dark ? 4 : 2;
    // Each of these styles has a light and a dark system material: style 9 gives 14 in light and
    // 19 in dark. Styles 0 to 4 and 12 to 21 are material numbers already and ignore the
    // appearance.
    if (style >= 7 && style <= 11)
        return int(style) + (dark ? 10 : 5);
    return int(style);
}

void AppleBlurLayer::basicMaterial(int material, Color customColor, float opacity, float& s, Color& tint)
{
    const Color custom = customColor.withOpacity(opacity);
    // Fully transparent black: the materials 2 to 4 use their own tint.
    const bool none = customColor.word() == 0xFF000000u;
    s = material == 0 ? 1.0f : 1.8f;
    // Materials 0 and 1 have no tint of their own, so they take the custom colour even when it is
    // transparent. The test compares the whole word before the opacity is applied: transparent
    // white counts as a custom colour, and an opacity of 0 does not bring the built-in tint back.
    if (material == 0 || material == 1 || !none) {
        tint = custom;
        return;
    }
    static const uint32_t own[3][4] = {{247, 247, 247, 205}, {254, 254, 254, 77}, {28, 28, 28, 186}};
    const uint32_t* c = own[std::clamp(material, 2, 4) - 2];
    // The rows hold red, green, blue and alpha, while the word wants transparency on top: {28, 28,
    // 28, 186} gives 255 - 186 = 69, hence 0x451C1C1C.
    tint = Color((255 - c[3]) << 24 | c[0] << 16 | c[1] << 8 | c[2]);
}

Item::ClipShape AppleBlurLayer::clipShape()
{
    ClipShape shape;
    if (clip()) {
        // The radius as given: the clip draw fits it to the rectangle.
        shape.kind = ClipShape::RoundedRect;
        std::fill(shape.radii, shape.radii + 4, radius());
    }
    return shape;
}

void AppleBlurLayer::paint(const CanvasPainter& painter)
{
    CanvasPaintScript* script = painter.script();
    ShaderEffectSource* source = enabled() ? blurSource() : nullptr;
    if (!source || !script || !painter.canvas)
        return;
    CanvasPaintLayer* capture = painter.canvas->captureLayer(source, source->captureSource());
    if (capture)
        paintMaterial(painter, capture);
}

void AppleBlurLayer::paintMaterial(const CanvasPainter& painter, CanvasPaintLayer* backdrop)
{
    const float w = width(), h = height();
    CoverageRect shape;
    if (!backdrop || !shape.build(painter, w, h, radius()))
        return;
    const int material = materialIndex(style(), painter.isDark());
    // This local hides the item's own flags member for the rest of the method.
    const uint32_t flags = shape.opaque ? PaintOp::Opaque : 0;
    if (material >= FirstSystemMaterial && material <= LastSystemMaterial) {
        auto* draw = painter.frameAllocator()->make<MaterialTransformDraw>();
        draw->layer = backdrop;
        draw->width = w;
        draw->height = h;
        draw->transform = materialColorTransform(material);
        draw->indices = shape.indices;
        draw->vertices = shape.vertices;
        DrawOps::materialTransform(painter, draw, flags);
        return;
    }
    float s = 1;
    Color tint;
    // The custom colour is resolved first, so basicMaterial() makes its transparent black test on
    // the resolved word.
    basicMaterial(material, Color(painter.resolveColor(customColor())), customColorOpacity(), s, tint);
    auto* draw = painter.frameAllocator()->make<SaturatedLayerDraw>();
    draw->layer = backdrop;
    draw->width = w;
    draw->height = h;
    draw->layerTransform = false;
    draw->saturation = s;
    draw->tint = tint.word();
    draw->indices = shape.indices;
    draw->vertices = shape.vertices;
    DrawOps::saturatedLayer(painter, draw, flags);
}
