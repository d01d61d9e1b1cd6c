#include "runtime/paint/gl_api.h"

#include "core/gl/platform/gl_context.h"
#include "core/log/kdebug.h"
#include "runtime/paint/texture_gl.h"

#include <mutex>

namespace {

GLApi& driverTable()
{
    static GLApi table;
    return table;
}

} // namespace

const GLApi* GLApi::s_current = &driverTable();

const GLApi& GLApi::driver()
{
    return driverTable();
}

bool GLApi::load()
{
    // The driver's entry points are the same for every context: the table is
    // written once, since threads already drawing (the map thread) read it
    // while later canvases set up.
    static std::mutex lock;
    static bool loaded = false;
    std::lock_guard<std::mutex> guard(lock);
    if (loaded)
        return true;
    GLApi table;
#define KIVO_GL(ret, name, params, args)                                                                               \
    table.name = reinterpret_cast<ret(APIENTRY*) params>(GLContext::getProcAddress(#name));                            \
    if (!table.name) {                                                                                                 \
        KDebug::errorFormat("GL: the driver has no %s", #name);                                                        \
        return false;                                                                                                  \
    }
#include "runtime/paint/gl_api.def"
#undef KIVO_GL
    driverTable() = table;
    loaded = true;
    // Textures reach GL through the paint layer once a table is in place.
    TextureGpu::install(&TextureGL::instance());
    return true;
}

void GLApi::install(const GLApi* table)
{
    s_current = table ? table : &driverTable();
    if (table)
        TextureGpu::install(&TextureGL::instance());
}

GLuint kglNewLinearClampedTexture(const GLApi& gl)
{
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}
