/*
 * Fills a table of GL entry points from the driver and keeps a pointer to the table in use, which
 * install can switch to another one and back.
 */
#include "runtime/canvas/gl_api.h"

#include "core/gl/platform/gl_context.h"
#include "core/log/kdebug.h"

namespace {

GLApi& driverTable()
{
    // Made on first call, so the initializer of s_current can take its address during static
    // initialization.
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
    // Filled locally and copied only when complete: a missing entry point leaves the driver table
    // as it was.
    GLApi table;
#define KIVO_GL(ret, name, params, args)                                                                               \
    table.name = reinterpret_cast<ret(APIENTRY*) params>(GLContext::getProcAddress(#name));                            \
    if (!table.name) {                                                                                                 \
        KDebug::errorFormat("GL: the driver has no %s", #name);                                                        \
        return false;                                                                                                  \
    }
#include "runtime/canvas/gl_api.def"
#undef KIVO_GL
    driverTable() = table;
    return true;
}

void GLApi::install(const GLApi* table)
{
    // The pointer is stored, not a copy, so an installed table must outlive its use.
    s_current = table ? table : &driverTable();
}
