// The glyph atlas's GL side: page textures and the per-frame writes of the
// glyph cache's batch, on texture unit 0 of the canvas's context.

#include "core/gl/platform/gl_context.h"
#include "core/text/platform/text_glyph_cache.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_state_cache.h"
#include "runtime/paint/gl_work_list.h"

namespace {

// Carries out the glyph cache's texture requests through the given state cache, which it only
// refers to and which must outlive it.
class GlyphTextureWriter final : public TextGlyphCache::TextureWriter {
public:
    explicit GlyphTextureWriter(GLStateCache& state) : m_state(state) { }

    uint32_t createTexture(int32_t kind, int32_t width, int32_t height) override
    {
        const GLApi& gl = kgl();
        GLuint name = 0;
        gl.glGenTextures(1, &name);
        // Without a name there is nothing to bind, and 0 tells the glyph cache that no page was
        // made.
        if (!name)
            return 0;
        m_state.bindTexture(0, GL_TEXTURE_2D, name);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Colour pages store four channels; any other kind stores alpha alone. The null data below
        // allocates the page without defining its contents.
        const GLenum format = kind == TextGlyphCache::Page::Colour ? GL_RGBA : GL_ALPHA;
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
        return name;
    }

    void writeTexture(uint32_t texture, int32_t x, int32_t y, int32_t width, int32_t height, Format format,
        const void* pixels) override
    {
        // Replaces just the given rectangle and leaves the rest of the page as it was. The format
        // describes the incoming pixels, and any value other than alpha or RGBA is taken as BGRA.
        m_state.bindTexture(0, GL_TEXTURE_2D, texture);
        const GLenum glFormat = format == AlphaFormat ? GL_ALPHA : format == RgbaFormat ? GL_RGBA : GL_BGRA;
        kgl().glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, glFormat, GL_UNSIGNED_BYTE, pixels);
    }

private:
    GLStateCache& m_state;
};

} // namespace

void CanvasGL::uploadFrameGlyphs(GLContext* context, CanvasGLWorkList* work)
{
    if (!work || !work->glyphUploads)
        return;
    if (context)
        context->makeCurrent();
    // A cache local to this upload is used and reset first, so it does not lean on bindings
    // recorded elsewhere.
    GLStateCache state(&m_recorder, nullptr);
    state.reset();
    // Field rows are padded to 4 bytes, the default unpack alignment.
    kgl().glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GlyphTextureWriter writer(state);
    // The batch is handed over by move, so the work list must not be expected to hold it
    // afterwards.
    m_recorder.glyphCache().uploadGlyphs(writer, std::move(work->glyphUploads));
}
