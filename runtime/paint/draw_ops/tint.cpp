/*
 * Records a layer's quad to be filled with one colour; drawTint gets the payload back when the
 * operation runs.
 */
#include "runtime/paint/draw_ops/tint.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

namespace {

void drawTint(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const TintDraw*>(data);
    // The layer's texture is looked up when the operation runs, not when it is recorded; a null
    // layer or texture 0 draws nothing.
    const uint32_t texture = payload->layer ? payload->layer->texture() : 0;
    if (!texture)
        return;
    CanvasProgram& program = gl->canvas->programs().tintShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    // Opacity is put into the colour before it is premultiplied, since no separate opacity uniform
    // is set here.
    binding.setPremultipliedColor(program.color, Color(payload->color).withOpacity(state.opacity));
    binding.setUniform(program.tex, int32_t(0));
    binding.bindTexture(0, texture);
    setVertexLayout(binding, CanvasPrograms::Slot_tintShader, payload->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

PaintOp* DrawOps::tint(const CanvasPainter& painter, TintDraw* draw)
{
    return add(painter, drawTint, draw);
}
