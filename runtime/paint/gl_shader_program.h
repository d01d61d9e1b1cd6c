#pragma once

// One GL program built from a vertex and a fragment text, and the cached
// uniform records that spare GL calls for unchanged values.

#include <cstdint>
#include <functional>

class Color;
class Matrix4;

class GLShaderProgram {
public:
    enum ErrorType {
        FragmentShader = 0,
        VertexShader = 1,
        Link = 2,
    };
    using InitCallback = void (*)(GLShaderProgram* program, void* userData);
    using ErrorCallback = void (*)(GLShaderProgram* program, ErrorType type, const char* text, void* userData);
    using BeforeLink = std::function<void()>;
    using OnError = std::function<void(ErrorType type, const char* text)>;

    // Put before every text: the version line and the precision qualifiers
    // of the texts' dialect defined away.
    static constexpr const char* Prelude = "#version 120\n#define lowp\n#define mediump\n#define highp\n";

    GLShaderProgram() = default;
    ~GLShaderProgram() { release(); }
    GLShaderProgram(const GLShaderProgram&) = delete;
    GLShaderProgram& operator=(const GLShaderProgram&) = delete;

    // Builds the program; true when it linked. The name is a label only.
    // Diagnostics (warnings too) go to the error callback with their stage;
    // on failure the object is empty (0).
    bool init(const char* name, const char* vertexText, const char* fragmentText, InitCallback init,
        ErrorCallback error, void* userData);
    bool init(const char* vertexText, const char* fragmentText)
    {
        return init(nullptr, vertexText, fragmentText, nullptr, nullptr, nullptr);
    }
    bool init(const char* vertexText, const char* fragmentText, InitCallback init)
    {
        return this->init(nullptr, vertexText, fragmentText, init, nullptr, nullptr);
    }
    bool init(const char* vertexText, const char* fragmentText, InitCallback init, void* userData)
    {
        return this->init(nullptr, vertexText, fragmentText, init, nullptr, userData);
    }
    bool init(const char* vertexText, const char* fragmentText, InitCallback init, ErrorCallback error, void* userData)
    {
        return this->init(nullptr, vertexText, fragmentText, init, error, userData);
    }
    // The form that does the work: beforeLink runs after both shaders are
    // attached (attribute locations are bound there).
    bool init(const char* vertexText, const char* fragmentText, const BeforeLink& beforeLink, const OnError& onError);

    // Deletes the GL program (when there is one) and empties the object.
    void release();

    uint32_t program = 0;
};

// Uniform value types beyond float and int.
struct GLVec2 {
    float v[2] = {};
};
struct GLVec3 {
    float v[3] = {};
};
struct GLVec4 {
    float v[4] = {};
};
struct GLMat3 {
    float v[9] = {};
};
struct GLMat4 {
    float v[16] = {};
};

// A uniform location and the last value sent to it. Zeros at first, as GL
// gives every uniform of a freshly linked program. A set sends the value
// only when some component differs (IEEE comparison: a NaN is always sent).
template <typename T>
struct GLUniform {
    int32_t location = -1;
    T value{};

    void set(const T& v);
    // Looks the location up in program and zeroes the cache.
    void lookUp(uint32_t program, const char* name);
};

// Colour forms of a vec4 uniform: straight (r, g, b, a) or premultiplied.
void setColor(GLUniform<GLVec4>& uniform, Color color);
void setPremultipliedColor(GLUniform<GLVec4>& uniform, Color color);
// A mat4 uniform from a transform.
void setMatrix(GLUniform<GLMat4>& uniform, const Matrix4& matrix);
// A matrix pair: the matrix, then the viewport matrix that follows it set to
// the identity (no render target draws through a viewport matrix yet).
void setMatrixPair(GLUniform<GLMat4>& matrix, GLUniform<GLMat4>& viewport, const Matrix4& value);

extern template struct GLUniform<float>;
extern template struct GLUniform<int32_t>;
extern template struct GLUniform<GLVec2>;
extern template struct GLUniform<GLVec3>;
extern template struct GLUniform<GLVec4>;
extern template struct GLUniform<GLMat3>;
extern template struct GLUniform<GLMat4>;
