/*
 * Blends a content layer over a backdrop layer with a single strip draw. The recorded payload
 * comes back to drawVibrancy when the operation runs, and its look picks one of three programs:
 * the material one takes matrices and clamps from a transform record, the light and dark ones take
 * fixed colours. All three read the backdrop from unit 0 and the content from unit 1, so sampler
 * uniforms and texture binds have to change together.
 */
#include "runtime/paint/draw_ops/vibrancy.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/draw_ops/material_transform.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

#include <cstring>

namespace {

// Scales bytes to 0..1 and leaves the colour unmultiplied by alpha: (28, 28, 28, 186) becomes
// about (0.11, 0.11, 0.11, 0.73).
GLVec4 straight(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return GLVec4{{float(r) / 255, float(g) / 255, float(b) / 255, float(a) / 255}};
}

void setMaterialUniforms(GLProgramBinding& binding, CanvasProgram& program, const MaterialTransform& record)
{
    // Each copy takes the full size of a GLMat3, so the record's arrays must hold at least that
    // much, in the element order the uniform expects.
    GLMat3 channel, luminance;
    std::memcpy(channel.v, record.channelData, sizeof channel.v);
    std::memcpy(luminance.v, record.luminanceData, sizeof luminance.v);
    binding.setUniform(program.channelData, channel);
    binding.setUniform(program.luminanceData, luminance);
    binding.setUniform(program.clampMin, GLVec3{{record.clampMin[0], record.clampMin[1], record.clampMin[2]}});
    binding.setUniform(program.clampMax, GLVec3{{record.clampMax[0], record.clampMax[1], record.clampMax[2]}});
}

void drawVibrancy(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const VibrancyDraw*>(data);
    // Both textures are needed: if either layer is null or has texture 0, the operation ends
    // before a program is bound.
    const uint32_t content = payload->content ? payload->content->texture() : 0;
    const uint32_t backdrop = payload->backdrop ? payload->backdrop->texture() : 0;
    if (!content || !backdrop)
        return;
    CanvasPrograms& programs = gl->canvas->programs();
    if (payload->look == VibrancyDraw::Material) {
        if (!payload->transform)
            return;
        CanvasProgram& program = programs.vibrancyMaterialShader;
        GLProgramBinding binding(&program.shader, gl);
        binding.setUniform(program.kivo_Matrix, state.transform);
        binding.setUniform(program.kivo_Opacity, state.opacity);
        binding.setUniform(program.tex, int32_t(0));
        binding.setUniform(program.masktex, int32_t(1));
        setMaterialUniforms(binding, program, *payload->transform);
        binding.bindTexture(0, backdrop);
        binding.bindTexture(1, content);
        setVertexLayout(binding, CanvasPrograms::Slot_vibrancyMaterialShader, payload->vertices);
        binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return;
    }
    // A look that is neither Material nor Dark ends up with the light program.
    const bool dark = payload->look == VibrancyDraw::Dark;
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
        // The dark test comes first, so material has no effect on a dark look; numbers other than
        // 2 get the colours of the last branch.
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
    // The slot follows the same test as the program, which keeps vertex layout and shader paired.
    setVertexLayout(binding, dark ? CanvasPrograms::Slot_vibrancyDarkShader : CanvasPrograms::Slot_vibrancyLightShader,
        payload->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

PaintOp* DrawOps::vibrancy(const CanvasPainter& painter, VibrancyDraw* draw)
{
    return add(painter, drawVibrancy, draw);
}
