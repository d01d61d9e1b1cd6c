// Textures drawn through a triangle strip of textured vertices: the layer
// and texture forms of CanvasPainter's strip routines and their GL step.

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"

#include <algorithm>
#include <limits>

namespace {

// The common end of both strip callbacks, which differ only in where the texture name comes from.
void drawStrip(GLStateCache* gl, const ItemPaintData& state, uint32_t texture, float opacity,
    const GLBufferRef& vertices, int64_t count)
{
    CanvasProgram& program = gl->canvas->programs().textureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.bindTexture(0, texture);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, opacity * state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    setVertexLayout(binding, CanvasPrograms::Slot_textureShader, vertices);
    // The narrowing loses nothing, because fitsStrip turned away larger counts when the strip was
    // recorded.
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, int32_t(count));
}

void drawLayerStrip(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const CanvasPainter::LayerStripPayload*>(data);
    // The layer's texture is asked for at draw time, not when the strip is recorded, so the layer
    // must live until the frame is drawn. A null layer draws with texture name 0.
    const uint32_t texture = payload->layer ? payload->layer->texture() : 0;
    drawStrip(gl, state, texture, payload->opacity, payload->vertices, payload->count);
}

void drawTextureStripStep(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const CanvasPainter::TextureStripPayload*>(data);
    drawStrip(gl, state, payload->texture, payload->opacity, payload->vertices, payload->count);
}

// The vertices' bytes fit the frame's 32-bit vertex appends.
bool fitsStrip(int64_t count)
{
    // Dividing the limit avoids overflow in a count * size product. With 16-byte vertices it would
    // allow 134217727. One or two vertices pass too, though GL draws no triangle from them.
    return count > 0 && count <= int64_t(std::numeric_limits<int32_t>::max() / sizeof(CanvasPainter::TexturedVertex));
}

// What the strip covers, for a target that gathers its bounds.
KRect stripBounds(const CanvasPainter::TexturedVertex* vertices, int64_t count)
{
    // Starting from the first vertex keeps the origin out of the box, and needs count to be at
    // least 1. Vertices (10, 20), (30, 5) and (12, 40) give 10, 5 to 30, 40.
    KRect r(vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y);
    for (int64_t i = 1; i < count; ++i) {
        r.x0 = std::min(r.x0, vertices[i].x);
        r.y0 = std::min(r.y0, vertices[i].y);
        r.x1 = std::max(r.x1, vertices[i].x);
        r.y1 = std::max(r.y1, vertices[i].y);
    }
    return r;
}

} // namespace

PaintOp* CanvasPainter::drawLayerVertices(
    const TexturedVertex* vertices, int64_t count, CanvasPaintLayer* layer, float opacity) const
{
    // The pointer and count tests must precede stripBounds, which reads the first vertex
    // unconditionally.
    if (!vertices || !fitsStrip(count) || !state || !script())
        return nullptr;
    reportBounds(stripBounds(vertices, count));
    auto* payload = frameAllocator()->make<LayerStripPayload>();
    payload->layer = layer;
    payload->opacity = opacity;
    payload->vertices = canvas->appendVertices(vertices, int32_t(count));
    payload->count = count;
    return addDraw(drawLayerStrip, payload);
}

PaintOp* CanvasPainter::drawTextureStrip(
    const TexturedVertex* vertices, int64_t count, uint32_t texture, float opacity) const
{
    if (!vertices || !fitsStrip(count) || !state || !script())
        return nullptr;
    reportBounds(stripBounds(vertices, count));
    auto* payload = frameAllocator()->make<TextureStripPayload>();
    // Unlike a layer, the texture is fixed now by name, so that name must still be valid when the
    // frame is drawn.
    payload->texture = texture;
    payload->opacity = opacity;
    payload->vertices = canvas->appendVertices(vertices, int32_t(count));
    payload->count = count;
    return addDraw(drawTextureStripStep, payload);
}
