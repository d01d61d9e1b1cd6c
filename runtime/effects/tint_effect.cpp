#include "runtime/effects/tint_effect.h"

#include "runtime/canvas/canvas.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

namespace {

void drawTint(CanvasGL* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const TintEffect::TintPayload*>(data);
    const uint32_t texture = payload->layer ? payload->layer->texture() : 0;
    if (!texture)
        return;
    CanvasProgram& program = gl->canvas->programs().tintShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setPremultipliedColor(program.color, Color(payload->color).withOpacity(state.opacity));
    binding.setUniform(program.tex, int32_t(0));
    binding.bindTexture(0, texture);
    setVertexLayout(binding, CanvasPrograms::Slot_tintShader, payload->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

MetaObject* TintEffect::classMetaObject() const
{
    return staticMetaObject();
}

EnumType* TintEffect::styleEnum()
{
    static EnumType* type = [] {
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
    const TintStyle s = style() == int32_t(TintStyle::Alpha) ? TintStyle::Alpha : TintStyle::Luminance;
    return tintColorMatrix(s, Color(painter.resolveColor(color())), amount());
}

void TintEffect::paintLayer2(
    const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size, const LayerTexture& texture)
{
    if (style() != int32_t(TintStyle::Alpha) || unitAmount(amount()) != 1) {
        ColorMatrixEffect::paintLayer2(painter, data, size, texture);
        return;
    }
    // Alpha at full amount: the tint colour times the layer's alpha, the
    // simpler program.
    if (!texture.layer || !painter.canvas)
        return;
    auto* payload = painter.frameAllocator()->make<TintPayload>();
    payload->color = painter.resolveColor(color());
    payload->layer = texture.layer;
    payload->vertices = layerQuad(painter, size, texture);
    PaintOp* op = painter.addOp();
    if (!op)
        return;
    op->kind = PaintOp::Draw;
    op->state = *painter.state;
    op->setDrawCallback(drawTint);
    op->payload = payload;
}
