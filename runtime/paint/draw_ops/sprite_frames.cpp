/*
 * Blends two frames of one sprite sheet in a single quad. Each corner carries texture coordinates
 * for both frames, so drawSpriteFrames needs one texture and one draw, with the weight as a
 * uniform.
 */
#include "runtime/paint/draw_ops/sprite_frames.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

namespace {

void drawSpriteFrames(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* p = static_cast<const SpriteFramesDraw*>(data);
    CanvasProgram& program = gl->canvas->programs().spriteShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    // This is the second frame's weight, so 0.25 gives that frame a quarter; the state's opacity
    // is separate and applies to the blended result.
    binding.setUniform(program.blend, p->blend);
    gl->bindTexture(0, GL_TEXTURE_2D, uint32_t(p->texture));
    setVertexLayout(binding, CanvasPrograms::Slot_spriteShader, p->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

PaintOp* DrawOps::spriteFrames(const CanvasPainter& painter, SpriteFramesDraw* draw)
{
    return add(painter, drawSpriteFrames, draw);
}
