// Painting a root with GL: record, execute, and screenshots of a root.

#include "core/image/kimage.h"
#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_work_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

int32_t Canvas::paintGL(Root* root, GLContext* context, const KRecti& rect, CanvasPaintVisitor* visitor)
{
    if (!root)
        return 0;
    // There is no Metal back end on Linux: the variable selects nothing.
    static bool metalNoted = false;
    if (!metalNoted && getenv("KIVO_METAL")) {
        metalNoted = true;
        KDebug() << "Canvas: KIVO_METAL is ignored: there is no Metal back end on Linux\n";
    }
    KRecti viewport = rect;
    if (!context) {
        GLint v[4] = {0, 0, 0, 0};
        kgl().glGetIntegerv(GL_VIEWPORT, v);
        viewport = KRecti{v[0], v[1], v[0] + v[2], v[1] + v[3]};
    }
    RecordedFrame frame = recorder().recordFrame(root, viewport, true, visitor);
    executeFrame(context, frame);
    if (root->flags() & Root::Continuous)
        root->update();
    // The frame cleared the repaint bit before it painted: a change made
    // while it was recorded or executed (an item writing a default as it
    // paints, a continuous root) set it again, and its notifiers heard it
    // then. It stays set so that the next frame paints that change, or the
    // items' repaint marks would stay set and stop every later change short
    // of the root.
    const bool changedWhilePainting = root->needsPaint();
    // Scripts waiting for the paint resume.
    paint(root);
    if (changedWhilePainting)
        root->m_dirty |= Root::DirtyRepaint;
    return 0;
}

int32_t Canvas::paintCurrentViewport(Root* root, CanvasPaintVisitor* visitor)
{
    return paintGL(root, nullptr, KRecti{0, 0, 0, 0}, visitor);
}

KImage Canvas::grabRoot(Root* root, CanvasPaintVisitor* visitor)
{
    if (!root)
        return KImage();
    double wf = double(root->size().x) * double(root->scale());
    double hf = double(root->size().y) * double(root->scale());
    if (!(wf >= 1) || !(hf >= 1))
        return KImage();
    int limit = 16384;
    if (m_gl && m_gl->context && m_gl->context->maxTextureSize() > 0)
        limit = std::min(limit, m_gl->context->maxTextureSize());
    int w = int(std::min(wf, double(limit)));
    int h = int(std::min(hf, double(limit)));
    if (w < int(wf) || h < int(hf))
        KDebug() << "Canvas: grabRoot of root " << root->id() << " clamped to " << w << " x " << h << " pixels\n";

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
    if (m_gl) {
        m_gl->state.activeTextureUnit = -1;
        for (int32_t& t : m_gl->state.boundTexture2D)
            t = -1;
    }

    KImage image;
    GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        KDebug() << "Canvas: grabRoot of root " << root->id() << ": framebuffer incomplete (0x" << std::hex << status
                 << std::dec << ")\n";
    } else {
        gl.glViewport(0, 0, w, h);
        int savedFlags = root->flags();
        root->setFlags(Root::DeviceDisplay);
        paintCurrentViewport(root, visitor);
        root->setFlags(savedFlags);
        gl.glFinish();
        std::vector<uint32_t> rows(size_t(w) * size_t(h));
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        image = KImage(w, h, KImage::Format_ARGB32_Premultiplied);
        if (uint32_t* bits = image.bits())
            for (int y = 0; y < h; ++y)
                std::copy_n(&rows[size_t(h - 1 - y) * size_t(w)], w, bits + size_t(y) * size_t(w));
    }

    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(savedFramebuffer));
    gl.glBindRenderbuffer(GL_RENDERBUFFER, GLuint(savedRenderbuffer));
    gl.glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    gl.glDeleteFramebuffers(1, &framebuffer);
    gl.glDeleteRenderbuffers(1, &depthStencil);
    gl.glDeleteTextures(1, &texture);
    return image;
}
