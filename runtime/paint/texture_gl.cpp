/*
 * Makes, fills, fences and deletes GL textures through the table kgl() returns at each call. An
 * upload starts with makeTexture, which leaves the new texture bound and the unpack alignment set.
 * uploadLevel then writes to whatever texture is bound, and endUpload puts the alignment back to
 * 4. No names or fences are kept here, so the caller owns both.
 */
#include "runtime/paint/texture_gl.h"

#include "runtime/paint/gl_api.h"

namespace {

constexpr GLenum kLinearMipmapNearest = 0x2701;
constexpr GLenum kNearestMipmapNearest = 0x2700;

} // namespace

TextureGL& TextureGL::instance()
{
    static TextureGL gl;
    return gl;
}

uint32_t TextureGL::makeTexture(bool mipmaps, bool is4444, bool linear)
{
    const GLApi& gl = kgl();
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    if (!name)
        return 0;
    gl.glBindTexture(GL_TEXTURE_2D, name);
    const GLenum minFilter =
        mipmaps ? (linear ? kLinearMipmapNearest : kNearestMipmapNearest) : (linear ? GL_LINEAR : GL_NEAREST);
    // GL's default minifying filter expects mipmaps, so a texture with only level 0 would be
    // incomplete without this.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are tight: 2 or 4 bytes a pixel.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, is4444 ? 2 : 4);
    return name;
}

void TextureGL::uploadLevel(int level, int width, int height, bool is4444, const void* pixels)
{
    const GLenum type = is4444 ? GL_UNSIGNED_SHORT_4_4_4_4 : GL_UNSIGNED_BYTE;
    kgl().glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, width, height, 0, GL_RGBA, type, pixels);
}

void TextureGL::endUpload()
{
    kgl().glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void TextureGL::deleteTextures(const uint32_t* names, int count)
{
    const GLApi& gl = kgl();
    if (count > 0 && gl.glDeleteTextures)
        gl.glDeleteTextures(GLsizei(count), names);
}

void* TextureGL::fenceUploads()
{
    const GLApi& gl = kgl();
    void* fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without the flush the fence could stay queued in this context, and another context waiting
    // on it might never wake.
    gl.glFlush();
    return fence;
}

void TextureGL::waitFence(void* fence)
{
    const GLApi& gl = kgl();
    // A driver without sync objects leaves the fence to the context's end.
    if (fence && gl.glWaitSync) {
        // This makes the GPU wait, not the calling thread. The fence is used up here, so the
        // caller must drop its pointer.
        gl.glWaitSync(static_cast<GLsync>(fence), 0, GL_TIMEOUT_IGNORED);
        gl.glDeleteSync(static_cast<GLsync>(fence));
    }
}

void TextureGL::deleteFence(void* fence)
{
    const GLApi& gl = kgl();
    if (fence && gl.glDeleteSync)
        gl.glDeleteSync(static_cast<GLsync>(fence));
}
