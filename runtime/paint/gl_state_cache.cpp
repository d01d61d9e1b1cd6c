/*
 * Filters GL calls through a record of the last values sent, so that repeating a setting costs
 * nothing. The record holds only while changes go through it: reset() brings it and GL to a known
 * state, and later setters compare, store and then call GL. Stencil operations, colour and depth
 * masks and draws pass straight through. The clip helpers turn the frame's stencil depth into a
 * stencil test and also work without a frame.
 */
#include "runtime/paint/gl_state_cache.h"

#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/gl_api.h"

// Makes no GL call: the blend and depth values recorded here are sent by reset().
GLStateCache::GLStateCache(FrameRecorder* canvas, CanvasPaintScript* frame)
    : blendSrc(GL_ONE), blendDst(GL_ONE_MINUS_SRC_ALPHA), depthFunc(GL_GEQUAL), canvas(canvas), frame(frame)
{
}

void GLStateCache::reset()
{
    const GLApi& gl = kgl();
    // -1 stands for unknown, so the next program or 2D texture set reaches GL, even for name 0.
    program = -1;
    activeTextureUnit = -1;
    for (int32_t& t : boundTexture2D)
        t = -1;
    // These calls are made without a comparison, since other GL code may have left different state
    // behind.
    gl.glEnable(GL_STENCIL_TEST);
    enabledCaps |= StencilTestBit;
    gl.glDisable(GL_SCISSOR_TEST);
    enabledCaps &= uint8_t(~ScissorTestBit);
    stencilFunc = GL_ALWAYS;
    stencilRef = 0;
    stencilMask = 0xFF;
    gl.glStencilFunc(GL_ALWAYS, 0, 0xFF);
    blendSrc = GL_ONE;
    blendDst = GL_ONE_MINUS_SRC_ALPHA;
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    depthFunc = GL_GEQUAL;
    gl.glDepthFunc(GL_GEQUAL);
    framebufferSRGB = false;
    gl.glDisable(GL_FRAMEBUFFER_SRGB);
}

void GLStateCache::useProgram(uint32_t name)
{
    if (program == int32_t(name))
        return;
    program = int32_t(name);
    kgl().glUseProgram(name);
}

void GLStateCache::setBlendFunc(int32_t src, int32_t dst)
{
    if (blendSrc == src && blendDst == dst)
        return;
    blendSrc = src;
    blendDst = dst;
    kgl().glBlendFunc(GLenum(src), GLenum(dst));
}

void GLStateCache::bindTexture(int32_t unit, int32_t target, uint32_t name)
{
    // The unit is switched even when the bind below is then skipped.
    if (unit != activeTextureUnit) {
        activeTextureUnit = unit;
        kgl().glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    }
    // Only the 2D bindings of units 0 to 3 are recorded. Binding another target marks the unit
    // unknown, so its next 2D bind is sent; from unit 4 up, every bind is sent.
    if (unit >= 0 && unit <= 3) {
        if (target == GL_TEXTURE_2D) {
            if (boundTexture2D[unit] == int32_t(name))
                return;
            boundTexture2D[unit] = int32_t(name);
        } else {
            boundTexture2D[unit] = -1;
        }
    }
    kgl().glBindTexture(GLenum(target), name);
}

namespace {

uint8_t capBit(int32_t cap)
{
    if (cap == GL_STENCIL_TEST)
        return GLStateCache::StencilTestBit;
    if (cap == GL_SCISSOR_TEST)
        return GLStateCache::ScissorTestBit;
    // Other capabilities have no bit, so enable and disable send them to GL each time.
    return 0;
}

} // namespace

void GLStateCache::enable(int32_t cap)
{
    uint8_t bit = capBit(cap);
    if (bit) {
        if (enabledCaps & bit)
            return;
        enabledCaps |= bit;
    }
    kgl().glEnable(GLenum(cap));
}

void GLStateCache::disable(int32_t cap)
{
    uint8_t bit = capBit(cap);
    if (bit) {
        if (!(enabledCaps & bit))
            return;
        enabledCaps &= uint8_t(~bit);
    }
    kgl().glDisable(GLenum(cap));
}

