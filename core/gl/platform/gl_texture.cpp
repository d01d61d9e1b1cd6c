/*
 * Turns 32-bit pixels into a GL texture in the thread's current context and leaves the caller's
 * texture binding and unpack alignment as they were. An image is first reduced to its pixels and a
 * kind of alpha, then takes the same path as raw pixels: checks, conversion on the CPU where
 * needed, upload, error check. Each failure is logged and returns a default result, whose name is
 * 0.
 */
#include "core/gl/platform/gl_texture.h"

#include "core/gl/platform/gl_context.h"
#include "core/image/kimage.h"
#include "core/log/kdebug.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace Platform {

GLTextureInfo textureFromPixels(const uint32_t* pixels, int width, int height, GLPixelAlpha alpha)
{
    GLTextureInfo result;
    GLContext* context = GLContext::current();
    if (!context || !context->isValid()) {
        KDebug::error("Image load error: no current OpenGL context");
        return result;
    }
    // The size limit is -1 until the context has read it, so every size is refused before then.
    if (!pixels || width <= 0 || height <= 0 || width > context->maxTextureSize() ||
        height > context->maxTextureSize()) {
        KDebug::errorFormat("Image load error: cannot make a %dx%d texture", width, height);
        return result;
    }

    const size_t count = size_t(width) * size_t(height);
    std::vector<unsigned char> converted;
    const void* data = pixels;
    // Only premultiplied pixels are uploaded straight from the caller's memory; the other kinds
    // are changed in a copy, since the source is const.
    if (alpha != GLPixelAlpha::Premultiplied) {
        converted.resize(count * 4);
        memcpy(converted.data(), pixels, count * 4);
        unsigned char* p = converted.data();
        for (size_t i = 0; i < count; ++i, p += 4) {
            if (alpha == GLPixelAlpha::None) {
                p[3] = 255;
            } else if (p[3] != 255) {
                const unsigned a = p[3];
                // Rounded a * c / 255.
                for (int c = 0; c < 3; ++c) {
                    // Exact rounding without a division: for colour 200 and alpha 128, v is 25728,
                    // v >> 8 is 100, and 25828 >> 8 gives 100 (the quotient is 100.39).
                    unsigned v = p[c] * a + 128;
                    p[c] = static_cast<unsigned char>((v + (v >> 8)) >> 8);
                }
            }
        }
        data = converted.data();
    }

    // Errors left by earlier calls are drained, or the check after the upload would blame this
    // texture for them.
    while (glGetError() != GL_NO_ERROR) { }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);

    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are width * 4 bytes without padding. A leftover alignment of 8 would make GL read a 3
    // pixel row of 12 bytes as 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, alpha == GLPixelAlpha::None ? GL_RGB8 : GL_RGBA8, width, height, 0, GL_RGBA,
        GL_UNSIGNED_BYTE, data);
    // Read before the state is restored, so that it covers just the texture's own calls.
    GLenum error = glGetError();
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    if (error != GL_NO_ERROR) {
        KDebug::errorFormat("Image load error: GL error 0x%x", error);
        glDeleteTextures(1, &name);
        return result;
    }
    result.name = name;
    result.width = width;
    result.height = height;
    result.opaque = alpha == GLPixelAlpha::None;
    return result;
}

GLTextureInfo textureFromImage(const KImage& image)
{
    if (image.isNull()) {
        KDebug::error("Image load error: null image");
        return GLTextureInfo();
    }
    // Formats other than the two tested below keep None, so their fourth byte is ignored.
    GLPixelAlpha alpha = GLPixelAlpha::None;
    if (image.format() == KImage::Format_ARGB32)
        alpha = GLPixelAlpha::Straight;
    else if (image.format() == KImage::Format_ARGB32_Premultiplied)
        alpha = GLPixelAlpha::Premultiplied;
    return textureFromPixels(image.constBits(), image.width(), image.height(), alpha);
}

} // namespace Platform
