/*
 * Paints a captured backdrop over a coverage shape, with either saturation and a tint or a
 * material's colour matrices and clamps. The vertices carry no texture coordinates, so both
 * callbacks build a matrix from item points to the layer's texture out of the payload's width and
 * height. Those two must not be zero, as they are divisors. The public functions pair a payload
 * with its callback and pass the kind flags on to the recorder.
 */
#include "runtime/paint/draw_ops/material.h"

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

void drawSaturatedLayer(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const SaturatedLayerDraw*>(data);
    const uint32_t texture = payload->layer ? payload->layer->texture() : 0;
    if (!texture)
        return;
    CanvasProgram& program = gl->canvas->programs().appleBlurShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    // layer is not null here, since a null layer gave texture 0 and returned above.
    Matrix4 toTexture = payload->layerTransform ? payload->layer->textureTransform() : Matrix4();
    // The scale applies to the point before the layer's own transform: in a 200 by 100 layer,
    // point (50, 50) becomes (0.25, 0.5), and that is what textureTransform then maps.
    toTexture.scale(1 / payload->width, 1 / payload->height);
    binding.setUniform(program.xformToTexture, toTexture);
    binding.setUniform(program.s, payload->saturation);
    const Color tint(payload->tint);
    // The tint goes in as straight components, not multiplied by its alpha or by the opacity,
    // which has its own uniform.
    binding.setUniform(program.tint, GLVec4{{tint.redF(), tint.greenF(), tint.blueF(), tint.alphaF()}});
    binding.bindTexture(0, texture);
    setVertexLayout(binding, CanvasPrograms::Slot_appleBlurShader, payload->vertices);
    binding.drawElements(GL_TRIANGLES, payload->indices);
}

void drawMaterialTransform(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const MaterialTransformDraw*>(data);
    const uint32_t texture = payload->layer ? payload->layer->texture() : 0;
    const MaterialTransform* transform = payload->transform;
    // The record is read through a pointer at draw time, so it has to outlive the recording, as a
    // static table does.
    if (!texture || !transform)
        return;
    CanvasProgram& program = gl->canvas->programs().appleColorTransformShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    Matrix4 toTexture;
    toTexture.scale(1 / payload->width, 1 / payload->height);
    binding.setUniform(program.xformToTexture, toTexture);
    GLMat3 channel, luminance;
    // The nine floats are copied in the record's order, column first, with no transposition; the
    // destination's size sets the length copied.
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

PaintOp* DrawOps::saturatedLayer(const CanvasPainter& painter, SaturatedLayerDraw* draw, uint32_t flags)
{
    return add(painter, drawSaturatedLayer, draw, flags);
}

PaintOp* DrawOps::materialTransform(const CanvasPainter& painter, MaterialTransformDraw* draw, uint32_t flags)
{
    return add(painter, drawMaterialTransform, draw, flags);
}
