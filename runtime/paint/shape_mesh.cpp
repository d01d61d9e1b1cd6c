/*
 * Turns anti-aliasing offsets into half-pixel steps in item space, joins vertex loops into
 * triangles and copies the finished mesh into the frame. An offset is a direction while its weight
 * is nonzero and a final displacement once the weight is 0; it is converted early by
 * convertOffsets or on the way out by submitVertices. Indices count from the mesh's own first
 * vertex.
 */
#include "runtime/paint/shape_mesh.h"

#include "core/log/kdebug.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/item_paint_data.h"

#include <cmath>

ShapeOffsetConverter::ShapeOffsetConverter(const ItemPaintData& state)
{
    const Matrix4& m = state.transform;
    // The linear part of item units to normalised device coordinates.
    m_a = m(0, 0), m_c = m(0, 1);
    m_b = m(1, 0), m_d = m(1, 1);
    const float det = m_a * m_d - m_b * m_c;
    // Without an inverse or a target size there is no pixel to measure, so m_valid is not set.
    if (det == 0 || !std::isfinite(det) || !state.target)
        return;
    const float width = state.target->pixelSize[0], height = state.target->pixelSize[1];
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return;
    m_valid = true;
    m_width = width;
    m_height = height;
    // Item-space vectors that map onto half a device pixel along x and y:
    // half a pixel is 1 / pixel count in normalised coordinates.
    m_hxx = m_d / det / width, m_hxy = -m_b / det / width;
    // For an unrotated item at one unit a pixel on an 800-pixel width, m_a is 2 / 800 and m_hxx is
    // 400 / 800, half a unit.
    m_hyx = -m_c / det / height, m_hyy = m_a / det / height;
}

void ShapeMesh::convertOffsets(const ItemPaintData& state, ShapeVertex* first, int count)
{
    const ShapeOffsetConverter converter(state);
    for (int i = 0; i < count; ++i) {
        ShapeVertex& v = first[i];
        if (v.offsetWeight == 0 || (v.offsetX == 0 && v.offsetY == 0))
            continue;
        float dx, dy;
        converter.offset(v, dx, dy);
        v.offsetX = dx;
        v.offsetY = dy;
        // Marks the offset as final, so a second conversion or submitVertices leaves it alone.
        v.offsetWeight = 0;
    }
}

void ShapeMesh::convertOffsets(const ItemPaintData& state, int first, int count)
{
    if (first < 0 || count <= 0 || size_t(first) + size_t(count) > vertices.size())
        return;
    convertOffsets(state, vertices.data() + first, count);
}

void ShapeMesh::reserveIndices(size_t more)
{
    // Room for the needed count plus half the old capacity: repeated appends
    // reallocate rarely.
    const size_t needed = indices.size() + more;
    if (needed > indices.capacity())
        indices.reserve(needed + indices.capacity() / 2);
}

void ShapeMesh::addSpanFill(int first, int count)
{
    // Vertex i must face vertex count - 1 - i. Eight vertices from 0 give 3 quads, the first over
    // 0, 7, 1 and 6; fewer than 4 give none.
    const int quads = count / 2 - 1;
    if (quads <= 0)
        return;
    reserveIndices(size_t(quads) * 6);
    int d = first, c = first + count - 1;
    for (int i = 0; i < quads; ++i, ++d, --c) {
        for (int index : {d, c, d + 1, c, d + 1, c - 1})
            indices.push_back(uint16_t(index));
    }
}

void ShapeMesh::addRing(int first, int count, int gap)
{
    if (count <= 0)
        return;
    reserveIndices(size_t(count) * 6);
    const int e = first + count + gap;
    for (int i = 0; i < count; ++i) {
        // The last quad closes the loop: with first 0, count 4 and gap 0 it joins 3, 7, 0 and 4.
        const int j = i + 1 == count ? 0 : i + 1;
        for (int index : {first + i, e + i, first + j, e + i, first + j, e + j})
            indices.push_back(uint16_t(index));
    }
}

int ShapeMesh::addOffsetCopy(int first, int count, uint32_t color)
{
    const int copy = int(vertices.size());
    // On a bad range nothing is appended and the result is just the vertex count.
    if (first < 0 || count <= 0 || size_t(first) + size_t(count) > vertices.size())
        return copy;
    vertices.reserve(vertices.size() + size_t(count));
    for (int i = 0; i < count; ++i) {
        ShapeVertex v = vertices[size_t(first + i)];
        v.color = color;
        v.offsetX = -v.offsetX;
        v.offsetY = -v.offsetY;
        vertices.push_back(v);
    }
    return copy;
}

int ShapeMesh::addFringe(int first, int count)
{
    const int copy = addOffsetCopy(first, count, 0);
    // The gap spans vertices added between the loop and its copy, so the ring's second loop starts
    // at copy.
    if (first >= 0 && count > 0 && copy >= first + count)
        addRing(first, count, copy - first - count);
    return copy;
}

bool ShapeMesh::submitVertices(FrameRecorder& canvas, const ItemPaintData& state, GLBufferWriteRef& record) const
{
    // Indices are cut to 16 bits when added, so an oversized mesh may hold wrapped ones; on false,
    // record is left as it was.
    if (vertices.size() > MaxVertices) {
        KDebug() << "Canvas: a mesh of " << vertices.size()
                 << " vertices is more than 16-bit indices reach; not drawn\n";
        return false;
    }
    const ShapeOffsetConverter converter(state);
    const int32_t count = int32_t(vertices.size());
    record = canvas.reserveVertexBytes(count * int32_t(sizeof(SubmittedShapeVertex)));
    auto* out = static_cast<SubmittedShapeVertex*>(record.data);
    for (int32_t i = 0; i < count; ++i) {
        const ShapeVertex& v = vertices[size_t(i)];
        float dx = v.offsetX, dy = v.offsetY;
        if (v.offsetWeight != 0)
            converter.offset(v, dx, dy);
        out[i] = {v.x + dx, v.y + dy, v.color};
    }
    return true;
}

GLIndexRange ShapeMesh::submitIndices(FrameRecorder& canvas) const
{
    const int32_t count = int32_t(indices.size());
    return canvas.appendIndices(indices.data(), count * int32_t(sizeof(uint16_t)), count);
}
