#include "runtime/canvas/canvas_mesh.h"

#include "runtime/canvas/item_paint_data.h"

#include <cmath>

FringeExpander::FringeExpander(const ItemPaintData& state)
{
    const Matrix4& m = state.transform;
    // The linear part of item units to normalised device coordinates.
    m_a = m(0, 0), m_c = m(0, 1);
    m_b = m(1, 0), m_d = m(1, 1);
    const float det = m_a * m_d - m_b * m_c;
    if (det == 0 || !std::isfinite(det))
        return;
    m_valid = true;
    m_pw = state.target && state.target->pixelSize[0] > 0 ? state.target->pixelSize[0] : 2;
    m_ph = state.target && state.target->pixelSize[1] > 0 ? state.target->pixelSize[1] : 2;
    // Item-space vectors that map onto half a device pixel along x and y:
    // half a pixel is 1 / pixel size in normalised coordinates.
    m_hxx = m_d / det / m_pw, m_hxy = -m_b / det / m_pw;
    m_hyx = -m_c / det / m_ph, m_hyy = m_a / det / m_ph;
}

void expandFringe(const ItemPaintData& state, MeshVertex* vertices, int count)
{
    const FringeExpander expander(state);
    for (int i = 0; i < count; ++i) {
        MeshVertex& v = vertices[i];
        if (v.extrusion == 0 || (v.dx == 0 && v.dy == 0))
            continue;
        float dx, dy;
        expander.offset(v, dx, dy);
        v.dx = dx;
        v.dy = dy;
        v.extrusion = 0;
    }
}
