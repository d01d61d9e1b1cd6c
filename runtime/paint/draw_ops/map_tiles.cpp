/*
 * Renders map tiles with direct GL calls instead of recorded paint steps. A render sizes its
 * target, clears it, makes sure the program exists, then draws tiles between beginTiles and
 * endTiles. clear leaves its framebuffer and viewport bound, and the tile quads land there. Apart
 * from the program and its failure flag, what links the calls is the state of the current GL
 * context, so they must run on the same one.
 */
#include "runtime/paint/draw_ops/map_tiles.h"

#include "runtime/paint/gl_api.h"

namespace {

// ensureProgram looks up position, texcoord and matrix by these names, so a rename must be made in
// both places.
const char* const kVertexShader = R"(#version 120
attribute vec2 position;
attribute vec2 texcoord;
uniform mat4 matrix;
varying vec2 v_texcoord;
void main() {
    v_texcoord = texcoord;
    gl_Position = matrix * vec4(position, 0.0, 1.0);
}
)";

// The texel is written unchanged, so the blend function in beginTiles expects tiles with
// premultiplied alpha.
const char* const kFragmentShader = R"(#version 120
uniform sampler2D tile;
varying vec2 v_texcoord;
void main() {
    gl_FragColor = texture2D(tile, v_texcoord);
}
)";

uint32_t compile(uint32_t type, const char* source, MapTilesGL::ErrorLog log)
{
    const GLApi& gl = kgl();
    const GLuint shader = gl.glCreateShader(type);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The zeroed buffer is offered to GL less one byte, so the text stays terminated even if
        // GL writes nothing.
        char text[512] = {};
        gl.glGetShaderInfoLog(shader, sizeof text - 1, nullptr, text);
        log(std::string("map shader: ") + text);
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// Leaves framebuffer 0 bound after a reallocation, so the caller has to bind the target again
// before drawing. A failed attempt ends with names and sizes at zero, and the next call tries
// again.
bool MapRenderTarget::resize(int w, int h)
{
    if (w == width && h == height && texture)
        return true;
    free();
    const GLApi& gl = kgl();
    texture = kglNewLinearClampedTexture(gl);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The size is stored before the failure check because free() must be the last to write it.
    width = w;
    height = h;
    if (!complete)
        free();
    return complete;
}

// Zero names are skipped, so a target that was never built, or was already freed, makes no GL
// call.
void MapRenderTarget::free()
{
    if (framebuffer)
        kgl().glDeleteFramebuffers(1, &framebuffer);
    if (texture)
        kgl().glDeleteTextures(1, &texture);
    framebuffer = texture = 0;
    width = height = 0;
}

bool MapTilesGL::clear(uint32_t framebuffer, const std::array<int, 4>& viewport)
{
    // A null glClear pointer stands for entry points that are not loaded yet.
    if (!kgl().glClear && !GLApi::load())
        return false;
    const GLApi& gl = kgl();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // A scissor left enabled would limit glClear to its box; the other tests would affect the
    // tiles drawn afterwards.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glDisable(GL_CULL_FACE);
    gl.glClearColor(0.93f, 0.93f, 0.91f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

// A built program and an earlier failure both return at once, so a broken shader is compiled and
// logged once, not on every render.
bool MapTilesGL::ensureProgram()
{
    if (m_program)
        return true;
    if (m_programFailed)
        return false;
    const GLApi& gl = kgl();
    if (!gl.glCreateProgram && !GLApi::load()) {
        m_programFailed = true;
        return false;
    }
    const uint32_t vs = compile(GL_VERTEX_SHADER, kVertexShader, m_log);
    const uint32_t fs = compile(GL_FRAGMENT_SHADER, kFragmentShader, m_log);
    if (!vs || !fs) {
        m_programFailed = true;
        return false;
    }
    const GLuint program = kgl().glCreateProgram();
    kgl().glAttachShader(program, vs);
    kgl().glAttachShader(program, fs);
    // Attribute locations take effect at link time, so they are bound before glLinkProgram;
    // beginTiles and drawTile rely on 0 and 1.
    kgl().glBindAttribLocation(program, 0, "position");
    kgl().glBindAttribLocation(program, 1, "texcoord");
    kgl().glLinkProgram(program);
    // Shaders attached to a program are only flagged here and go away with the program.
    kgl().glDeleteShader(vs);
    kgl().glDeleteShader(fs);
    GLint linked = 0;
    kgl().glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        m_log("map shader: the tile program does not link");
        kgl().glDeleteProgram(program);
        m_programFailed = true;
        return false;
    }
    m_program = program;
    m_matrixLocation = kgl().glGetUniformLocation(program, "matrix");
    // glUniform1i writes to the program in use. The sampler value stays with the program, so
    // setting unit 0 once is enough.
    kgl().glUseProgram(program);
    kgl().glUniform1i(kgl().glGetUniformLocation(program, "tile"), 0);
    return true;
}

// Needs a successful ensureProgram first, since it uses the stored program and matrix location.
void MapTilesGL::beginTiles(const std::array<float, 16>& matrix)
{
    const GLApi& gl = kgl();
    gl.glUseProgram(m_program);
    gl.glUniformMatrix4fv(m_matrixLocation, 1, GL_FALSE, matrix.data());
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // With no array buffer bound, the pointers drawTile passes are read as client memory, not as
    // buffer offsets.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
}

void MapTilesGL::drawTile(uint32_t texture, const float (&vertices)[16])
{
    const GLApi& gl = kgl();
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // Each vertex is 16 bytes, position first and texture coordinates two floats later. GL reads
    // the array during glDrawArrays, so it need not outlive the call.
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), vertices);
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), vertices + 2);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void MapTilesGL::endTiles()
{
    kgl().glDisableVertexAttribArray(0);
    kgl().glDisableVertexAttribArray(1);
}

void MapTilesGL::releaseProgram()
{
    // After a successful build m_programFailed is still false, so ensureProgram can build the
    // program again.
    if (m_program)
        kgl().glDeleteProgram(m_program);
    m_program = 0;
}

uint32_t MapTilesGL::upload(int width, int height, const void* rgba)
{
    const GLApi& gl = kgl();
    const uint32_t texture = kglNewLinearClampedTexture(gl);
    // RGBA rows are a multiple of 4 bytes (3 pixels take 12), so this alignment reads tightly
    // packed rows without padding.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return texture;
}

void MapTilesGL::deleteTexture(uint32_t& texture)
{
    if (texture && kgl().glDeleteTextures)
        kgl().glDeleteTextures(1, &texture);
    texture = 0;
}

bool MapTilesGL::loaded()
{
    return kgl().glDeleteTextures != nullptr;
}

void MapTilesGL::finish()
{
    kgl().glFinish();
}
