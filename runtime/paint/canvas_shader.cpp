#include "runtime/paint/canvas_shader.h"

#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_shader_program.h"

CanvasPainter::ShaderPrivate::ShaderPrivate(const CanvasPainter& painter) : canvas(painter.canvas)
{
    if (!canvas)
        return;
    // The registry's reference: the record lives until it was built, even
    // when its creator drops it during the same painting.
    retain();
    canvas->postPreFrameGL([this] {
        rebuild();
        release();
    });
}

CanvasPainter::ShaderPrivate::~ShaderPrivate() = default;

void CanvasPainter::ShaderPrivate::release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (!canvas) {
        delete this;
        return;
    }
    // The program goes with the context current, after the next frame.
    canvas->postGL([this] { delete this; });
}

void CanvasPainter::ShaderPrivate::rebuild()
{
    std::shared_ptr<GLShaderProgram> built = buildProgram();
    program.swap(built);
}
