/*
 * Redraws an item's rendered layer in colours taken from the blur panel around it. layerKind asks
 * for a clipped layer while the effect is enabled and a panel is found; paintLayer2 then turns the
 * panel's style into a material index, programFor turns that and the vibrancy style into a
 * program, and a tint or a vibrancy draw is recorded. The panel is looked up at each use and not
 * stored, so there is no pointer to refresh when the item changes containers. Writes to the two
 * handles reach repaintItem, which asks the item to update.
 */
#include "runtime/effects/apple_vibrancy_effect.h"

#include "core/log/kdebug.h"
#include "runtime/effects/apple_blur_layer.h"
#include "runtime/effects/material_color_tables.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/items/shader_source.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/tint.h"
#include "runtime/paint/draw_ops/vibrancy.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/handles/handle_state.h"
#include "vm/object/meta_object.h"

#include <cstring>
#include <utility>

namespace {

// {x, y, backdrop s, t, content s, t}.
struct VibrancyVertex {
    float x, y, s, t, maskS, maskT;
};
// Six 4-byte floats without padding. The check catches an added field but not a reordered one,
// which would swap the backdrop and content coordinates unnoticed.
static_assert(sizeof(VibrancyVertex) == 24, "the vibrancy programs read 24-byte vertices");

} // namespace

// A friend of the effect, because it takes the addresses of private handles.
struct AppleVibrancyEffectMembers {
    static void build(MetaObject* m)
    {
        NativeMembers::Members<AppleVibrancyEffect> members(m);
        members.cell("enabled", &AppleVibrancyEffect::m_enabled);
        members.cell("$style", &AppleVibrancyEffect::m_style);
    }
};

MetaObject* AppleVibrancyEffect::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleVibrancyEffect::staticMetaObject()
{
    return rowMetaObject<AppleVibrancyEffect>([](MetaObject* m) { AppleVibrancyEffectMembers::build(m); });
}

// The walk starts at the item's container, so an item that is itself a panel does not find itself,
// and with nested panels the innermost one wins.
AppleBlurLayer* AppleVibrancyEffect::blurLayer() const
{
    Item* target = item();
    for (Item* c = target ? target->container() : nullptr; c; c = c->container()) {
        if (Object::castTo(c, AppleBlurLayer::staticMetaObject()))
            return static_cast<AppleBlurLayer*>(c);
    }
    return nullptr;
}

ItemExtension::LayerKind AppleVibrancyEffect::layerKind() const
{
    // Reading a handle needs a non-const object, hence the cast.
    auto* self = const_cast<AppleVibrancyEffect*>(this);
    return self->enabled() && blurLayer() ? ClippedLayer : NoLayer;
}

// The tests run from low to high, so a negative index also ends in the first one. Material 4 gives
// Dark whatever the style; inside the system range style 1 gives Tint, while 0 or 7 gives
// Material.
AppleVibrancyEffect::Program AppleVibrancyEffect::programFor(int material, uint32_t style)
{
    if (material < 2)
        return Program::None; // on materials 0 and 1 the content does not show
    if (material == 2 || material == 3)
        return Program::Light;
    if (material == 4)
        return Program::Dark;
    if (material >= FirstSystemMaterial && material <= LastSystemMaterial)
        return style == 1 ? Program::Tint : Program::Material;
    // No material of its own: the panel draws such styles as style 0.
    return Program::None;
}

// The table is asked first, so the fallback serves just the styles it has no row for. A style of 8
// or less without a row yields null, as does a material outside the system range.
const MaterialTransform* AppleVibrancyEffect::materialRecord(int material, uint32_t style)
{
    if (const MaterialTransform* record = vibrancyMaterialTable(material, style))
        return record;
    if (style > 8 && material >= FirstSystemMaterial && material <= LastSystemMaterial) {
        // Shared by the whole process: one message is printed however many effects or frames use
        // such a style.
        static bool said = false;
        if (!std::exchange(said, true))
            KDebug() << "$AppleVibrancyEffect: style " << style << " has no record; drawn as style 0\n";
        return vibrancyMaterialTable(material, 0);
    }
    return nullptr;
}

