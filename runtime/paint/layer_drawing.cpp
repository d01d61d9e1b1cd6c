// The painter's layer draws: a layer as a quad, or through a rounded or
// elliptic shape with anti-aliased edges (clipped or faded).

#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_program_binding.h"
#include "runtime/paint/shape_mesh.h"
#include "vm/object/memory_pool.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Payloads of the layer draws (frame arena).
struct LayerQuadPayload : MemoryPool::SimplePOD {
    GLBufferRef vertices; // 4 vertices {x, y, u, v}
    CanvasPaintLayer* layer;
};
struct LayerShapePayload : MemoryPool::SimplePOD {
    GLIndexRange indices;
    GLBufferRef vertices; // {x, y, vertex opacity}
    float width, height;
    CanvasPaintLayer* layer;
    // Mode 1 selects the clip shader and any other value the opacity shader. drawLayerShape makes
    // the same test for the program and for the vertex layout, and the two choices must agree.
    int mode;
};

void drawLayerQuad(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const LayerQuadPayload*>(data);
    // The texture is asked for when the operation runs, not when it is recorded, so the layer can
    // get its target in between. A texture of 0 skips the draw.
    const uint32_t texture = payload->layer ? payload->layer->texture() : 0;
    if (!texture)
        return;
    CanvasProgram& program = gl->canvas->programs().textureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Opacity, state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    binding.bindTexture(0, texture);
    setVertexLayout(binding, CanvasPrograms::Slot_textureShader, payload->vertices);
    binding.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void drawLayerShape(GLStateCache* gl, const ItemPaintData& state, void* data)
{
    auto* payload = static_cast<const LayerShapePayload*>(data);
    const uint32_t texture = payload->layer ? payload->layer->texture() : 0;
    if (!texture)
        return;
    CanvasPrograms& programs = gl->canvas->programs();
    CanvasProgram& program = payload->mode == 1 ? programs.clipTextureShader : programs.opacityTextureShader;
    GLProgramBinding binding(&program.shader, gl);
    binding.setUniform(program.kivo_Matrix, state.transform);
    binding.setUniform(program.kivo_Viewport, Matrix4());
    binding.setUniform(program.kivo_Opacity, state.opacity);
    binding.setUniform(program.tex, int32_t(0));
    // The shape's vertices have no texture coordinates, so they are derived from position:
    // dividing by the size makes x = 50 in a shape 200 wide count as 0.25 across the layer.
    Matrix4 toTexture = payload->layer->textureTransform();
    toTexture.scale(1 / payload->width, 1 / payload->height);
    binding.setUniform(program.xformToTexture, toTexture);
    binding.bindTexture(0, texture);
    setVertexLayout(binding,
        payload->mode == 1 ? CanvasPrograms::Slot_clipTextureShader : CanvasPrograms::Slot_opacityTextureShader,
        payload->vertices);
    binding.drawElements(GL_TRIANGLES, payload->indices);
}

} // namespace

PaintOp* CanvasPainter::drawLayer(const KRect& rect, CanvasPaintLayer* layer) const
{
    return drawLayer(rect, layer, CornerShape(), 0);
}

PaintOp* CanvasPainter::drawLayer(const KRect& rect, CanvasPaintLayer* layer, float radius) const
{
    CornerShape shape;
    shape.kind = CornerShape::Corners;
    shape.radii[0] = shape.radii[1] = shape.radii[2] = shape.radii[3] = radius;
    return drawLayer(rect, layer, shape, 0);
}

