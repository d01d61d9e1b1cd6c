#pragma once

// The one table of GL entry points that the canvas and its shader programs
// call through. The product fills it from the current context's driver; tests
// install a table of their own (one that records and forwards every call).

#include <GL/gl.h>
#include <GL/glext.h>

struct GLApi {
#define KIVO_GL(ret, name, params, args) ret(APIENTRY* name) params = nullptr;
#include "runtime/paint/gl_api.def"
#undef KIVO_GL

    // The table in use; all entries null until load or install.
    static const GLApi& get()
    {
        return *s_current;
    }
    // The table the driver gave (filled by load).
    static const GLApi& driver();
    // Fills the driver table through GLContext::getProcAddress (a table a
    // test installed stays in use). False, with one log line naming the
    // first missing entry point, when the driver lacks one; the driver table
    // is then left as it was.
    static bool load();
    // Installs another table (a recording one in tests); null reinstalls the
    // driver's table.
    static void install(const GLApi* table);

private:
    static const GLApi* s_current;
};

// Short form used by the canvas's GL code.
inline const GLApi& kgl()
{
    return GLApi::get();
}

// A new texture name, bound to GL_TEXTURE_2D of the active unit, sampled
// linearly and clamped to its edges (what render targets and uploaded
// pictures use); the caller gives it its pixels.
GLuint kglNewLinearClampedTexture(const GLApi& gl);
