// The GL side of painting and grabbing a root: the current viewport, and a
// framebuffer of its own that a grab paints into and reads back.

#include "core/geometry/rect.h"
#include "core/image/kimage.h"
#include "core/log/kdebug.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/gl_api.h"

#include <algorithm>
#include <vector>

// GL reports a viewport as origin plus size, while the rectangle holds edges: 10, 20, 300, 200
// becomes 10, 20, 310, 220.
KRecti CanvasGL::currentViewport()
{
    GLint v[4] = {0, 0, 0, 0};
    kgl().glGetIntegerv(GL_VIEWPORT, v);
    return KRecti{v[0], v[1], v[0] + v[2], v[1] + v[3]};
}

int CanvasGL::grabSideLimit() const
{
    // The fixed ceiling stands alone until a context with a known texture limit exists; after that
    // the smaller of the two applies.
    int limit = 16384;
    if (m_state && m_state->context && m_state->context->maxTextureSize() > 0)
        limit = std::min(limit, m_state->context->maxTextureSize());
    return limit;
}

// Paints through the callback into a temporary texture with a depth-stencil buffer and returns the
// pixels as an image, or a default KImage when the framebuffer is incomplete. The context must be
// current, and w and h must be positive and within what the driver can allocate.
KImage CanvasGL::grabPixels(int w, int h, int32_t rootId, const std::function<void()>& paint)
{
    const GLApi& gl = kgl();
    GLint savedFramebuffer = 0, savedRenderbuffer = 0, savedViewport[4] = {0, 0, 0, 0};
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
    gl.glGetIntegerv(GL_RENDERBUFFER_BINDING, &savedRenderbuffer);
    gl.glGetIntegerv(GL_VIEWPORT, savedViewport);

    const GLuint texture = kglNewLinearClampedTexture(gl);
    GLuint depthStencil = 0, framebuffer = 0;
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glGenRenderbuffers(1, &depthStencil);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    // The frame's state cache forgets the texture unit it bound here.
    if (m_state) {
        m_state->state.activeTextureUnit = -1;
        for (int32_t& t : m_state->state.boundTexture2D)
            t = -1;
    }

    KImage image;
    GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        KDebug() << "Canvas: grabRoot of root " << rootId << ": framebuffer incomplete (0x" << std::hex << status
                 << std::dec << ")\n";
    } else {
        gl.glViewport(0, 0, w, h);
        paint();
        // Waits until the callback's drawing has finished before the rows are read.
        gl.glFinish();
        std::vector<uint32_t> rows(size_t(w) * size_t(h));
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        image = KImage(w, h, KImage::Format_ARGB32_Premultiplied);
        // GL returns the bottom row first and the image wants the top row first, so rows are
        // copied in reverse: with h = 3, image row 0 comes from read row 2.
        if (uint32_t* bits = image.bits())
            for (int y = 0; y < h; ++y)
                std::copy_n(&rows[size_t(h - 1 - y) * size_t(w)], w, bits + size_t(y) * size_t(w));
    }

    // Reached on success and failure alike. The caller's bindings come back before the temporary
    // objects are deleted, because deleting a bound framebuffer or renderbuffer would reset that
    // binding to 0.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(savedFramebuffer));
    gl.glBindRenderbuffer(GL_RENDERBUFFER, GLuint(savedRenderbuffer));
    gl.glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    gl.glDeleteFramebuffers(1, &framebuffer);
    gl.glDeleteRenderbuffers(1, &depthStencil);
    gl.glDeleteTextures(1, &texture);
    return image;
}
