/*
 * Gathers the vertex arrays of a draw and issues it through the state cache. Callers construct a
 * binding, set uniforms and array pointers, then draw; uniforms rely on the constructor having
 * made the program current. Each pointer adds a bit to the attributes mask, and the draw hands
 * that mask to the cache, which switches off arrays left over from earlier draws.
 */
#include "runtime/paint/gl_program_binding.h"

#include "core/color/color.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_state_cache.h"

void GLVertexAttribs::enable(int32_t index)
{
    // The mask has 32 bits, so an index outside 0 to 31 has no bit and the shift would be
    // undefined.
    if (index < 0 || index > 31)
        return;
    attributes |= 1u << index;
    state->enableAttribute(index);
}

void GLVertexAttribs::pointer(int32_t index, int32_t size, int32_t type, bool normalized, int32_t stride,
    const GLBufferRef& ref, int64_t offsetInVertex)
{
    // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at the time of the call,
    // so the bind has to come first.
    state->bindArrayBuffer(ref.buffer == -1 ? state->frameVertexBuffer : ref.buffer);
    enable(index);
    kgl().glVertexAttribPointer(GLuint(index), size, GLenum(type), normalized, stride,
        reinterpret_cast<const void*>(static_cast<intptr_t>(ref.byteOffset + offsetInVertex)));
}

GLProgramBinding::GLProgramBinding(const GLShaderProgram* program, GLStateCache* state)
    : GLVertexAttribs(state), program(program), savedBlendSrc(state->blendSrc), savedBlendDst(state->blendDst)
{
    state->useProgram(program ? program->program : 0);
}

GLProgramBinding::~GLProgramBinding()
{
    // Only the blend pair goes back; program, textures and blend colour stay as the draws left
    // them.
    state->setBlendFunc(savedBlendSrc, savedBlendDst);
}

void GLProgramBinding::setBlendFunc(int32_t src, int32_t dst)
{
    state->setBlendFunc(src, dst);
}

void GLProgramBinding::setBlendColor(Color color)
{
    kgl().glBlendColor(color.redF(), color.greenF(), color.blueF(), color.alphaF());
}

void GLProgramBinding::bindTexture(int32_t unit, uint32_t name)
{
    state->bindTexture(unit, GL_TEXTURE_2D, name);
}

void GLProgramBinding::bindTexture(int32_t unit, int32_t target, uint32_t name)
{
    state->bindTexture(unit, target, name);
}

namespace {

// A program that failed to build would draw with no program current:
// fixed-function output of whatever the arrays hold. Such draws are skipped.
bool drawable(const GLShaderProgram* program)
{
    return program && program->program != 0;
}

} // namespace

void GLProgramBinding::drawArrays(int32_t mode, int32_t first, int32_t count)
{
    if (!drawable(program))
        return;
    // Passing the cache's own buffer names leaves both bindings alone; only the set of enabled
    // arrays can change.
    state->setVertexState(attributes, state->arrayBuffer, state->elementBuffer);
    kgl().glDrawArrays(GLenum(mode), first, count);
}

void GLProgramBinding::drawElements(int32_t mode, const GLIndexRange& range)
{
    if (!drawable(program))
        return;
    // The element buffer must be bound before the draw, as GL reads byteOffset as an offset into
    // it.
    state->bindElementBuffer(range.buffer == -1 ? state->frameIndexBuffer : range.buffer);
    state->setVertexState(attributes, state->arrayBuffer, state->elementBuffer);
    kgl().glDrawElements(GLenum(mode), range.count, GLenum(range.type),
        reinterpret_cast<const void*>(static_cast<intptr_t>(range.byteOffset)));
}

void GLProgramBinding::setUniform(GLUniform<GLMat4>& uniform, const Matrix4& value)
{
    if (hasProgram())
        setMatrix(uniform, value);
}

void GLProgramBinding::setUniformPair(GLUniform<GLMat4>& matrix, GLUniform<GLMat4>& viewport, const Matrix4& value)
{
    if (hasProgram())
        setMatrixPair(matrix, viewport, value);
}

void GLProgramBinding::setPremultipliedColor(GLUniform<GLVec4>& uniform, Color color)
{
    // The leading :: reaches the free function, which this member hides.
    if (hasProgram())
        ::setPremultipliedColor(uniform, color);
}