PaintOp* CanvasPainter::drawLayer(const KRect& rect, CanvasPaintLayer* layer, const CornerShape& shape, int mode) const
{
    if (!layer || !state || !script())
        return nullptr;
    const float w = rect.width(), h = rect.height();
    // Written as !(w > 0) so that NaN is refused along with zero and negative sizes; infinity
    // needs the separate test. These returns come before save(), which keeps the state stack
    // balanced.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return nullptr;
    float radii[4] = {0, 0, 0, 0};
    float radius = 0;
    if (shape.kind == CornerShape::Ellipse) {
        radius = std::max(w / 2, h / 2);
    } else if (shape.kind == CornerShape::Corners && !shape.isPlain()) {
        // Capping at half the shorter side keeps neighbouring arcs from overlapping: in a 100 x 40
        // rectangle a radius of 30 becomes 20.
        const float most = std::min(w, h) / 2;
        for (int i = 0; i < 4; ++i) {
            const float r = shape.radii[i];
            radii[i] = r > 0 ? std::min(r, most) : 0; // NaN and below 0 count as 0
            radius = std::max(radius, radii[i]);
        }
    }
    save();
    if (rect.x0 != 0 || rect.y0 != 0)
        translate(rect.x0, rect.y0);
    reportBounds(KRect(0, 0, w, h));
    PaintOp* record = nullptr;
    // radius is the largest corner left after clamping, so zero means square corners. The plain
    // quad is enough then, and mode has no effect on it.
    if (radius <= 0) {
        const float* c = layer->corners();
        const float vertices[16] = {0, 0, c[0], c[1], w, 0, c[2], c[3], 0, h, c[4], c[5], w, h, c[6], c[7]};
        auto* payload = frameAllocator()->make<LayerQuadPayload>();
        payload->vertices = canvas->appendVertexBytes(vertices, sizeof(vertices));
        payload->layer = layer;
        record = addDraw(drawLayerQuad, payload);
    } else {
        const double pi = 3.14159265358979323846;
        // Segments per quarter turn. A quarter arc is radius * pi / 2 long, so each segment covers
        // about 3 target units: radius 10 at scale 1 gives 5.24, rounded up to 6. The clamp bounds
        // the vertex count of huge shapes and keeps tiny ones round.
        int n = int(std::ceil(double(radius) * double(state->pixelScale()) * pi / 6));
        n = std::clamp(n, 3, 36);
        const float step = float(pi / 2 / n);
        const float cs = std::cos(step), sn = std::sin(step);
        std::vector<ShapeVertex> outline;
        if (shape.kind == CornerShape::Ellipse) {
            const float r = h / 2;
            // (v, t) is a point on a circle of radius h / 2, starting at the top, and x is
            // stretched by w / h afterwards. The loop goes down the right half in two quarters;
            // the rightmost point is entered twice, at i = n and i = n + 1.
            float t = -r, v = 0;
            for (int i = 0; i < 2 * n + 2; ++i) {
                if (i != 0 && i != n + 1) {
                    const float t2 = t * cs + v * sn, v2 = -t * sn + v * cs;
                    t = t2, v = v2;
                }
                // The offset points inwards. Its x part is scaled by h / w, the inverse of the
                // stretch, because that keeps it perpendicular to the stretched edge.
                outline.push_back({(r + v) * w / h, r + t, 0, -v * h / w, -t, 1});
            }
            const size_t half = outline.size();
            for (size_t i = half; i-- > 0;) {
                // Copied by value because push_back may move the vector's storage. Walking
                // backwards continues from the bottom up the left side, so the outline stays one
                // clockwise ring.
                ShapeVertex m = outline[i];
                m.x = w - m.x;
                m.offsetX = -m.offsetX;
                outline.push_back(m);
            }
        } else {
            // Clockwise from the top-left corner; radii are TL, TR, BL, BR.
            const float r[4] = {radii[0], radii[1], radii[3], radii[2]};
            const float cx[4] = {r[0], w - r[1], w - r[2], r[3]};
            const float cy[4] = {r[0], r[1], h - r[2], h - r[3]};
            const float px[4] = {0, w, w, 0}, py[4] = {0, 0, h, h};
            // The direction from a corner's centre to the outline, first pointing left. It carries
            // over from corner to corner, so a square corner has to turn it by a quarter as well.
            float dx = -1, dy = 0;
            for (int k = 0; k < 4; ++k) {
                if (r[k] <= 0) {
                    outline.push_back({px[k], py[k], 0, 0, 0, 1});
                    const float x2 = -dy, y2 = dx; // a quarter turn
                    dx = x2, dy = y2;
                    continue;
                }
                for (int i = 0; i <= n; ++i) {
                    if (i != 0) {
                        const float x2 = dx * cs - dy * sn, y2 = dx * sn + dy * cs;
                        dx = x2, dy = y2;
                    }
                    outline.push_back({cx[k] + r[k] * dx, cy[k] + r[k] * dy, 0, -dx, -dy, 1});
                }
            }
        }
        const int N = int(outline.size());
        const ShapeOffsetConverter expander(*state);
        std::vector<float> vertices(size_t(N) * 6);
        for (int i = 0; i < N; ++i) {
            float ox, oy;
            expander.offset(outline[size_t(i)], ox, oy);
            const ShapeVertex& m = outline[size_t(i)];
            // The inner ring takes vertices 0 to N - 1 with opacity 1, the outer ring N to 2N - 1
            // with opacity 0; interpolating between them fades the edge across the outline.
            float* inner = &vertices[size_t(i) * 3];
            float* outer = &vertices[size_t(N + i) * 3];
            inner[0] = m.x + ox, inner[1] = m.y + oy, inner[2] = 1;
            outer[0] = m.x - ox, outer[1] = m.y - oy, outer[2] = 0;
        }
        // An outline has at most 4 * 37 = 148 points, so the two rings' 296 vertices fit 16-bit
        // indices.
        std::vector<uint16_t> indices;
        // Joins vertex i to vertex N - 1 - i across the inner ring. With N = 16 the first step
        // makes the triangles 0, 15, 1 and 15, 1, 14.
        for (int i = 0; i < N / 2 - 1; ++i) {
            const int f = N - 2 - i;
            for (int index : {i, f + 1, i + 1, f + 1, i + 1, f})
                indices.push_back(uint16_t(index));
        }
        for (int i = 0; i < N; ++i) {
            const int next = (i + 1) % N;
            for (int index : {i, N + i, next, N + i, next, N + next})
                indices.push_back(uint16_t(index));
        }
        auto* payload = frameAllocator()->make<LayerShapePayload>();
        payload->vertices = canvas->appendVertexBytes(vertices.data(), int32_t(vertices.size() * sizeof(float)));
        payload->indices =
            canvas->appendIndices(indices.data(), int32_t(indices.size() * sizeof(uint16_t)), int32_t(indices.size()));
        payload->width = w;
        payload->height = h;
        payload->layer = layer;
        payload->mode = mode;
        record = addDraw(drawLayerShape, payload);
    }
    restore();
    return record;
}
