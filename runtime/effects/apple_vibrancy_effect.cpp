#include "runtime/effects/apple_vibrancy_effect.h"

#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_capture.h"
#include "runtime/effects/apple_blur_layer.h"
#include "runtime/effects/material_color_tables.h"
#include "runtime/items/item.h"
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
#include "vm/handles/handle_state.h"
#include "vm/object/meta_object.h"

#include <cstring>
#include <utility>

namespace {

// {x, y, backdrop s, t, content s, t}.
struct VibrancyVertex {
    float x, y, s, t, maskS, maskT;
};
static_assert(sizeof(VibrancyVertex) == 24, "the vibrancy programs read 24-byte vertices");

GLVec4 straight(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return GLVec4{{float(r) / 255, float(g) / 255, float(b) / 255, float(a) / 255}};
}

void setMaterialUniforms(GLProgramBinding& binding, CanvasProgram& program, const MaterialTransform& record)
{
    GLMat3 channel, luminance;
    std::memcpy(channel.v, record.channelData, sizeof channel.v);
    std::memcpy(luminance.v, record.luminanceData, sizeof luminance.v);
    binding.setUniform(program.channelData, channel);
    binding.setUniform(program.luminanceData, luminance);
    binding.setUniform(program.clampMin, GLVec3{{record.clampMin[0], record.clampMin[1], record.clampMin[2]}});
    binding.setUniform(program.clampMax, GLVec3{{record.clampMax[0], record.clampMax[1], record.clampMax[2]}});
}

void drawVibrancy(CanvasGL* gl, const ItemPaintData& state, void* data)
{
    using Program = AppleVibrancyEffect::Program;
    auto* payload = static_cast<const AppleVibrancyEffect::Payload*>(data);
    const uint32_t content = payload->content ? payload->content->texture() : 0;
    const uint32_t backdrop = payload->backdrop ? payload->backdrop->texture() : 0;
    if (!content)
        return;
    CanvasPrograms& programs = gl->canvas->programs();
    if (payload->program == Program::Tint) {
        CanvasProgram& program = programs.tintShader;
        GLProgramBinding binding(&program.shader, gl);
        binding.setUniform(program.kivo_Matrix, state.transform);
        binding.setPremultipliedColor(program.color, Color(payload->tint).withOpacity(state.opacity));
        binding.setUniform(program.tex, int32_t(0));
        binding.bindTexture(0, content);
        setVertexLayout(binding, CanvasPrograms::Slot_tintShader, payload->vertices);
        binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return;
    }
    if (!backdrop)
        return;
    if (payload->program == Program::Material) {
        const MaterialTransform* record = AppleVibrancyEffect::materialRecord(payload->material, payload->style);
        if (!record)
            return;
        CanvasProgram& program = programs.vibrancyMaterialShader;
        GLProgramBinding binding(&program.shader, gl);
        binding.setUniform(program.kivo_Matrix, state.transform);
        binding.setUniform(program.kivo_Opacity, state.opacity);
        binding.setUniform(program.tex, int32_t(0));
        binding.setUniform(program.masktex, int32_t(1));
        setMaterialUniforms(binding, program, *record);
        binding.bindTexture(0, backdrop);
        binding.bindTexture(1, content);
        setVertexLayout(binding, CanvasPrograms::Slot_vibrancyMaterialShader, payload->vertices);
        binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return;
    }
    const bool dark = payload->program == Program::Dark;
    CanvasProgram& program = dark ? programs.vibrancyDarkShader : programs.vibrancyLightShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    binding.setUniform(program.mask, int32_t(1));
    binding.setUniform(program.s, 1.8f);
    if (dark) {
        binding.setUniform(program.tint, straight(28, 28, 28, 186));
        binding.setUniform(program.blend_color0, straight(163, 163, 163, 255));
        binding.setUniform(program.blend_color1, straight(0, 0, 0, 0));
    } else if (payload->material == 2) {
        binding.setUniform(program.tint, straight(247, 247, 247, 205));
        binding.setUniform(program.blend_color0, straight(64, 64, 64, 255));
        binding.setUniform(program.blend_color1, straight(0, 0, 80, 12));
    } else {
        binding.setUniform(program.tint, straight(254, 254, 254, 77));
        binding.setUniform(program.blend_color0, straight(153, 153, 153, 255));
        binding.setUniform(program.blend_color1, straight(0, 0, 0, 10));
    }
    binding.bindTexture(0, backdrop);
    binding.bindTexture(1, content);
    setVertexLayout(binding, dark ? CanvasPrograms::Slot_vibrancyDarkShader : CanvasPrograms::Slot_vibrancyLightShader,
        payload->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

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
    auto* self = const_cast<AppleVibrancyEffect*>(this);
    return self->enabled() && blurLayer() ? ClippedLayer : NoLayer;
}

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

const MaterialTransform* AppleVibrancyEffect::materialRecord(int material, uint32_t style)
{
    if (const MaterialTransform* record = vibrancyMaterialTable(material, style))
        return record;
    if (style > 8 && material >= FirstSystemMaterial && material <= LastSystemMaterial) {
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
    if (!panel) {
        painter.drawLayer(KRect(0, 0, size.x, size.y), content.layer);
        return;
    }
    ShaderEffectSource* source = panel->blurSource();
    if (!source)
        return;
    const int material = AppleBlurLayer::materialIndex(panel->style(), painter.isDark());
    const Program program = programFor(material, style());
    if (program == Program::None)
        return;

    auto* payload = painter.frameAllocator()->make<Payload>();
    payload->content = content.layer;
    payload->backdrop = nullptr;
    payload->program = program;
    payload->material = material;
    payload->style = style();
    payload->tint = 0;
    const _Vector2<float> corners[4] = {{0, 0}, {size.x, 0}, {0, size.y}, {size.x, size.y}};
    if (program == Program::Tint) {
        payload->tint = painter.resolveColor(tintColor(material));
        CanvasPainter::TexturedVertex quad[4];
        for (int i = 0; i < 4; ++i) {
            const _Vector2<float> c = content.corner(i);
            quad[i] = {corners[i].x, corners[i].y, c.x, c.y};
        }
        payload->vertices = painter.canvas->appendVertices(quad, 4);
    } else {
        payload->backdrop = CanvasCapture::build(painter.canvas, script->root(), source, source->captureSource());
        if (!payload->backdrop) {
            // No backdrop this frame: the content as it is rather than a
            // label that flickers out.
            painter.drawLayer(KRect(0, 0, size.x, size.y), content.layer);
            return;
        }
        const Matrix4 toPanel = target->transformToItem(panel);
        const float pw = panel->width(), ph = panel->height();
        VibrancyVertex quad[4];
        for (int i = 0; i < 4; ++i) {
            const _Vector2<float> p = toPanel.map(corners[i]);
            const _Vector2<float> c = content.corner(i);
            quad[i] = {corners[i].x, corners[i].y, pw > 0 ? p.x / pw : 0, ph > 0 ? p.y / ph : 0, c.x, c.y};
        }
        payload->vertices = painter.canvas->appendVertices(quad, 4);
    }
    PaintOp* op = painter.addOp();
    if (!op)
        return;
    op->kind = PaintOp::Draw;
    op->state = *painter.state;
    op->setDrawCallback(drawVibrancy);
    op->payload = payload;
}

void AppleVibrancyEffect::repaintItem(void*, uint32_t writeFlags)
{
    if (writeFlags & HandleState::Initial)
        return;
    if (Item* target = item())
        target->update();
}
