/*
 * Draws a list of textured triangles, either in the texture's own colours or, when tinted, through
 * the tint program. The recorded routine picks the program as the frame executes, and in both
 * cases the draw's own opacity is multiplied by the painter's captured one: 0.5 and 0.5 give 0.25.
 */
#include "runtime/paint/draw_ops/image.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

namespace {

void drawImageTriangles(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* p = static_cast<const ImageTrianglesDraw*>(data);
    CanvasPrograms& programs = gl->canvas->programs();
    if (p->tinted) {
        CanvasProgram& program = programs.tintShader;
        GLProgramBinding binding(&program.shader, gl);
        binding.setUniform(program.kivo_Matrix, state.transform);
        binding.setUniform(program.tex, int32_t(0));
        // No opacity uniform is set on this program, so both opacities have to go in through the
        // tint colour.
        binding.setPremultipliedColor(program.color, p->tint.withOpacity(p->opacity * state.opacity));
        gl->bindTexture(0, GL_TEXTURE_2D, uint32_t(p->texture));
        setVertexLayout(binding, CanvasPrograms::Slot_tintShader, p->vertices);
        // The count is in vertices, not triangles: two separate triangles take 6.
        binding.drawArrays(GL_TRIANGLES, 0, p->count);
        return;
    }
    CanvasProgram& program = programs.textureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, p->opacity * state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    gl->bindTexture(0, GL_TEXTURE_2D, uint32_t(p->texture));
    setVertexLayout(binding, CanvasPrograms::Slot_textureShader, p->vertices);
    binding.drawArrays(GL_TRIANGLES, 0, p->count);
}

} // namespace

PaintOp* DrawOps::imageTriangles(const CanvasPainter& painter, ImageTrianglesDraw* draw)
{
    return add(painter, drawImageTriangles, draw);
}
