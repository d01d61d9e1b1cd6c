// The GL routines behind the recording side's drawing calls.

#include "core/color/color.h"
#include "runtime/paint/canvas_draw_callbacks.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/sprite_atlas.h"

#include "core/log/kdebug.h"

#include <utility>

void installCanvasGLDrawCallbacks();
void drawTextGlyphs(GLStateCache* gl, const ItemPaintData& state, void* payload);

namespace {

CanvasPrograms& programsOf(GLStateCache* gl)
{
    return gl->canvas->programs();
}

// Indexed triangles of coloured vertices: fringed rectangles and meshes.
void drawColoredMesh(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    // The payload is untyped, so the recording side must have stored exactly this type with the
    // routine; nothing checks it here. The same holds for the other casts in this group.
    auto* mesh = static_cast<const CanvasPainter::ColoredMeshPayload*>(payload);
    CanvasProgram& program = programsOf(gl).vertexColorShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    setVertexLayout(binding, CanvasPrograms::Slot_vertexColorShader, mesh->vertices);
    binding.drawElements(GL_TRIANGLES, mesh->indices);
}

void setColorTimesOpacity(GLProgramBinding& binding, CanvasProgram& program, Color color, float opacity)
{
    // The shader gets a premultiplied colour to suit the frame's blending. Pure red with alpha 0.5
    // at opacity 0.5 gives a = 0.25 and the uniform (0.25, 0, 0, 0.25).
    float a = color.alphaF() * opacity;
    binding.setUniform(program.color, GLVec4{{color.redF() * a, color.greenF() * a, color.blueF() * a, a}});
}

void drawAliasedRect(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    auto* rect = static_cast<const CanvasPainter::AliasedRectPayload*>(payload);
    CanvasProgram& program = programsOf(gl).colorShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    setColorTimesOpacity(binding, program, rect->color, state.opacity);
    setVertexLayout(binding, CanvasPrograms::Slot_colorShader, rect->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// The no-overlap bracket: draws inside pass where the stencil equals the
// clip depth and raise it, so a pixel is drawn once; the end lowers it again.
void noOverlapBegin(GLStateCache* gl, const ItemPaintData&, void*)
{
    // With a clip depth of 2, the first draw on a pixel finds 2, passes and leaves 3; a second
    // draw there finds 3 and is rejected.
    gl->setStencilFunc(GL_EQUAL, gl->clipStencilDepth(), 0xFF);
    // Only a fragment that also passes the depth test raises the count, so a hidden fragment does
    // not mark its pixel as drawn.
    gl->setStencilOp(GL_KEEP, GL_KEEP, GL_INCR_WRAP);
}

void noOverlapEndFirst(GLStateCache* gl, const ItemPaintData&, void*)
{
    // Selects just the pixels the bracket raised, 3 in the example above, and lowers them to 2.
    // Colour writes go off because the quad that follows only repairs the stencil.
    gl->setStencilFunc(GL_EQUAL, gl->clipStencilDepth() + 1, 0xFF);
    gl->setStencilOp(GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    gl->setColorMask(false, false, false, false);
}

void noOverlapEndQuad(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    // The quad has to cover all that was drawn in the bracket: a pixel left raised would fail the
    // clip's test afterwards. No colour uniform is set, since colour writes are off.
    auto* quad = static_cast<const CanvasPainter::NoOverlapPayload*>(payload);
    CanvasProgram& program = programsOf(gl).colorShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    setVertexLayout(binding, CanvasPrograms::Slot_colorShader, quad->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void noOverlapEndLast(GLStateCache* gl, const ItemPaintData&, void*)
{
    gl->setStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    gl->setColorMask(true, true, true, true);
    // Replaces the bracket's own stencil test with the clip's, so later draws are clipped as
    // before it.
    gl->applyClipStencil();
}

// A sprite: the atlas texture on unit 0 through textureShader.
void drawSprite(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    auto* sprite = static_cast<const CanvasPainter::SpritePayload*>(payload);
    const uint32_t atlas = BuiltinImages::atlasTexture();
    // Texture name 0 means there is no atlas; returning before the program is bound leaves the GL
    // state untouched.
    if (!atlas) {
        static bool logged = false;
        if (!std::exchange(logged, true))
            KDebug() << "Canvas: the sprite atlas was not set up; sprites draw nothing\n";
        return;
    }
    CanvasProgram& program = programsOf(gl).textureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    // The operation's opacity and the sprite's own multiply: 0.5 and 0.5 draw at 0.25.
    binding.setUniform(program.kivo_Opacity, state.opacity * sprite->opacity);
    // The sampler's value is a texture unit, not a texture name, and must agree with the unit the
    // atlas is bound to on the next line.
    binding.setUniform(program.tex, int32_t(0));
    binding.bindTexture(0, atlas);
    setVertexLayout(binding, CanvasPrograms::Slot_textureShader, sprite->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

// Fills every entry, so no placeholder stays in use after it. Fringed rectangles and meshes share
// one routine because both record a ColoredMeshPayload and differ only in their vertices and
// indices.
void installCanvasGLDrawCallbacks()
{
    CanvasDrawCallbacks callbacks;
    callbacks.antialiasedRect = drawColoredMesh;
    callbacks.aliasedRect = drawAliasedRect;
    callbacks.noOverlapBegin = noOverlapBegin;
    callbacks.noOverlapEndFirst = noOverlapEndFirst;
    callbacks.noOverlapEndQuad = noOverlapEndQuad;
    callbacks.noOverlapEndLast = noOverlapEndLast;
    callbacks.vertexColorMesh = drawColoredMesh;
    callbacks.sprite = drawSprite;
    callbacks.textGlyphs = drawTextGlyphs;
    CanvasDrawCallbacks::install(callbacks);
}
