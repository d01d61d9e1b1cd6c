#include "runtime/items/gradient.h"
#include "runtime/items/gradient_color_ramp.h"
#include "runtime/items/gradient_painting.h"
#include "runtime/paint/shape_mesh.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

const Color Fill = Color::fromArgb(0xFF101010);
const Color Transparent(0xFF000000ull);

Color gray(int v)
{
    return Color::fromArgb(0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v));
}

class GradientObjects : public ::testing::Test {
protected:
    RootedItems objects;
    void TearDown() override { objects.release(); }

    Gradient::Linear* linear(const std::vector<std::pair<float, int>>& stops, bool pixel = false)
    {
        auto* g = objects.make<Gradient::Linear>();
        for (const auto& [at, v] : stops) {
            GradientStop* s = pixel ? static_cast<GradientStop*>(objects.make<Gradient::PixelStop>())
                                    : static_cast<GradientStop*>(objects.make<Gradient::Stop>());
            s->setStop(at);
            s->setColor(gray(v));
            g->appendStop(s);
        }
        return g;
    }
    // The ramp as (position, gray level) pairs.
    static std::vector<std::pair<float, int>> entries(const GradientColorRamp& ramp)
    {
        std::vector<std::pair<float, int>> out;
        for (int32_t i = 0; i < ramp.size(); ++i)
            out.emplace_back(ramp.at(i).position, int(ramp.at(i).color.word() & 0xFF));
        return out;
    }
};

} // namespace

TEST_F(GradientObjects, RampsFollowTheInsertionRules)
{
    struct Case {
        const char* what;
        std::vector<std::pair<float, int>> stops;
        std::vector<std::pair<float, int>> ramp;
    };
    const std::vector<Case> cases = {
        {"declared out of order, fill leading", {{0.8f, 80}, {0.2f, 20}}, {{0, 16}, {0.2f, 20}, {0.8f, 80}}},
        {"equal in a row: both, in order", {{0.5f, 1}, {0.5f, 2}}, {{0, 16}, {0.5f, 1}, {0.5f, 2}}},
        {"an ascending step", {{0, 1}, {0.5f, 1}, {0.5f, 2}, {1, 2}}, {{0, 1}, {0.5f, 1}, {0.5f, 2}, {1, 2}}},
        {"equal apart: both, in order", {{0.5f, 1}, {0.8f, 8}, {0.5f, 3}}, {{0, 16}, {0.5f, 1}, {0.5f, 3}, {0.8f, 8}}},
        {"a stop at 0: no fill", {{0, 5}, {1, 9}}, {{0, 5}, {1, 9}}},
        {"below 0: no fill", {{-0.5f, 5}}, {{-0.5f, 5}}},
        {"NaN counts as 0", {{NAN, 7}, {1, 9}}, {{0, 7}, {1, 9}}},
        {"beyond inline room", {{0.1f, 1}, {0.4f, 4}, {0.3f, 3}, {0.2f, 2}, {0.9f, 9}},
            {{0, 16}, {0.1f, 1}, {0.2f, 2}, {0.3f, 3}, {0.4f, 4}, {0.9f, 9}}},
    };
    for (const Case& c : cases) {
        GradientColorRamp ramp;
        Gradient::Linear::buildRamp(ramp, Fill, 0, linear(c.stops), Transparent, 1, 1);
        EXPECT_EQ(entries(ramp), c.ramp) << c.what;
    }
    // No gradient at all: the fill alone.
    GradientColorRamp ramp;
    Gradient::Linear::buildRamp(ramp, Fill, 0, nullptr, Transparent, 1, 1);
    EXPECT_EQ(entries(ramp), (std::vector<std::pair<float, int>>{{0, 16}}));
}

TEST_F(GradientObjects, PixelStopsScaleAndOverlaysComposite)
{
    // A pixel stop at 20 on an axis of 200 units lands at a tenth of it.
    GradientColorRamp ramp;
    Gradient::Linear::buildRamp(ramp, Fill, 0, linear({{20, 50}}, true), Transparent, 1, 200);
    ASSERT_EQ(ramp.size(), 2);
    EXPECT_FLOAT_EQ(ramp.at(1).position, 0.1f);
    // A zero divisor gives an infinite position, sorted to the end.
    Gradient::Linear::buildRamp(ramp, Fill, 0, linear({{20, 50}, {0.5f, 60}}, true), Transparent, 1, 0);
    EXPECT_EQ(ramp.at(ramp.size() - 1).position, INFINITY);
    // An opaque overlay covers every colour, the fill's too.
    const Color red = Color::fromArgb(0xFFFF0000);
    Gradient::Linear::buildRamp(ramp, Fill, 0, linear({{0.5f, 60}}), red, 1, 1);
    for (int32_t i = 0; i < ramp.size(); ++i)
        EXPECT_EQ(ramp.at(i).color.word(), red.word());
}

