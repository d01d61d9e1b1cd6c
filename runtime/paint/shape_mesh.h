#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

struct ItemPaintData;
class FrameRecorder;
struct GLBufferWriteRef;
struct GLIndexRange;

// The vertex of anti-aliased meshes: position in item units, paint value
// (premultiplied RGBA8 in colour meshes, a float coverage in coverage
// meshes), an offset and its weight. Before conversion the offset is an edge
// direction of any length and the weight scales it (1 for half a device
// pixel); after conversion it is the item-space vector of that many half
// pixels and the weight is 0.
struct ShapeVertex {
    float x = 0, y = 0;
    uint32_t color = 0;
    float offsetX = 0, offsetY = 0;
    float offsetWeight = 0;
};
static_assert(sizeof(ShapeVertex) == 24, "shape vertices are six 32-bit fields");
static_assert(std::is_standard_layout_v<ShapeVertex>);
static_assert(offsetof(ShapeVertex, color) == 8 && offsetof(ShapeVertex, offsetX) == 12 &&
        offsetof(ShapeVertex, offsetWeight) == 20,
    "shape vertex field order");

// Works out a paint state's offset conversion once and applies it to one
// vertex at a time. Offsets come out (0, 0) when the transform has no inverse
// or the target has no pixels.
class ShapeOffsetConverter {
public:
    explicit ShapeOffsetConverter(const ItemPaintData& state);
    // The vertex's converted offset (0, 0 when it has none to convert),
    // without changing it. Inline: meshes call it once per vertex.
    void offset(const ShapeVertex& v, float& dx, float& dy) const
    {
        dx = dy = 0;
        if (!m_valid || v.offsetWeight == 0 || (v.offsetX == 0 && v.offsetY == 0))
            return;
        // The direction in device pixels: the true on-target direction, also
        // on targets that are not square.
        const float px = (m_a * v.offsetX + m_c * v.offsetY) * m_width;
        const float py = (m_b * v.offsetX + m_d * v.offsetY) * m_height;
        const float length = std::sqrt(px * px + py * py);
        if (length == 0 || !std::isfinite(length))
            return;
        const float scale = v.offsetWeight / length;
        dx = (px * m_hxx + py * m_hyx) * scale;
        dy = (px * m_hxy + py * m_hyy) * scale;
        if (!std::isfinite(dx) || !std::isfinite(dy))
            dx = dy = 0;
    }

private:
    bool m_valid = false;
    float m_a = 0, m_b = 0, m_c = 0, m_d = 0;
    float m_width = 0, m_height = 0;
    float m_hxx = 0, m_hxy = 0, m_hyx = 0, m_hyy = 0;
};

// An anti-aliased triangle mesh: vertices and 16-bit indices into them. Built
// by one item's paint and copied into the frame's buffers before it returns.
class ShapeMesh {
public:
    // 16-bit indices address this many vertices.
    static constexpr size_t MaxVertices = 65536;

    std::vector<ShapeVertex> vertices;
    std::vector<uint16_t> indices;

    void clear()
    {
        vertices.clear();
        indices.clear();
    }
    int vertexCount() const { return int(vertices.size()); }
    int triangleCount() const { return int(indices.size() / 3); }

    // Converts the offsets of count vertices from first in place.
    static void convertOffsets(const ItemPaintData& state, ShapeVertex* first, int count);
    void convertOffsets(const ItemPaintData& state, int first, int count);
    // Fills a closed outline of count vertices from first whose vertex i faces
    // vertex count − 1 − i.
    void addSpanFill(int first, int count);
    // Quads between the outline of count vertices at first and the one at
    // first + count + gap, closing the loop.
    void addRing(int first, int count, int gap);
    // Appends a copy of the outline of count vertices at first with negated
    // offsets (pointing outward) and the given paint value; answers the
    // copy's first vertex.
    int addOffsetCopy(int first, int count, uint32_t color);
    // The outline's transparent copy ringed to it: the fading fringe.
    int addFringe(int first, int count);

    // Into the canvas's frame buffers. The vertices go as {x + offset,
    // y + offset, paint value}, converting the offsets still to convert.
    // False (with one log line) for a mesh 16-bit indices cannot address.
    bool submitVertices(FrameRecorder& canvas, const ItemPaintData& state, GLBufferWriteRef& record) const;
    GLIndexRange submitIndices(FrameRecorder& canvas) const;

private:
    void reserveIndices(size_t more);
};

// The vertex in the frame's buffer: position and 32-bit paint value.
struct SubmittedShapeVertex {
    float x, y;
    uint32_t color;
};
static_assert(sizeof(SubmittedShapeVertex) == 12 && offsetof(SubmittedShapeVertex, color) == 8,
    "submitted vertices are 12 bytes");
