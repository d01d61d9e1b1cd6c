#pragma once

#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/gl_shader_program.h"

#include <cstdint>

class GLStateCache;
class Color;

// The vertex arrays a coming draw uses, declared through the state cache.
class GLVertexAttribs {
public:
    explicit GLVertexAttribs(GLStateCache* state) : state(state) { }

    void enable(int32_t index);
    // Binds the reference's buffer (the frame's vertex buffer for -1) and
    // points array index at it.
    void pointer(int32_t index, int32_t size, int32_t type, bool normalized, int32_t stride, const GLBufferRef& ref,
        int64_t offsetInVertex);
    void pointer(int32_t index, int32_t size, int32_t type, const GLBufferRef& ref, int64_t offsetInVertex)
    {
        pointer(index, size, type, false, 0, ref, offsetInVertex);
    }

    GLStateCache* state;
    uint32_t attributes = 0;
};

// A scoped use of one canvas program for one or more draws. A binding on a
// program that failed to build (GL name 0) or on none draws nothing and
// sets no uniform. Its end restores the blend pair current at its start.
class GLProgramBinding : public GLVertexAttribs {
public:
    GLProgramBinding(const GLShaderProgram* program, GLStateCache* state);
    ~GLProgramBinding();
    GLProgramBinding(const GLProgramBinding&) = delete;
    GLProgramBinding& operator=(const GLProgramBinding&) = delete;

    bool hasProgram() const { return program && program->program != 0; }

    void setBlendFunc(int32_t src, int32_t dst);
    void setBlendColor(Color color);
    void bindTexture(int32_t unit, uint32_t name);
    void bindTexture(int32_t unit, int32_t target, uint32_t name);

    void drawArrays(int32_t mode, int32_t first, int32_t count);
    void drawElements(int32_t mode, const GLIndexRange& range);

    template <typename T>
    void setUniform(GLUniform<T>& uniform, const T& value)
    {
        if (hasProgram())
            uniform.set(value);
    }
    void setUniform(GLUniform<GLMat4>& uniform, const Matrix4& value);
    void setUniformPair(GLUniform<GLMat4>& matrix, GLUniform<GLMat4>& viewport, const Matrix4& value);
    void setPremultipliedColor(GLUniform<GLVec4>& uniform, Color color);

    const GLShaderProgram* program;
    int32_t savedBlendSrc;
    int32_t savedBlendDst;
};
