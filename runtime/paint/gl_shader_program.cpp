/*
 * Compiles and links GL programs and sends uniform values, skipping those equal to the last one
 * sent. A build compiles both stages, runs the hook and then links; a failure at any step leaves
 * the program name at 0. A uniform's lookup by name belongs after the link, since it also zeroes
 * the record to match GL's fresh values. Setting a uniform acts on whichever program is current,
 * so its own program must be in use by then.
 */
#include "runtime/paint/gl_shader_program.h"

#include "core/color/color.h"
#include "core/geometry/matrix4.h"
#include "runtime/paint/gl_api.h"

#include <string>

namespace {

// Strips trailing newlines from a fetched log.
std::string trimmedLog(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == 0))
        text.pop_back();
    return text;
}

std::string shaderLog(GLuint shader)
{
    const GLApi& gl = kgl();
    GLint length = 0;
    gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    gl.glGetShaderInfoLog(shader, length, &written, text.data());
    // GL counts the terminating null in length but not in written, so an 11-byte log is cut to 10
    // characters. A count outside the buffer gives an empty log.
    text.resize(written >= 0 && written <= length ? static_cast<size_t>(written) : 0);
    return trimmedLog(std::move(text));
}

// Compiles one stage behind the prelude; 0 when the shader object could not
// be created. The log is reported after every compile.
GLuint compileStage(GLenum type, const char* text, GLShaderProgram::ErrorType stage,
    const GLShaderProgram::OnError& onError, bool* compiled)
{
    const GLApi& gl = kgl();
    *compiled = false;
    GLuint shader = gl.glCreateShader(type);
    if (!shader)
        return 0;
    // The prelude goes first because #version must precede other code. The null length array
    // passed below makes GL read each string up to its terminating null.
    const GLchar* strings[2] = {GLShaderProgram::Prelude, text ? text : ""};
    gl.glShaderSource(shader, 2, strings, nullptr);
    gl.glCompileShader(shader);
    std::string log = shaderLog(shader);
    if (!log.empty() && onError)
        onError(stage, log.c_str());
    GLint status = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    *compiled = status != 0;
    return shader;
}

} // namespace

bool GLShaderProgram::init(const char* /*name*/, const char* vertexText, const char* fragmentText, InitCallback init,
    ErrorCallback error, void* userData)
{
    // This wrapper is non-empty even without an init callback, so the null test sits inside it.
    // onError instead stays empty without an error callback, and the working form checks for that
    // before reporting.
    BeforeLink beforeLink = [this, init, userData] {
        if (init)
            init(this, userData);
    };
    OnError onError;
    if (error)
        onError = [this, error, userData](ErrorType type, const char* text) { error(this, type, text, userData); };
    return this->init(vertexText, fragmentText, beforeLink, onError);
}

bool GLShaderProgram::init(
    const char* vertexText, const char* fragmentText, const BeforeLink& beforeLink, const OnError& onError)
{
    const GLApi& gl = kgl();
    // An object can be built again: its earlier program goes first, so a failed rebuild leaves
    // none.
    release();
    program = gl.glCreateProgram();
    bool vertexOk = false, fragmentOk = false;
    // Both stages compile even when the first fails, so one build reports the errors of both.
    GLuint vertex = compileStage(GL_VERTEX_SHADER, vertexText, VertexShader, onError, &vertexOk);
    GLuint fragment = compileStage(GL_FRAGMENT_SHADER, fragmentText, FragmentShader, onError, &fragmentOk);
    bool linked = false;
    if (program && vertexOk && fragmentOk) {
        gl.glAttachShader(program, vertex);
        gl.glAttachShader(program, fragment);
        // Attribute locations bound by the hook take effect at the next link, so it must run
        // before glLinkProgram.
        if (beforeLink)
            beforeLink();
        gl.glLinkProgram(program);
        GLint status = 0;
        gl.glGetProgramiv(program, GL_LINK_STATUS, &status);
        linked = status != 0;
        if (!linked) {
            GLint length = 0;
            gl.glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            if (length > 0) {
                std::string text(static_cast<size_t>(length), '\0');
                GLsizei written = 0;
                gl.glGetProgramInfoLog(program, length, &written, text.data());
                text.resize(written >= 0 && written <= length ? static_cast<size_t>(written) : 0);
                text = trimmedLog(std::move(text));
                if (onError)
                    onError(Link, text.c_str());
            }
        }
    }
    // The shader objects stay attached to a linked program until it goes.
    if (vertex)
        gl.glDeleteShader(vertex);
    if (fragment)
        gl.glDeleteShader(fragment);
    // This also covers a stage that failed to compile, where no link was tried.
    if (!linked && program) {
        gl.glDeleteProgram(program);
        program = 0;
    }
    return linked;
}