Color AppleVibrancyEffect::tintColor(int material)
{
    static const Color black = Color::fromRgbF(0, 0, 0, 0.96f);
    static const Color white = Color::fromRgbF(1, 1, 1, 0.96f);
    if (material >= 12 && material <= 16)
        return black;
    if (material >= 17 && material <= 21)
        return white;
    return Color(0u);
}

void AppleVibrancyEffect::paintLayer2(
    const CanvasPainter& painter, const ItemPaintData&, const _Vector2<float>& size, const LayerTexture& content)
{
    AppleBlurLayer* panel = blurLayer();
    Item* target = item();
    CanvasPaintScript* script = painter.script();
    if (!content.layer || !painter.canvas || !script || !target)
        return;
    // layerKind requires a panel, but the lookup here is a separate one; if it finds none, the
    // content is drawn unchanged.
    if (!panel) {
        painter.drawLayer(KRect(0, 0, size.x, size.y), content.layer);
        return;
    }
    ShaderEffectSource* source = panel->blurSource();
    if (!source)
        return;
    // The index depends on the painter's dark mode as well as the panel's style, so the program is
    // chosen anew at each paint.
    const int material = AppleBlurLayer::materialIndex(panel->style(), painter.isDark());
    const Program program = programFor(material, style());
    // Here nothing is drawn, not even the plain content, unlike the case without a panel.
    if (program == Program::None)
        return;

    // Top left, top right, bottom left, bottom right. Both branches pair corner i with
    // content.corner(i), so this order must match the one used there.
    const _Vector2<float> corners[4] = {{0, 0}, {size.x, 0}, {0, size.y}, {size.x, size.y}};
    // The tint needs just the content layer and a colour, so this branch returns before a backdrop
    // is captured.
    if (program == Program::Tint) {
        auto* draw = painter.frameAllocator()->make<TintDraw>();
        draw->color = painter.resolveColor(tintColor(material));
        draw->layer = content.layer;
        CanvasPainter::TexturedVertex quad[4];
        for (int i = 0; i < 4; ++i) {
            const _Vector2<float> c = content.corner(i);
            quad[i] = {corners[i].x, corners[i].y, c.x, c.y};
        }
        draw->vertices = painter.canvas->appendVertices(quad, 4);
        DrawOps::tint(painter, draw);
        return;
    }
    auto* draw = painter.frameAllocator()->make<VibrancyDraw>();
    draw->content = content.layer;
    draw->material = material;
    // None and Tint have returned by now, which leaves Light for the last arm.
    draw->look = program == Program::Dark ? VibrancyDraw::Dark
        : program == Program::Material    ? VibrancyDraw::Material
                                          : VibrancyDraw::Light;
    draw->backdrop = painter.canvas->captureLayer(source, source->captureSource());
    if (!draw->backdrop) {
        // No backdrop this frame: the content as it is rather than a
        // label that flickers out.
        painter.drawLayer(KRect(0, 0, size.x, size.y), content.layer);
        return;
    }
    // Stays null for Light and Dark, and may be null for Material too when materialRecord finds
    // nothing.
    draw->transform = program == Program::Material ? materialRecord(material, style()) : nullptr;
    // Backdrop coordinates are fractions of the panel, not of the item, so the corners are first
    // mapped into the panel's space.
    const Matrix4 toPanel = target->transformToItem(panel);
    const float pw = panel->width(), ph = panel->height();
    VibrancyVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        const _Vector2<float> p = toPanel.map(corners[i]);
        const _Vector2<float> c = content.corner(i);
        // A corner that lands at (50, 20) in a 200 x 100 panel gets s = 0.25 and t = 0.2. A panel
        // without width or height gives 0 instead of a division by zero.
        quad[i] = {corners[i].x, corners[i].y, pw > 0 ? p.x / pw : 0, ph > 0 ? p.y / ph : 0, c.x, c.y};
    }
    draw->vertices = painter.canvas->appendVertices(quad, 4);
    DrawOps::vibrancy(painter, draw);
}

void AppleVibrancyEffect::repaintItem(void*, uint32_t writeFlags)
{
    // Writes flagged as initial do not ask for a repaint.
    if (writeFlags & HandleState::Initial)
        return;
    if (Item* target = item())
        target->update();
}
