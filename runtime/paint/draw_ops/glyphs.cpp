// The GL side of text painting: glyph triangles over one atlas page.

#include "runtime/paint/draw_ops/glyphs.h"

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/item_paint_data.h"

// Draws one page's glyph triangles with the program its kind needs. Colour pages carry their own
// colours, so only the opacity is applied and the payload's colour goes unused; other pages use
// the distance-field program, which takes the text colour and the edge window from the payload.
// The page has to outlive the frame's execution, since its texture is read here.
void drawTextGlyphs(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const TextGlyphDrawPayload*>(data);
    // A page whose upload failed has no texture: nothing to sample.
    if (!payload || !payload->page || payload->page->texture == 0 || payload->vertexCount <= 0)
        return;
    CanvasPrograms& programs = gl->canvas->programs();
    if (payload->page->kind == TextGlyphCache::Page::Colour) {
        CanvasProgram& program = programs.textureShader;
        GLProgramBinding binding(&program.shader, gl);
        binding.setUniform(program.kivo_Matrix, state.transform);
        binding.setUniform(program.kivo_Opacity, state.opacity);
        binding.bindTexture(0, GL_TEXTURE_2D, payload->page->texture);
        setVertexLayout(binding, CanvasPrograms::Slot_textureShader, payload->vertices);
        binding.drawArrays(GL_TRIANGLES, 0, payload->vertexCount);
        return;
    }
    CanvasProgram& program = programs.dfTextureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    // The colour is premultiplied, so all four channels are scaled: {0.5, 0, 0, 0.5} at opacity
    // 0.5 becomes {0.25, 0, 0, 0.25}. No separate opacity uniform is set on this program.
    const float o = state.opacity;
    binding.setUniform(program.color,
        GLVec4{{payload->color[0] * o, payload->color[1] * o, payload->color[2] * o, payload->color[3] * o}});
    binding.setUniform(program.alphaMin, payload->alphaMin);
    binding.setUniform(program.alphaMax, payload->alphaMax);
    binding.bindTexture(0, GL_TEXTURE_2D, payload->page->texture);
    setVertexLayout(binding, CanvasPrograms::Slot_dfTextureShader, payload->vertices);
    binding.drawArrays(GL_TRIANGLES, 0, payload->vertexCount);
}
