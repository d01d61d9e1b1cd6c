/*
 * Draws a box shadow computed in the shader from the box size, the radius and sigma, without a
 * blurred texture. DrawOps::shadow picks the square or rounded variant while recording, and the
 * chosen callback later binds the matching program.
 */
#include "runtime/paint/draw_ops/shadow.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

namespace {

// Rounded selects the program and its vertex slot together; they must stay paired, because the
// layout is looked up by slot.
template <bool Rounded>
void drawShadow(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const ShadowDraw*>(data);
    CanvasPrograms& programs = gl->canvas->programs();
    CanvasProgram& program = Rounded ? programs.rrectShadowShader : programs.rectShadowShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    // The state's opacity goes into the colour, as no opacity uniform is set here.
    binding.setPremultipliedColor(program.color, Color(payload->color).withOpacity(state.opacity));
    binding.setUniform(program.sigma, payload->sigma);
    binding.setUniform(program.size, GLVec2{{payload->width, payload->height}});
    if (Rounded)
        binding.setUniform(program.radius, payload->radius);
    setVertexLayout(binding, Rounded ? CanvasPrograms::Slot_rrectShadowShader : CanvasPrograms::Slot_rectShadowShader,
        payload->vertices);
    binding.drawElements(GL_TRIANGLES, payload->indices);
}

} // namespace

PaintOp* DrawOps::shadow(const CanvasPainter& painter, ShadowDraw* draw)
{
    // A radius of 0 or less takes the square variant, which never sets the radius uniform.
    return add(painter, draw->radius > 0 ? drawShadow<true> : drawShadow<false>, draw);
}
