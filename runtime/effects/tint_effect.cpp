/*
 * Recolours a layer with a tint colour by one of two routes. Luminance style, or a partial amount,
 * goes to the base class's painting, for which colorMatrix() supplies the matrix. Alpha style at
 * full amount records a draw of its own instead.
 */
#include "runtime/effects/tint_effect.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/tint.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

MetaObject* TintEffect::classMetaObject() const
{
    return staticMetaObject();
}

EnumType* TintEffect::styleEnum()
{
    static EnumType* type = [] {
        // Passed by address, so it is static and keeps one address for the life of the program.
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("Effect.Tint.Style"));
        e->addValue(KString::fromLiteral("Luminance"), int32_t(TintStyle::Luminance));
        e->addValue(KString::fromLiteral("Alpha"), int32_t(TintStyle::Alpha));
        return e;
    }();
    return type;
}

MetaObject* TintEffect::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(ExtObject::staticMetaObject(), KString::fromLiteral("Effect.Tint"));
        m->addEnum(styleEnum());
        static const TintEffect* const probe = new TintEffect();
        m->addProperty(KString::fromLiteral("enabled"), enabledProperty(probe, probe));
        NativeMembers::Members<TintEffect> members(m);
        members.cell("style", &TintEffect::m_style, NativeMembers::enumType(styleEnum()));
        members.cell("color", &TintEffect::m_color);
        m->addProperty(KString::fromLiteral("amount"), amountProperty(probe, probe));
        return m;
    }();
    return meta;
}

Matrix4 TintEffect::colorMatrix(const CanvasPainter& painter)
{
    // Any stored value other than Alpha counts as Luminance, so an unknown number still yields a
    // matrix.
    const TintStyle s = style() == int32_t(TintStyle::Alpha) ? TintStyle::Alpha : TintStyle::Luminance;
    return tintColorMatrix(s, Color(painter.resolveColor(color())), amount());
}

void TintEffect::paintLayer2(
    const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size, const LayerTexture& texture)
{
    // The short route below has no place for an amount, so it fits only when nothing of the
    // original colour is to remain.
    if (style() != int32_t(TintStyle::Alpha) || unitAmount(amount()) != 1) {
        ColorMatrixEffect::paintLayer2(painter, data, size, texture);
        return;
    }
    // Alpha at full amount: the tint colour times the layer's alpha, the
    // simpler program.
    if (!texture.layer || !painter.canvas)
        return;
    // The draw belongs to the frame's allocator and is not freed here.
    auto* draw = painter.frameAllocator()->make<TintDraw>();
    draw->color = painter.resolveColor(color());
    draw->layer = texture.layer;
    draw->vertices = layerQuad(painter, size, texture);
    DrawOps::tint(painter, draw);
}