TEST(GradientColorRamp, CursorSamplesForward)
{
    GradientColorRamp ramp;
    const Color red = Color::fromArgb(0xFFFF0000);
    ramp.insert(0.2f, Transparent);
    ramp.insert(0.6f, red);
    GradientColorRamp::Cursor cursor(&ramp);
    EXPECT_EQ(cursor.nextBreakAfter(0), 0.2f);
    EXPECT_EQ(cursor.colorAt(0).word(), Transparent.word()); // below the first: the first
    // From transparent a quarter of the way: pure red, a quarter opaque.
    const Color quarter = cursor.colorAt(0.3f);
    EXPECT_EQ(quarter.word() & 0xFFFFFFu, 0xFF0000u);
    EXPECT_NEAR(quarter.alpha(), 64, 1);
    EXPECT_EQ(cursor.nextBreak(), 0.6f);
    EXPECT_EQ(cursor.nextBreakAfter(0.3f), 0.6f);
    EXPECT_EQ(cursor.colorAt(0.6f).word(), red.word());
    EXPECT_EQ(cursor.colorAt(5).word(), red.word()); // at or past the last: the last
    EXPECT_EQ(cursor.nextBreak(), FLT_MAX);
    EXPECT_EQ(cursor.nextBreakAfter(7), FLT_MAX);
}

TEST_F(GradientObjects, CoordinatesFollowTheOrientationUntilSet)
{
    auto* g = objects.make<Gradient::Linear>();
    EXPECT_EQ(g->orientation(), Gradient::Linear::Vertical);
    EXPECT_FLOAT_EQ(g->x1(), 0.5f);
    EXPECT_FLOAT_EQ(g->y1(), 0);
    EXPECT_FLOAT_EQ(g->y2(), 1);

    auto* h = objects.make<Gradient::Linear>();
    h->setX1(0.2f);
    h->setOrientation(Gradient::Linear::Horizontal);
    EXPECT_FLOAT_EQ(h->x1(), 0.2f);
    EXPECT_FLOAT_EQ(h->y1(), 0.5f);
    EXPECT_FLOAT_EQ(h->x2(), 1);
    EXPECT_FLOAT_EQ(h->y2(), 0.5f);
    // A default read before the change is rewritten by it.
    EXPECT_FLOAT_EQ(g->y2(), 1);
    g->setOrientation(Gradient::Linear::Horizontal);
    EXPECT_FLOAT_EQ(g->y2(), 0.5f);
    EXPECT_FLOAT_EQ(g->x2(), 1);
}

TEST_F(GradientObjects, BandsRunAlongTheOrientation)
{
    // Stops at 0.25, 2 (past the end) and 0.25 again (a sharp step) over a
    // 100-unit height: rows at 0, 25, 25 and 100.
    Gradient::Linear* g = linear({{0.25f, 40}, {2, 100}, {0.25f, 200}});
    ShapeMesh mesh;
    GradientPainting::bandMesh(mesh, g, Fill, Transparent, 0, 50, 100);
    ASSERT_EQ(mesh.vertexCount(), 8);
    const float ys[4] = {0, 25, 25, 100};
    // Premultiplied opaque grays: the red byte is the level.
    // At 100 the colour is 75/175 of the way from 200 to 100 (at 200 units).
    const int levels[4] = {16, 40, 200, 157};
    for (int r = 0; r < 4; ++r) {
        EXPECT_FLOAT_EQ(mesh.vertices[size_t(2 * r)].y, ys[r]);
        EXPECT_FLOAT_EQ(mesh.vertices[size_t(2 * r + 1)].x, 50);
        EXPECT_NEAR(int(mesh.vertices[size_t(2 * r)].color & 0xFF), levels[r], 1) << r;
    }
    EXPECT_EQ(mesh.triangleCount(), 6);
    EXPECT_EQ(GradientPainting::effectiveGradient(objects.make<Gradient::Linear>()), nullptr); // no stops
    EXPECT_EQ(GradientPainting::effectiveGradient(g), g);
}