void GLShaderProgram::release()
{
    // Zeroing the name makes a second release, such as the destructor's, do nothing.
    if (program) {
        kgl().glDeleteProgram(program);
        program = 0;
    }
}

namespace {

// Component-wise IEEE comparison: 0 equals -0, a NaN equals nothing.
template <size_t N>
bool sameValue(const float (&a)[N], const float (&b)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}
bool sameValue(float a, float b)
{
    return a == b;
}
bool sameValue(int32_t a, int32_t b)
{
    return a == b;
}
// Unwraps the vector and matrix types; for their v arrays the array overload above is the more
// specialised match.
template <typename T>
bool sameValue(const T& a, const T& b)
{
    return sameValue(a.v, b.v);
}

void send(GLint location, const float& v)
{
    kgl().glUniform1fv(location, 1, &v);
}
void send(GLint location, const int32_t& v)
{
    kgl().glUniform1i(location, v);
}
void send(GLint location, const GLVec2& v)
{
    kgl().glUniform2fv(location, 1, v.v);
}
void send(GLint location, const GLVec3& v)
{
    kgl().glUniform3fv(location, 1, v.v);
}
void send(GLint location, const GLVec4& v)
{
    kgl().glUniform4fv(location, 1, v.v);
}
void send(GLint location, const GLMat3& v)
{
    kgl().glUniformMatrix3fv(location, 1, GL_FALSE, v.v);
}
void send(GLint location, const GLMat4& v)
{
    kgl().glUniformMatrix4fv(location, 1, GL_FALSE, v.v);
}

} // namespace

template <typename T>
void GLUniform<T>::set(const T& v)
{
    // A zero set right after lookUp matches the zeroed record, so nothing is sent.
    if (sameValue(value, v))
        return;
    value = v;
    send(location, value);
}

template <typename T>
void GLUniform<T>::lookUp(uint32_t program, const char* name)
{
    // GL ignores uniform calls at location -1, so set needs no test for a name the linker dropped.
    location = program ? kgl().glGetUniformLocation(program, name) : -1;
    value = T{};
}

// The template bodies live here, so a new value type needs an instantiation line as well as a send
// overload.
template struct GLUniform<float>;
template struct GLUniform<int32_t>;
template struct GLUniform<GLVec2>;
template struct GLUniform<GLVec3>;
template struct GLUniform<GLVec4>;
template struct GLUniform<GLMat3>;
template struct GLUniform<GLMat4>;

void setColor(GLUniform<GLVec4>& uniform, Color color)
{
    uniform.set(GLVec4{{color.redF(), color.greenF(), color.blueF(), color.alphaF()}});
}

void setPremultipliedColor(GLUniform<GLVec4>& uniform, Color color)
{
    float a = color.alphaF();
    // Half-transparent red (1, 0, 0, 0.5) becomes (0.5, 0, 0, 0.5), the form that the (GL_ONE,
    // GL_ONE_MINUS_SRC_ALPHA) blend expects.
    uniform.set(GLVec4{{color.redF() * a, color.greenF() * a, color.blueF() * a, a}});
}

void setMatrix(GLUniform<GLMat4>& uniform, const Matrix4& matrix)
{
    GLMat4 m;
    const float* data = matrix.data();
    for (int i = 0; i < 16; ++i)
        m.v[i] = data[i];
    uniform.set(m);
}

void setMatrixPair(GLUniform<GLMat4>& matrix, GLUniform<GLMat4>& viewport, const Matrix4& value)
{
    setMatrix(matrix, value);
    GLMat4 identity;
    // GLMat4 starts as zeros, so writing the diagonal is enough. Once sent, the recorded identity
    // spares the repeated calls.
    identity.v[0] = identity.v[5] = identity.v[10] = identity.v[15] = 1;
    viewport.set(identity);
}
