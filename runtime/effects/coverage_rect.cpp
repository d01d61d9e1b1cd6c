/*
 * Turns a rounded rectangle mask into frame vertices whose colour word is replaced by a float
 * coverage.
 */
#include "runtime/effects/coverage_rect.h"

#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/rectangle_mesh.h"
#include "runtime/paint/shape_mesh.h"

#include <cmath>
#include <cstring>

bool CoverageRect::build(const CanvasPainter& painter, float w, float h, float r)
{
    // The negated tests reject NaN along with zero and negative sizes; isfinite is left to catch
    // infinity.
    if (!painter.canvas || !painter.state || !(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return false;
    r = KRectangle::clampedRadius(r, w, h);
    const KRect rect(0, 0, w, h);
    // Tested after the clamp, so a radius that was clamped to 0 counts as square too.
    opaque = r == 0 && painter.isPixelAligned(rect);
    ShapeMesh mesh;
    RectangleMesh::roundedMask(mesh, *painter.state, rect, r);
    GLBufferWriteRef written;
    if (!mesh.submitVertices(*painter.canvas, *painter.state, written))
        return false;
    // The mesh carries coverage as a colour word; the programs read a float.
    auto* vertex = static_cast<SubmittedShapeVertex*>(written.data);
    for (int i = 0; i < mesh.vertexCount(); ++i) {
        // Coverage sits in the top byte: 255 gives 1, 51 gives 0.2. The float takes over the same
        // four bytes, so the vertex layout keeps its size.
        const float coverage = float(vertex[i].color >> 24) / 255;
        std::memcpy(&vertex[i].color, &coverage, sizeof coverage);
    }
    indices = mesh.submitIndices(*painter.canvas);
    vertices = written;
    painter.reportBounds(rect);
    return true;
}
