/*
 * Holds one atomic context pointer: a reader gets the last one stored, without ownership.
 */
#include "runtime/paint/gl_share_group.h"

#include <atomic>

namespace {

std::atomic<GLContext*> g_context{nullptr};

} // namespace

GLContext* GLShareGroup::context()
{
    return g_context.load();
}

void GLShareGroup::set(GLContext* context)
{
    g_context.store(context);
}