void GLStateCache::setStencilFunc(int32_t func, int32_t ref, int32_t mask)
{
    if (stencilFunc == func && stencilRef == ref && stencilMask == mask)
        return;
    stencilFunc = func;
    stencilRef = ref;
    stencilMask = mask;
    kgl().glStencilFunc(GLenum(func), ref, GLuint(mask));
}

void GLStateCache::setDepthFunc(int32_t func)
{
    if (depthFunc == func)
        return;
    depthFunc = func;
    kgl().glDepthFunc(GLenum(func));
}

void GLStateCache::setFramebufferSRGB(bool on)
{
    if (framebufferSRGB == on)
        return;
    framebufferSRGB = on;
    if (on)
        kgl().glEnable(GL_FRAMEBUFFER_SRGB);
    else
        kgl().glDisable(GL_FRAMEBUFFER_SRGB);
}

void GLStateCache::bindArrayBuffer(int32_t name)
{
    if (arrayBuffer == name)
        return;
    arrayBuffer = name;
    kgl().glBindBuffer(GL_ARRAY_BUFFER, GLuint(name));
}

void GLStateCache::bindElementBuffer(int32_t name)
{
    if (elementBuffer == name)
        return;
    elementBuffer = name;
    kgl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(name));
}

void GLStateCache::setVertexState(uint32_t attributes, int32_t arrayBufferName, int32_t elementBufferName)
{
    const GLApi& gl = kgl();
    // Only the difference is sent: going from mask 0b0111 to 0b0101 disables array 1 and leaves
    // the others alone. The old mask is kept aside because the record is replaced first.
    uint32_t old = enabledAttributes;
    enabledAttributes = attributes;
    for (uint32_t i = 0; i < 32; ++i)
        if ((old & (1u << i)) && !(attributes & (1u << i)))
            gl.glDisableVertexAttribArray(i);
    for (uint32_t i = 0; i < 32; ++i)
        if ((attributes & (1u << i)) && !(old & (1u << i)))
            gl.glEnableVertexAttribArray(i);
    bindArrayBuffer(arrayBufferName);
    bindElementBuffer(elementBufferName);
}

void GLStateCache::enableAttribute(int32_t index)
{
    if (index < 0 || index > 31)
        return;
    uint32_t bit = 1u << index;
    if (enabledAttributes & bit)
        return;
    // Recording the bit lets a later setVertexState whose mask includes it skip the enable.
    enabledAttributes |= bit;
    kgl().glEnableVertexAttribArray(GLuint(index));
}

void GLStateCache::setStencilOp(int32_t fail, int32_t zfail, int32_t zpass)
{
    kgl().glStencilOp(GLenum(fail), GLenum(zfail), GLenum(zpass));
}

void GLStateCache::setStencilOpSeparate(int32_t face, int32_t fail, int32_t zfail, int32_t zpass)
{
    kgl().glStencilOpSeparate(GLenum(face), GLenum(fail), GLenum(zfail), GLenum(zpass));
}

void GLStateCache::setColorMask(bool r, bool g, bool b, bool a)
{
    kgl().glColorMask(r, g, b, a);
}

void GLStateCache::setDepthMask(bool on)
{
    kgl().glDepthMask(on);
}

void GLStateCache::drawArrays(int32_t mode, int32_t first, int32_t count)
{
    // Draws with the program, arrays and buffers as they stand; setting them is up to the caller.
    kgl().glDrawArrays(GLenum(mode), first, count);
}

GLBufferRef GLStateCache::unitQuad() const
{
    return frame ? frame->unitQuad() : GLBufferRef{};
}

int32_t GLStateCache::clipStencilDepth() const
{
    return frame ? frame->stencilDepth : 0;
}

void GLStateCache::applyClipStencil()
{
    int32_t depth = clipStencilDepth();
    // A non-zero depth implies a frame, since clipStencilDepth() gives 0 without one, so frame can
    // be read here. At depth 2, only pixels whose stencil value equals 2 under the mask pass.
    if (depth != 0)
        setStencilFunc(GL_EQUAL, depth, frame->stencilMask);
    else
        setStencilFunc(GL_ALWAYS, 0, 0xFF);
}
