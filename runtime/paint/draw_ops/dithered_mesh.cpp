/*
 * Draws indexed triangles of coloured vertices with the dithering program. The recorded operation
 * keeps a pointer to the mesh record, whose buffers are read when the frame executes, so the
 * record has to last until then. Transform and opacity come from the state captured at recording,
 * not from the mesh.
 */
#include "runtime/paint/draw_ops/dithered_mesh.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

namespace {

void drawDitheredMesh(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    auto* mesh = static_cast<const CanvasPainter::ColoredMeshPayload*>(payload);
    CanvasProgram& program = gl->canvas->programs().ditheredColorShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    setVertexLayout(binding, CanvasPrograms::Slot_ditheredColorShader, mesh->vertices);
    binding.drawElements(GL_TRIANGLES, mesh->indices);
}

} // namespace

PaintOp* DrawOps::ditheredMesh(const CanvasPainter& painter, CanvasPainter::ColoredMeshPayload* draw)
{
    return add(painter, drawDitheredMesh, draw);
}
