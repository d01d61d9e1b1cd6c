#pragma once

// The drawing target of the canvas benchmarks: a GL compatibility context
// (surfaceless EGL) set up for a canvas, and a framebuffer of one size with
// an RGBA8 colour buffer and a DEPTH24_STENCIL8 buffer, bound and viewed
// whole.

#include "core/gl/platform/gl_context.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/canvas/canvas.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"

struct BenchFramebuffer {
    GLContext context;
    GLuint framebuffer = 0, color = 0, depthStencil = 0;

    // False when the machine offers no such context or framebuffer.
    bool setUp(Canvas& canvas, int width, int height)
    {
        if (!GLContext::create(context, false, 0) || !canvas.gl().setupGL(&context))
            return false;
        const GLApi& gl = GLApi::driver();
        gl.glGenFramebuffers(1, &framebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glGenRenderbuffers(1, &color);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, color);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        gl.glGenRenderbuffers(1, &depthStencil);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
        if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;
        gl.glViewport(0, 0, width, height);
        return true;
    }

    // The bound framebuffer's pixels, RGBA words, top row first (GL reads
    // bottom-up).
    static std::vector<uint32_t> readTopDown(int width, int height)
    {
        std::vector<uint32_t> rows(size_t(width) * size_t(height)), out(rows.size());
        GLApi::driver().glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        for (int y = 0; y < height; ++y)
            std::copy_n(&rows[size_t(height - 1 - y) * size_t(width)], width, &out[size_t(y) * size_t(width)]);
        return out;
    }
};
