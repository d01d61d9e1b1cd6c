/*
 * Draws a captured layer through the alpha of a mask texture. DrawOps::mask stores the payload
 * with drawMasked, which fetches the layer's texture when the step runs and feeds both textures to
 * one indexed draw.
 */
#include "runtime/paint/draw_ops/mask.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

namespace {

void drawMasked(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const MaskDraw*>(data);
    const uint32_t texture = payload->layer ? payload->layer->texture() : 0;
    // Both textures are required: without the mask nothing is drawn, rather than the layer
    // unmasked.
    if (!texture || !payload->mask)
        return;
    CanvasProgram& program = gl->canvas->programs().textureMaskShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    // The sampler values are unit numbers and must agree with the bindTexture calls below, layer
    // on 0 and mask on 1.
    binding.setUniform(program.tex, int32_t(0));
    binding.setUniform(program.mask, int32_t(1));
    binding.setUniform(program.amount, payload->amount);
    binding.bindTexture(0, texture);
    binding.bindTexture(1, payload->mask);
    setVertexLayout(binding, CanvasPrograms::Slot_textureMaskShader, payload->vertices);
    binding.drawElements(GL_TRIANGLES, payload->indices);
}

} // namespace

PaintOp* DrawOps::mask(const CanvasPainter& painter, MaskDraw* draw)
{
    return add(painter, drawMasked, draw);
}
