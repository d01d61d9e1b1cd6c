#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct ItemPaintData;

// The vertex of anti-aliased meshes: position in item units, colour
// (premultiplied RGBA8, or a coverage value for masks), a direction that
// becomes the anti-aliasing offset, and the extrusion along it.
struct MeshVertex {
    float x = 0, y = 0;
    uint32_t color = 0;
    float dx = 0, dy = 0;
    float extrusion = 0;
};
static_assert(sizeof(MeshVertex) == 24, "mesh vertices are 24 bytes");

// An anti-aliased mesh: vertices and 16-bit triangle indices into them.
struct CanvasMesh {
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    void clear()
    {
        vertices.clear();
        indices.clear();
    }
    int triangleCount() const { return int(indices.size() / 3); }
};

// For each vertex with a non-zero extrusion and direction: maps the direction
// to device space, normalises it there, and replaces it by the item-space
// vector of half a device pixel in that direction times the extrusion, which
// becomes 0. Pairs of vertices at one point with opposite directions so end
// one device pixel apart: a one-pixel ramp centred on the edge.
void expandFringe(const ItemPaintData& state, MeshVertex* vertices, int count);

// The same for one vertex at a time, with the state's figures worked out
// once.
class FringeExpander {
public:
    explicit FringeExpander(const ItemPaintData& state);
    // The vertex's offset (0, 0 when it has none to expand) without
    // changing it. Inline: meshes call it once per vertex.
    void offset(const MeshVertex& v, float& dx, float& dy) const
    {
        dx = dy = 0;
        if (!m_valid || v.extrusion == 0 || (v.dx == 0 && v.dy == 0))
            return;
        // The direction in device pixels.
        const float px = (m_a * v.dx + m_c * v.dy) * m_pw * 0.5f;
        const float py = (m_b * v.dx + m_d * v.dy) * m_ph * 0.5f;
        const float length = std::sqrt(px * px + py * py);
        if (length == 0 || !std::isfinite(length))
            return;
        const float scale = v.extrusion / length;
        dx = (px * m_hxx + py * m_hyx) * scale;
        dy = (px * m_hxy + py * m_hyy) * scale;
    }

private:
    bool m_valid = false;
    float m_a = 0, m_b = 0, m_c = 0, m_d = 0;
    float m_pw = 2, m_ph = 2;
    float m_hxx = 0, m_hxy = 0, m_hyx = 0, m_hyy = 0;
};
