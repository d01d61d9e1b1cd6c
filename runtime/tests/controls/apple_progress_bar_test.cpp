#include "runtime/controls/apple_progress_bar.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/shape_mesh.h"

#include "controls/control_painting_fixture.h"
#include "support/gl_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const Color Green = Color::fromArgb(0xFF00C000);
const Color Grey = Color::fromArgb(0xFF808080);

class ProgressBar : public ControlPainting {
protected:
    AppleProgressBar* bar(float w, float h, float p)
    {
        auto* b = make<AppleProgressBar>(w, h);
        b->setProgress(p);
        b->setProgressTint(Green);
        b->setTrackTint(Grey);
        return b;
    }
};

TEST(ProgressBarMesh, AHalfCapsuleIsItsOutlineAndFringeZippedFromTheSplitEdge)
{
    // 0.01 of 200 x 4 at scale 2: r 2, t = ceil(2 x 2 x pi / 6) = 3, the split
    // at r: the progress part is a half-disc of radius 2 around (2, 2).
    const int t = AppleProgressBar::capSegments(2, 4);
    EXPECT_EQ(t, 3);
    ShapeMesh mesh;
    AppleProgressBar::addHalfCapsule(mesh, 0, 0, 2, 4, 0xFF00FF00u, 2, t, true);
    const int n = 2 * t + 4;
    ASSERT_EQ(mesh.vertexCount(), 2 * n);
    EXPECT_EQ(mesh.triangleCount(), 2 * (t + 1) + 2 * n);
    for (int i = 0; i < n; ++i) {
        const ShapeVertex& v = mesh.vertices[size_t(i)];
        EXPECT_NEAR(std::hypot(v.x - 2, v.y - 2), i == 0 || i == n - 1 ? 2 : 2, 1e-5) << i;
        EXPECT_LE(v.x, 2 + 1e-5f);
        EXPECT_EQ(mesh.vertices[size_t(n + i)].color, 0u); // the fringe
        EXPECT_EQ(mesh.vertices[size_t(n + i)].offsetX, -v.offsetX);
    }
    // Vertex t is the cap's outermost point, vertex t + 1 the same point.
    EXPECT_NEAR(mesh.vertices[size_t(1 + t)].x, 0, 1e-5);
    EXPECT_NEAR(mesh.vertices[size_t(2 + t)].x, 0, 1e-5);
    for (uint16_t index : mesh.indices)
        EXPECT_LT(index, mesh.vertexCount());

    const struct {
        float scale, h;
        int t;
    } segments[] = {{1, 4, 3}, {2, 8, 5}, {1, 200, 36}, {1, std::numeric_limits<float>::quiet_NaN(), 3}};
    for (const auto& c : segments)
        EXPECT_EQ(AppleProgressBar::capSegments(c.scale, c.h), c.t) << c.h;
}

TEST_F(ProgressBar, APartialBarIsOneMeshDrawAndTheEndsAreOneRoundedRectangle)
{
    struct Case {
        float w, h, p;
        bool mesh;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{200, 4, 0.6f, true}, {200, 4, 0, false}, {200, 4, 1, false}, {200, 4, 3, false},
        {200, 4, nan, false}, {200, 4, 0.01f, true}};
    for (const Case& c : cases) {
        AppleProgressBar* b = bar(c.w, c.h, c.p);
        GLRecorder gl;
        const PixelImage image = frame(200, 4, 2, [&](CanvasPainter&) {
            paintItem(b);
            EXPECT_EQ(opCount(), 1) << c.p;
        });
        EXPECT_EQ(gl.count("glDrawElements"), 1) << c.p;
        // The middle shows the progress tint past the split, else the track.
        const uint32_t middle = image.at(200, 4);
        const bool green = (middle >> 8 & 0xFF) > 0xA0 && (middle & 0xFF) < 0x40;
        EXPECT_EQ(green, c.p >= 1 || (c.mesh && c.p > 0.5f)) << c.p;
    }
    // A size that is not a number paints nothing.
    begin(200, 4, 1);
    paintItem(bar(nan, 4, 0.5f));
    paintItem(bar(200, nan, 0.5f));
    EXPECT_EQ(opCount(), 0);
    end();
}

TEST_F(ProgressBar, ABarTallerThanWideSplitsAtHalfItsWidth)
{
    for (float p : {0.1f, 0.9f}) {
        AppleProgressBar* b = bar(4, 20, p);
        const PixelImage image = frame(4, 20, 2, [&](CanvasPainter&) { paintItem(b); });
        // Left of x 2 the progress tint, right of it the track, at any height.
        for (int y : {10, 20, 30}) {
            EXPECT_EQ(image.at(1, y) & 0xFFFFFF, 0x00C000u) << p << " " << y;
            EXPECT_EQ(image.at(6, y) & 0xFFFFFF, 0x808080u) << p << " " << y;
        }
    }
}

} // namespace
