#include "app/tools.h"
#include "core/gl/platform/gl_context.h"

#include <GL/gl.h>

namespace Kivo {

int toolOpenGLVersion(const ToolCall& call)
{
    // A context without a window: the driver's strings need nothing else.
    GLContext context;
    if (!GLContext::create(context, false, 0)) {
        // The context's own line on standard error says why.
        return 1;
    }
    const struct {
        const char* label;
        GLenum name;
    } strings[] = {{"Vendor", GL_VENDOR}, {"Renderer", GL_RENDERER}, {"Version", GL_VERSION},
        {"Shading Language Version", GL_SHADING_LANGUAGE_VERSION}, {"Extensions", GL_EXTENSIONS}};
    for (const auto& s : strings) {
        const auto* text = reinterpret_cast<const char*>(glGetString(s.name));
        std::fprintf(call.out, "%s: %s\n", s.label, text ? text : "");
    }
    std::fflush(call.out);
    GLContext::doneCurrent();
    return 0;
}

} // namespace Kivo
