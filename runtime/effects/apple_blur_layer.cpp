#include "runtime/effects/apple_blur_layer.h"

#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_capture.h"
#include "runtime/effects/coverage_rect.h"
#include "runtime/effects/material_color_tables.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/items/shader_source.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/gl_state_cache.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cstring>

namespace {

GLVec4 straight(Color c)
{
    return GLVec4{{c.redF(), c.greenF(), c.blueF(), c.alphaF()}};
}

Matrix4 itemToTexture(float w, float h)
{
    Matrix4 m;
    m.scale(1 / w, 1 / h);
    return m;
}

void drawMaterial(CanvasGL* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const AppleBlurLayer::MaterialPayload*>(data);
    const uint32_t texture = payload->backdrop ? payload->backdrop->texture() : 0;
    if (!texture)
        return;
    CanvasProgram& program = gl->canvas->programs().appleBlurShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    binding.setUniform(program.xformToTexture, itemToTexture(payload->width, payload->height));
    float s = 1;
    Color tint;
    AppleBlurLayer::basicMaterial(payload->material, Color(payload->customColor), payload->customColorOpacity, s, tint);
    binding.setUniform(program.s, s);
    binding.setUniform(program.tint, straight(tint));
    binding.bindTexture(0, texture);
    setVertexLayout(binding, CanvasPrograms::Slot_appleBlurShader, payload->vertices);
    binding.drawElements(GL_TRIANGLES, payload->indices);
}

void drawColorTransform(CanvasGL* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const AppleBlurLayer::MaterialPayload*>(data);
    const uint32_t texture = payload->backdrop ? payload->backdrop->texture() : 0;
    const MaterialTransform* transform = materialColorTransform(payload->material);
    if (!texture || !transform)
        return;
    CanvasProgram& program = gl->canvas->programs().appleColorTransformShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    binding.setUniform(program.xformToTexture, itemToTexture(payload->width, payload->height));
    GLMat3 channel, luminance;
    std::memcpy(channel.v, transform->channelData, sizeof channel.v);
    std::memcpy(luminance.v, transform->luminanceData, sizeof luminance.v);
    binding.setUniform(program.channelData, channel);
    binding.setUniform(program.luminanceData, luminance);
    binding.setUniform(
        program.clampMin, GLVec3{{transform->clampMin[0], transform->clampMin[1], transform->clampMin[2]}});
    binding.setUniform(
        program.clampMax, GLVec3{{transform->clampMax[0], transform->clampMax[1], transform->clampMax[2]}});
    binding.bindTexture(0, texture);
    setVertexLayout(binding, CanvasPrograms::Slot_appleColorTransformShader, payload->vertices);
    binding.drawElements(GL_TRIANGLES, payload->indices);
}

} // namespace

struct AppleBlurLayerMembers {
    template <class M>
    static MetaObject::PropertyData cell(M AppleBlurLayer::*member, uint64_t type, uint32_t extra = 0)
    {
        using Cell = std::remove_reference_t<decltype(std::declval<AppleBlurLayer>().*member)>;
        return NativeMembers::cell(NativeMembers::offsetIn(member), Cell::dispatcherId(), type,
            MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::DesignerSimple | extra);
    }
    static void build(MetaObject* m)
    {
        using namespace ItemLanguage;
        const uint64_t colorType = NativeMembers::typeWordOf(Ruda::ValueType::Color);
        const uint64_t source = NativeMembers::objectTypeWordOf(ShaderEffectSource::staticMetaObject());
        auto add = [m](const char* name, const MetaObject::PropertyData& data) { m->addProperty(KString(name), data); };
        add("$enabled", cell(&AppleBlurLayer::m_enabled, BoolType));
        add("$style", cell(&AppleBlurLayer::m_style, IntType));
        add("$blurSource", cell(&AppleBlurLayer::m_blurSource, source));
        add("$blurRadius", cell(&AppleBlurLayer::m_blurRadius, FloatType, MetaObject::PropertyData::ReadOnly));
        add("$customColor", cell(&AppleBlurLayer::m_customColor, colorType));
        add("$customColorOpacity", cell(&AppleBlurLayer::m_customColorOpacity, FloatType));
        add("$radius", cell(&AppleBlurLayer::m_radius, FloatType));
    }
};

AppleBlurLayer::AppleBlurLayer()
{
    flags |= Item::PaintsOwnContent;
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
    return static_cast<ShaderEffectSource*>(
        Object::castTo(m_blurSource.read(this), ShaderEffectSource::staticMetaObject()));
}

int AppleBlurLayer::materialIndex(uint32_t style, bool dark)
{
    if (style > LastStyle) {
        static bool said = false;
        if (!std::exchange(said, true))
            KDebug() << "$AppleBlurLayer: style " << style << " has no material; drawn as style 0\n";
        return 0;
    }
    if (style == 5)
        return dark ? 4 : 3;
    if (style == 6)
        return dark ? 4 : 2;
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
    if (material == 0 || material == 1 || !none) {
        tint = custom;
        return;
    }
    static const uint32_t own[3][4] = {{247, 247, 247, 205}, {254, 254, 254, 77}, {28, 28, 28, 186}};
    const uint32_t* c = own[std::clamp(material, 2, 4) - 2];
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
    CanvasPaintLayer* capture = CanvasCapture::build(painter.canvas, script->root(), source, source->captureSource());
    if (capture)
        paintMaterial(painter, capture);
}

void AppleBlurLayer::paintMaterial(const CanvasPainter& painter, CanvasPaintLayer* backdrop)
{
    const float w = width(), h = height();
    CoverageRect shape;
    if (!backdrop || !shape.build(painter, w, h, radius()))
        return;
    auto* payload = painter.frameAllocator()->make<MaterialPayload>();
    payload->width = w;
    payload->height = h;
    payload->backdrop = backdrop;
    payload->material = materialIndex(style(), painter.isDark());
    payload->customColor = painter.resolveColor(customColor());
    payload->customColorOpacity = customColorOpacity();
    payload->indices = shape.indices;
    payload->vertices = shape.vertices;
    PaintOp* op = painter.addOp();
    if (!op)
        return;
    const bool system = payload->material >= FirstSystemMaterial && payload->material <= LastSystemMaterial;
    op->kind = PaintOp::Draw | (shape.opaque ? PaintOp::Opaque : 0);
    op->state = *painter.state;
    op->setDrawCallback(system ? drawColorTransform : drawMaterial);
    op->payload = payload;
}
