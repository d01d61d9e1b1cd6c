/*
 * Draws a layer's texture through a 4x4 colour matrix. Recording stores only the draw routine and
 * its record; the routine runs when the frame executes and asks the layer for its texture then, so
 * a layer with none by that time draws nothing.
 */
#include "runtime/paint/draw_ops/color_matrix.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

namespace {

void drawColorMatrix(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const ColorMatrixDraw*>(data);
    const uint32_t texture = payload->layer ? payload->layer->texture() : 0;
    if (!texture)
        return;
    // The paint opacity scales the whole matrix, alpha included: the output
    // stays premultiplied.
    Matrix4 matrix = payload->matrix;
    // With opacity 0.5 and an identity matrix, a texel {1, 0, 0, 1} comes out as {0.5, 0, 0, 0.5}.
    // colorConstant is sent as zero, so nothing there needs scaling.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            matrix(row, column) *= state.opacity;
    CanvasProgram& program = gl->canvas->programs().colorMatrixShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.tex, int32_t(0));
    binding.setUniform(program.colorMatrix, matrix);
    binding.setUniform(program.colorConstant, GLVec4{{0, 0, 0, 0}});
    binding.bindTexture(0, texture);
    setVertexLayout(binding, CanvasPrograms::Slot_colorMatrixShader, payload->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

PaintOp* DrawOps::colorMatrix(const CanvasPainter& painter, ColorMatrixDraw* draw)
{
    return add(painter, drawColorMatrix, draw);
}
