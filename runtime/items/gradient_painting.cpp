/*
 * Builds the paint work for items filled with a linear gradient. One path records a draw op that
 * fills a coverage mesh from a ramp strip; the other appends vertex-coloured quads to a mesh and
 * leaves the drawing to the caller. Both start from Gradient::Linear::buildRamp but pick different
 * units: fractions of the axis for the strip, item units for the bands. bandMesh reads the
 * gradient without a null check, so callers go through effectiveGradient first.
 */
#include "runtime/items/gradient_painting.h"

#include "runtime/items/gradient_color_ramp.h"
#include "runtime/paint/canvas_gradient.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/shape_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Filled while the op is recorded and read back by drawGradientMesh, so it comes from the
// painter's frame allocator rather than the stack.
struct GradientMeshPayload : MemoryPool::SimplePOD {
    GradientRamp ramp;
    GLBufferRef vertices;
    GLIndexRange indices;
};

void drawGradientMesh(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    auto* p = static_cast<GradientMeshPayload*>(payload);
    CanvasPainter::drawGradient(gl, state, p->ramp, p->vertices, p->indices);
}

// Positions past this are held there: the strip builder scales them by the
// axis length and drops what is not finite.
constexpr float PositionLimit = 1.0e30f;

} // namespace

namespace GradientPainting {

uint32_t coverage(float value)
{
    // The bits are copied, not converted: 1.0f becomes 0x3F800000, where a cast would give 1.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

Gradient::Linear* effectiveGradient(Object* gradient)
{
    auto* g = static_cast<Gradient::Linear*>(Object::castTo(gradient, Gradient::Linear::staticMetaObject()));
    return g && g->hasStops() ? g : nullptr;
}

bool fillCoverageMesh(const CanvasPainter& painter, const ShapeMesh& mesh, Gradient::Linear* gradient, Color fill,
    Color overlay, const KRect& bounds, float startX, float startY, float endX, float endY)
{
    if (!painter.canvas || !painter.state || !painter.script() || mesh.vertices.empty() || mesh.indices.empty())
        return false;
    // Positions as fractions of the axis: a stop's fraction as it is, a pixel
    // stop's distance over the axis length in item units.
    const float dx = endX - startX, dy = endY - startY;
    GradientColorRamp colors;
    // With dx = 30 and dy = 40 the axis is 50 long, so a pixel stop at 10 lands at 0.2. On an axis
    // of no length the division gives infinity, which is clamped below, or NaN, which counts as 0.
    Gradient::Linear::buildRamp(
        colors, fill, painter.isDark() ? 1 : 0, gradient, overlay, 1.0f, std::sqrt(dx * dx + dy * dy));
    std::vector<std::pair<float, Color>> stops;
    stops.reserve(size_t(colors.size()));
    for (int32_t i = 0; i < colors.size(); ++i)
        stops.emplace_back(std::clamp(colors.at(i).position, -PositionLimit, PositionLimit), colors.at(i).color);

    auto* payload = painter.frameAllocator()->make<GradientMeshPayload>();
    if (!painter.linearGradient(payload->ramp, bounds, stops, {startX, startY}, {endX, endY}))
        return false;
    // The ramp and the vertices are obtained before an op is added, so a failure in either leaves
    // no half-filled op behind.
    GLBufferWriteRef vertices;
    if (!mesh.submitVertices(*painter.canvas, *painter.state, vertices))
        return false;
    payload->vertices = vertices;
    payload->indices = mesh.submitIndices(*painter.canvas);
    painter.reportBounds(bounds);
    PaintOp* op = painter.addOp();
    if (!op)
        return false;
    op->kind = PaintOp::Draw;
    op->state = *painter.state;
    op->setDrawCallback(drawGradientMesh);
    op->payload = payload;
    return true;
}

void bandMesh(ShapeMesh& mesh, Gradient::Linear* gradient, Color fill, Color overlay, int appearance, float w, float h)
{
    const bool vertical = gradient->orientation() != Gradient::Linear::Horizontal;
    const float extent = vertical ? h : w;
    GradientColorRamp colors;
    // Passing extent twice puts both stop kinds in item units: with an extent of 200, a stop at
    // 0.25 and a pixel stop at 50 both land at 50.
    Gradient::Linear::buildRamp(colors, fill, appearance, gradient, overlay, extent, extent);
    GradientColorRamp::Cursor cursor(&colors);
    auto addRow = [&](float at, Color color) {
        const uint32_t c = color.premultiplied();
        if (vertical) {
            mesh.vertices.push_back({0, at, c, 0, 0, 0});
            mesh.vertices.push_back({w, at, c, 0, 0, 0});
        } else {
            mesh.vertices.push_back({at, 0, c, 0, 0, 0});
            mesh.vertices.push_back({at, h, c, 0, 0, 0});
        }
    };
    // The mesh may already hold vertices, so the row count and the indices are taken relative to
    // this start.
    const int first = mesh.vertexCount();
    addRow(0, cursor.colorAt(0));
    // A row at each entry inside the extent in its own colour: entries of
    // equal position give a sharp step (two rows at one place).
    for (int32_t i = 0; i < colors.size() && mesh.vertexCount() - first < int(ShapeMesh::MaxVertices) - 4; ++i) {
        // Entries at or outside the ends get no row here; the rows at 0 and at the extent cover
        // them.
        const GradientColorRamp::Entry& e = colors.at(i);
        if (e.position > 0 && e.position < extent)
            addRow(e.position, e.color);
    }
    addRow(extent, cursor.colorAt(extent));
    const int rows = (mesh.vertexCount() - first) / 2;
    for (int r = 0; r + 1 < rows; ++r) {
        // Row r owns vertices first + 2r and the one after it. Two neighbouring rows make one quad
        // of two triangles, so three rows give 12 indices.
        const uint16_t a = uint16_t(first + 2 * r);
        mesh.indices.insert(mesh.indices.end(),
            {a, uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 3)});
    }
}

} // namespace GradientPainting
