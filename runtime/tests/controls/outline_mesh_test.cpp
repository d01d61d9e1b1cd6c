#include "runtime/canvas/canvas_recorder.h"
#include "runtime/controls/outline_mesh.h"
#include "runtime/paint/shape_mesh.h"

#include "controls/control_painting_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr uint32_t Black = 0xFF000000u; // premultiplied RGBA8, red lowest
constexpr uint32_t White = 0xFFFFFFFFu;

TEST(OutlineMeshes, CornerStepsGrowWithTheRadiusUpToACap)
{
    const std::pair<float, int> cases[] = {{3.5f, 3}, {4, 3}, {8, 5}, {20, 11}, {100, 36}, {0, 3}, {NAN, 3}};
    for (const auto& [radius, steps] : cases)
        EXPECT_EQ(OutlineMesh::cornerSteps(radius), steps) << radius;
}

TEST(OutlineMeshes, ContoursMirrorTheirLeftHalfAndCarryInwardNormals)
{
    ShapeMesh mesh;
    const int c = OutlineMesh::roundedContour(mesh, 3, Black, 4, 4, 40, 20);
    ASSERT_EQ(c, 16);
    // Vertex i faces vertex c - 1 - i across the vertical axis.
    for (int i = 0; i < c; ++i) {
        const ShapeVertex& v = mesh.vertices[size_t(i)];
        const ShapeVertex& w = mesh.vertices[size_t(c - 1 - i)];
        EXPECT_NEAR(v.x + w.x, 40, 1e-4);
        EXPECT_NEAR(v.y, w.y, 1e-4);
        EXPECT_NEAR(std::hypot(v.offsetX, v.offsetY), 1, 1e-5);
    }
    EXPECT_NEAR(mesh.vertices[0].x, 4, 1e-5); // the top edge of the top-left arc
    EXPECT_NEAR(mesh.vertices[0].y, 0, 1e-5);
    EXPECT_NEAR(mesh.vertices[0].offsetY, 1, 1e-5); // into the shape

    // One end square: its two vertices have vertical normals only.
    ShapeMesh end;
    const int e = OutlineMesh::endContour(end, 3, Black, true, 4, 4, 10, 0, 30, 20);
    ASSERT_EQ(e, 10);
    EXPECT_EQ(end.vertices[8].x, 40);
    EXPECT_EQ(end.vertices[8].offsetX, 0);
    EXPECT_EQ(end.vertices[9].offsetY, 1);
}

TEST(OutlineMeshes, ATransparentFillAddsNoFillTriangles)
{
    ShapeMesh filled, hollow;
    OutlineMesh::roundedShape(filled, 3, Black, White, 60, 30);
    OutlineMesh::roundedShape(hollow, 3, Black, 0, 60, 30);
    const int c = 16;
    EXPECT_EQ(hollow.vertexCount(), 4 * c);
    EXPECT_EQ(hollow.triangleCount(), 3 * 2 * c); // the three bands
    EXPECT_EQ(filled.triangleCount(), 3 * 2 * c + 2 * (c / 2 - 1));
}

class OutlinePixels : public ControlPainting { };

TEST_F(OutlinePixels, TwoEndPiecesMeetInOneOnePixelLine)
{
    ShapeMesh mesh;
    const int m = OutlineMesh::cornerSteps(OutlineMesh::Radius);
    const uint32_t blue = 0xFFFF0000u; // opaque blue, premultiplied
    OutlineMesh::endShape(mesh, m, KRect(0, 0, 40, 20), blue, White, true);
    OutlineMesh::endShape(mesh, m, KRect(40, 0, 80, 20), blue, White, false);
    PixelImage image = frame(80, 20, 1, [&](CanvasPainter& p) { canvas->recorder().addMeshOp(p, mesh); });
    // The divider: the pieces' outlines meet at x = 40 (39.5 to 40 and 40 to
    // 40.5, square ends without soft edge), which fills exactly one pixel
    // column; beyond it the fill.
    auto blueIn = [&](int x) { return (image.at(x, 10) & 0xFF) < 0x80; };
    EXPECT_EQ(image.at(37, 10), White);
    EXPECT_EQ(image.at(38, 10), White);
    EXPECT_EQ(image.at(41, 10), White);
    EXPECT_NE(blueIn(39), blueIn(40));
    // The outline along the top edge.
    EXPECT_LT(image.at(20, 0) & 0xFF, 0xF0u);
    EXPECT_EQ(image.at(20, 10), White);
}

} // namespace
