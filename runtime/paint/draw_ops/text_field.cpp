/*
 * Draws the text field's selection highlight as flat triangles and its handles as sprites from the
 * shared atlas. Each public function records a payload with its callback, and the atlas texture is
 * looked up only when the step runs.
 */
#include "runtime/paint/draw_ops/text_field.h"

#include "core/log/kdebug.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/draw_ops/draw_op.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/sprite_atlas.h"

#include <utility>

namespace {

void drawHighlight(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* p = static_cast<const HighlightDraw*>(data);
    CanvasProgram& program = gl->canvas->programs().colorShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setPremultipliedColor(program.color, p->color.withOpacity(state.opacity));
    if (p->blended) {
        // With a premultiplied red of 0.2, a constant of 0.5 and a pixel at 0.8, the result is 0.2
        // + 0.8 x 0.5 = 0.6.
        binding.setBlendFunc(GL_ONE, GL_CONSTANT_COLOR);
        binding.setBlendColor(p->blendConstant);
    }
    setVertexLayout(binding, CanvasPrograms::Slot_colorShader, p->vertices);
    binding.drawArrays(GL_TRIANGLES, 0, p->count);
    // The binding's end restores the blend function.
}

void drawAtlasTriangles(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* p = static_cast<const AtlasTrianglesDraw*>(data);
    const uint32_t atlas = BuiltinImages::atlasTexture();
    // Checked before any program is bound, so a missing atlas leaves the GL state alone and later
    // steps still run.
    if (!atlas) {
        static bool logged = false;
        // The flag is static and exchange sets it as it reads it, so the message appears once per
        // process, not once per frame.
        if (!std::exchange(logged, true))
            KDebug() << "TextEdit: the sprite atlas was not set up; the selection handles draw nothing\n";
        return;
    }
    CanvasPrograms& programs = gl->canvas->programs();
    if (p->tinted) {
        CanvasProgram& program = programs.tintShader;
        GLProgramBinding binding(&program.shader, gl);
        binding.setUniform(program.kivo_Matrix, state.transform);
        binding.setUniform(program.tex, int32_t(0));
        // The tinted path carries the opacity in its colour; the plain path below uses the
        // kivo_Opacity uniform instead.
        binding.setPremultipliedColor(program.color, p->tint.withOpacity(state.opacity));
        binding.bindTexture(0, atlas);
        setVertexLayout(binding, CanvasPrograms::Slot_tintShader, p->vertices);
        binding.drawArrays(GL_TRIANGLES, 0, p->count);
        return;
    }
    CanvasProgram& program = programs.textureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    binding.bindTexture(0, atlas);
    setVertexLayout(binding, CanvasPrograms::Slot_textureShader, p->vertices);
    binding.drawArrays(GL_TRIANGLES, 0, p->count);
}

} // namespace

PaintOp* DrawOps::highlight(const CanvasPainter& painter, HighlightDraw* draw)
{
    return add(painter, drawHighlight, draw);
}

PaintOp* DrawOps::atlasTriangles(const CanvasPainter& painter, AtlasTrianglesDraw* draw)
{
    return add(painter, drawAtlasTriangles, draw);
}
