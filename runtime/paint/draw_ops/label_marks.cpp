/*
 * Builds the stencil steps that let a fill skip the pixels under labels. Each DrawOps function
 * only records a callback; the callbacks change GL state when the recorded steps run, so the order
 * of recording decides the result. Mark and clear steps share the stencil test, stencil operations
 * and colour mask in GLStateCache, and each begin needs its end. The end steps put back operations
 * and colour writes but not the test, which is why restoreClipStencil comes last.
 */
#include "runtime/paint/draw_ops/label_marks.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

namespace {

// Marks: where the stencil holds the clip depth, every drawn pixel raises it.
void beginMarks(GLStateCache* gl, const ItemPaintData&, void*)
{
    // Testing for equality raises a pixel once even where labels overlap: at clip depth 2 the
    // first label makes it 3, and the second then fails the test.
    gl->setStencilFunc(GL_EQUAL, gl->clipStencilDepth(), 0xFF);
    gl->setStencilOp(GL_KEEP, GL_INCR, GL_INCR);
}

void drawMark(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const LabelMarkDraw*>(data);
    CanvasProgram& program = gl->canvas->programs().labelCutoutShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.bindTexture(0, payload->layer ? payload->layer->texture() : 0);
    binding.setUniform(program.kivo_Matrix, state.transform);
    const float o = state.opacity;
    const float* c = payload->color;
    // The colour is premultiplied, so opacity scales all four channels: {0.5, 0, 0, 0.5} at 0.5
    // becomes {0.25, 0, 0, 0.25}.
    binding.setUniform(program.color, GLVec4{{c[0] * o, c[1] * o, c[2] * o, c[3] * o}});
    binding.setUniform(program.tex, int32_t(0));
    setVertexLayout(binding, CanvasPrograms::Slot_labelCutoutShader, payload->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void endMarks(GLStateCache* gl, const ItemPaintData&, void*)
{
    // The equality test stays set, so draws that keep it reject marked pixels.
    gl->setStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

// Clearing: over the marked pixels (one above the clip depth) the stencil
// goes back down, with colour writes off.
void beginClear(GLStateCache* gl, const ItemPaintData&, void*)
{
    gl->setStencilFunc(GL_EQUAL, gl->clipStencilDepth() + 1, 0xFF);
    gl->setStencilOp(GL_KEEP, GL_DECR, GL_DECR);
    gl->setColorMask(false, false, false, false);
}

void endClear(GLStateCache* gl, const ItemPaintData&, void*)
{
    gl->setColorMask(true, true, true, true);
    gl->setStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void restoreClip(GLStateCache* gl, const ItemPaintData&, void*)
{
    gl->applyClipStencil();
}

// A step without data of its own gets a byte of the frame's arena.
PaintOp* addStep(const CanvasPainter& painter, PaintDrawCallback step)
{
    return DrawOps::add(painter, step, painter.frameAllocator()->allocateBytes(1));
}

} // namespace

PaintOp* DrawOps::beginLabelMarks(const CanvasPainter& painter)
{
    return addStep(painter, beginMarks);
}

PaintOp* DrawOps::labelMark(const CanvasPainter& painter, LabelMarkDraw* draw)
{
    return add(painter, drawMark, draw);
}

PaintOp* DrawOps::endLabelMarks(const CanvasPainter& painter)
{
    return addStep(painter, endMarks);
}

PaintOp* DrawOps::beginClearMarks(const CanvasPainter& painter)
{
    return addStep(painter, beginClear);
}

PaintOp* DrawOps::endClearMarks(const CanvasPainter& painter)
{
    return addStep(painter, endClear);
}

PaintOp* DrawOps::restoreClipStencil(const CanvasPainter& painter)
{
    return addStep(painter, restoreClip);
}
