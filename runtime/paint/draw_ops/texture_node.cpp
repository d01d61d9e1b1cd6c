/*
 * Draws an existing texture either as plain triangles with their own texture coordinates or as an
 * indexed shape whose coordinates come from a matrix. Both public functions hand their payload to
 * the recorder, and the callbacks combine it with the recorded transform and opacity.
 */
#include "runtime/paint/draw_ops/texture_node.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

namespace {

void drawTextureTriangles(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    auto* quad = static_cast<const CanvasPainter::TexturedQuadPayload*>(payload);
    CanvasProgram& program = gl->canvas->programs().textureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    // The payload's opacity and the state's multiply, so 0.5 under 0.5 draws at 0.25.
    binding.setUniform(program.kivo_Opacity, quad->opacity * state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    binding.bindTexture(0, uint32_t(quad->texture));
    setVertexLayout(binding, CanvasPrograms::Slot_textureShader, quad->vertices);
    binding.drawArrays(GL_TRIANGLES, 0, int32_t(quad->count));
}

void drawRoundedTexture(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    auto* rounded = static_cast<const RoundedTextureDraw*>(payload);
    CanvasProgram& program = gl->canvas->programs().opacityTextureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    // An identity viewport leaves the placement of the vertices to kivo_Matrix.
    binding.setUniform(program.kivo_Viewport, Matrix4());
    binding.setUniform(program.tex, int32_t(0));
    // The payload brings this matrix ready made, so whoever fills it must account for the size of
    // the item and the part of the texture to show.
    binding.setUniform(program.xformToTexture, rounded->toTexture);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    binding.bindTexture(0, uint32_t(rounded->texture));
    setVertexLayout(binding, CanvasPrograms::Slot_opacityTextureShader, rounded->vertices);
    binding.drawElements(GL_TRIANGLES, rounded->indices);
}

} // namespace

PaintOp* DrawOps::textureTriangles(const CanvasPainter& painter, CanvasPainter::TexturedQuadPayload* draw)
{
    return add(painter, drawTextureTriangles, draw);
}

PaintOp* DrawOps::roundedTexture(const CanvasPainter& painter, RoundedTextureDraw* draw)
{
    return add(painter, drawRoundedTexture, draw);
}
