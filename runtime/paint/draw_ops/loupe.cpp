/*
 * Draws the text loupe as one quad that samples three textures: the captured layer, the loupe
 * image and its mask. DrawOps::loupe records the payload with drawLoupe, which looks up the
 * layer's texture only when the step runs.
 */
#include "runtime/paint/draw_ops/loupe.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

namespace {

void drawLoupe(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const LoupeDraw*>(data);
    const uint32_t texture = payload->layer ? payload->layer->texture() : 0;
    // Leaves before any program is bound; a missing mask texture does not stop the draw.
    if (!texture || !payload->imageTexture)
        return;
    CanvasProgram& program = gl->canvas->programs().loupeShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.bindTexture(0, texture);
    binding.bindTexture(1, payload->imageTexture);
    binding.bindTexture(2, payload->maskTexture);
    // Samplers take texture unit numbers, not texture names, so 0, 1 and 2 must match the three
    // bindTexture calls above.
    binding.setUniform(program.tex, int32_t(0));
    binding.setUniform(program.loupeTex, int32_t(1));
    binding.setUniform(program.maskTex, int32_t(2));
    binding.setUniform(program.kivo_Opacity, state.opacity * payload->fade);
    binding.setUniform(program.kivo_Matrix, state.transform);
    setVertexLayout(binding, CanvasPrograms::Slot_loupeShader, payload->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

PaintOp* DrawOps::loupe(const CanvasPainter& painter, LoupeDraw* draw)
{
    return add(painter, drawLoupe, draw);
}
