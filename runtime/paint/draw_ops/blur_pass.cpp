/*
 * Draws one pass of a one-dimensional Gaussian blur from a layer's texture. blurPass pairs the
 * draw record with drawBlurPass, which casts its untyped data back to that record, so the two must
 * stay matched.
 */
#include "runtime/paint/draw_ops/blur_pass.h"

#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

namespace {

void drawBlurPass(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* pass = static_cast<const BlurPassDraw*>(data);
    GaussianBlur1DShader* shader = pass->shader->description;
    GLProgramBinding binding(pass->shader->program.get(), gl);
    if (!binding.hasProgram() || !pass->layer)
        return;
    binding.setUniform(shader->texelStep, GLVec2{{pass->texelStep[0], pass->texelStep[1]}});
    binding.setUniform(shader->tex, int32_t(0));
    binding.setUniform(shader->matrix, state.transform);
    binding.bindTexture(0, pass->layer->texture());
    // Each vertex is four floats, 16 bytes: position at byte 0, texture coordinate at byte 8.
    binding.pointer(0, 2, GL_FLOAT, false, 16, pass->vertices, 0);
    binding.pointer(1, 2, GL_FLOAT, false, 16, pass->vertices, 8);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

PaintOp* DrawOps::blurPass(const CanvasPainter& painter, BlurPassDraw* draw)
{
    return add(painter, drawBlurPass, draw);
}
