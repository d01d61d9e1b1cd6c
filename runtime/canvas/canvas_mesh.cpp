#include "runtime/canvas/canvas_mesh.h"

#include "runtime/canvas/item_paint_data.h"

#include <cmath>

void expandFringe(const ItemPaintData& state, MeshVertex* vertices, int count)
{
    const Matrix4& m = state.transform;
    // The linear part of item units to normalised device coordinates.
    const float a = m(0, 0), c = m(0, 1);
    const float b = m(1, 0), d = m(1, 1);
    const float det = a * d - b * c;
    if (det == 0 || !std::isfinite(det))
        return;
    const float pw = state.target && state.target->pixelSize[0] > 0 ? state.target->pixelSize[0] : 2;
    const float ph = state.target && state.target->pixelSize[1] > 0 ? state.target->pixelSize[1] : 2;
    // Item-space vectors that map onto half a device pixel along x and y:
    // half a pixel is 1 / pixel size in normalised coordinates.
    const float hxx = d / det / pw, hxy = -b / det / pw;
    const float hyx = -c / det / ph, hyy = a / det / ph;
    for (int i = 0; i < count; ++i) {
        MeshVertex& v = vertices[i];
        if (v.extrusion == 0 || (v.dx == 0 && v.dy == 0))
            continue;
        // The direction in device pixels.
        const float px = (a * v.dx + c * v.dy) * pw * 0.5f;
        const float py = (b * v.dx + d * v.dy) * ph * 0.5f;
        const float length = std::sqrt(px * px + py * py);
        if (length == 0 || !std::isfinite(length)) {
            v.dx = v.dy = 0;
            v.extrusion = 0;
            continue;
        }
        const float mx = px / length, my = py / length;
        v.dx = (mx * hxx + my * hyx) * v.extrusion;
        v.dy = (mx * hxy + my * hyy) * v.extrusion;
        v.extrusion = 0;
    }
}
