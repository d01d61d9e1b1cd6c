/*
 * Checks the index patterns ShapeMesh emits for fills, rings and fringes, and how convertOffsets
 * turns a vertex's direction and weight into an offset in item units. The mesh tests need no GL:
 * they compare plain vertex and index arrays. The conversion tests take their scale from
 * PixelState, which pairs a target's pixel size with a matching transform.
 */
#include "runtime/paint/item_paint_data.h"
#include "runtime/paint/shape_mesh.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

std::vector<int> indicesOf(const ShapeMesh& mesh)
{
    return {mesh.indices.begin(), mesh.indices.end()};
}

// Item units are pixels of a w × h target.
struct PixelState {
    // state.target points at this member, so a copy of a PixelState would still refer to the
    // original's target.
    ItemWorldData target;
    ItemPaintData state;
    PixelState(float w, float h, float itemScale = 1)
    {
        target.pixelSize[0] = w;
        target.pixelSize[1] = h;
        state.target = &target;
        // Clip space is 2 wide, so at w = 200 one item unit is 0.01 of it, one pixel; itemScale 2
        // makes a unit two pixels.
        state.transform = Matrix4::scaling(2 / w * itemScale, 2 / h * itemScale);
    }
};

TEST(ShapeMesh, SpanFillAndRingIndexPatterns)
{
    struct Case {
        int count;
        std::vector<int> expected;
    } spans[] = {
        {2, {}},
        {3, {}},
        {4, {0, 3, 1, 3, 1, 2}},
        {6, {0, 5, 1, 5, 1, 4, 1, 4, 2, 4, 2, 3}},
        {0, {}},
        {-5, {}},
    };
    // The fill zigzags between both ends of the outline: count 4 gives triangles 0,3,1 and 3,1,2.
    // Counts below 4 add nothing, negative ones included.
    for (const Case& c : spans) {
        ShapeMesh mesh;
        mesh.addSpanFill(0, c.count);
        EXPECT_EQ(indicesOf(mesh), c.expected) << c.count;
    }
    ShapeMesh ring;
    ring.addRing(0, 3, 0);
    EXPECT_EQ(indicesOf(ring), (std::vector<int>{0, 3, 1, 3, 1, 4, 1, 4, 2, 4, 2, 5, 2, 5, 0, 5, 0, 3}));
    ShapeMesh gapped;
    // The second outline starts at first + count + gap, 10 + 2 + 1 = 13, and the last edge wraps
    // back to 10 and 13.
    gapped.addRing(10, 2, 1);
    EXPECT_EQ(indicesOf(gapped), (std::vector<int>{10, 13, 11, 13, 11, 14, 11, 14, 10, 14, 10, 13}));
    ShapeMesh none;
    none.addRing(0, 0, 0);
    EXPECT_TRUE(none.indices.empty());
}

TEST(ShapeMesh, FringeCopiesTheOutlineOutwardAndTransparent)
{
    ShapeMesh mesh;
    mesh.vertices = {{0, 0, 0xff0000ff, 1, 1, 1}, {10, 0, 0xff0000ff, -1, 1, 1}, {5, 8, 0xff0000ff, 0, -1, 1}};
    // The result is the index of the first copy. Vertex 4 copies vertex 1 in place, with its
    // offset (-1, 1) negated and its colour cleared.
    EXPECT_EQ(mesh.addFringe(0, 3), 3);
    ASSERT_EQ(mesh.vertexCount(), 6);
    EXPECT_EQ(mesh.vertices[4].color, 0u);
    EXPECT_EQ(mesh.vertices[4].offsetX, 1);
    EXPECT_EQ(mesh.vertices[4].offsetY, -1);
    EXPECT_EQ(mesh.vertices[4].x, 10);
    EXPECT_EQ(mesh.triangleCount(), 6);
    EXPECT_EQ(mesh.indices[1], 3);
    // An outline outside the mesh adds nothing.
    EXPECT_EQ(mesh.addFringe(4, 5), 6);
    EXPECT_EQ(mesh.vertexCount(), 6);
}

TEST(ShapeMesh, ConvertOffsetsToHalfPixels)
{
    PixelState square(200, 200);
    ShapeVertex v[4] = {
        {0, 0, 0, 1, 0, 1},
        {0, 0, 0, 0, 0, 1}, // no direction
        {0, 0, 0, 3, 4, 0}, // no weight
        {0, 0, 0, 0, -7, 2},
    };
    // A direction is scaled to half a pixel times its weight, whatever its length: (0, -7) with
    // weight 2 becomes (0, -1). The weight is then zeroed, which marks the vertex as converted, so
    // a repeated call skips it.
    ShapeMesh::convertOffsets(square.state, v, 4);
    EXPECT_FLOAT_EQ(v[0].offsetX, 0.5f);
    EXPECT_NEAR(v[0].offsetY, 0, 1e-6);
    EXPECT_EQ(v[0].offsetWeight, 0);
    EXPECT_EQ(v[1].offsetX, 0);
    EXPECT_EQ(v[1].offsetWeight, 1);
    EXPECT_EQ(v[2].offsetX, 3);
    EXPECT_EQ(v[2].offsetY, 4);
    EXPECT_NEAR(v[3].offsetX, 0, 1e-6);
    EXPECT_FLOAT_EQ(v[3].offsetY, -1.0f);
    // A second conversion changes nothing.
    const ShapeVertex once = v[0];
    ShapeMesh::convertOffsets(square.state, v, 1);
    EXPECT_EQ(v[0].offsetX, once.offsetX);
    EXPECT_EQ(v[0].offsetY, once.offsetY);

    // An item drawn at twice the size: half a pixel is a quarter unit.
    PixelState scaled(200, 200, 2);
    ShapeVertex s{0, 0, 0, 0, 1, 1};
    ShapeMesh::convertOffsets(scaled.state, &s, 1);
    EXPECT_FLOAT_EQ(s.offsetY, 0.25f);

    // On a target that is not square a diagonal keeps its direction.
    PixelState wide(400, 100);
    ShapeVertex d{0, 0, 0, 1, 1, 1};
    ShapeMesh::convertOffsets(wide.state, &d, 1);
    EXPECT_NEAR(d.offsetY, d.offsetX, 1e-5);
    // The length is half a pixel, and 0.5 squared is 0.25.
    EXPECT_NEAR(d.offsetX * d.offsetX + d.offsetY * d.offsetY, 0.25f, 1e-4);
}

TEST(ShapeMesh, ConversionWithoutInverseOrPixelsLeavesZeroOffsets)
{
    PixelState flat(200, 200);
    flat.state.transform = Matrix4::scaling(0, 0.01f);
    PixelState empty(0, 0);
    // The constructor's 2 / 0 is not finite, so a usable transform is set here and the empty
    // target alone is what stops the conversion.
    empty.state.transform = Matrix4::scaling(0.01f, 0.01f);
    PixelState nan(std::numeric_limits<float>::quiet_NaN(), 100);
    for (const ItemPaintData* state : {&flat.state, &empty.state, &nan.state}) {
        ShapeVertex v{1, 2, 0, 1, 0, 1};
        ShapeMesh::convertOffsets(*state, &v, 1);
        EXPECT_EQ(v.offsetX, 0);
        EXPECT_EQ(v.offsetY, 0);
        // The weight is cleared as well, so a later conversion leaves the vertex alone.
        EXPECT_EQ(v.offsetWeight, 0);
    }
}

} // namespace
