/*
 * Paints whole items with linear gradients and compares their pixels with the colour ramp
 * evaluated on the CPU. The same gradient object feeds the item and buildRamp, while
 * worstAgainstRamp turns each pixel centre into a position on the axis. That position must be in
 * the unit the ramp was built with: fractions of the axis for the ellipse, item units for the
 * rectangle.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/items/ellipse.h"
#include "runtime/items/gradient.h"
#include "runtime/items/gradient_color_ramp.h"
#include "runtime/items/rectangle.h"
#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

// The stops are appended in the order given, which need not be sorted: the tests pass 0.7 before
// 0.2 and 50 before 20. Gradient and stops belong to objects and are used until its release. With
// pixel set, positions are item units instead of fractions.
Gradient::Linear* makeGradient(RootedItems& objects, const std::vector<std::pair<float, uint32_t>>& stops, bool pixel)
{
    auto* g = objects.make<Gradient::Linear>();
    for (const auto& [at, argb] : stops) {
        // The two stop types have no common pointer type the conditional could pick by itself,
        // hence the casts to the base.
        GradientStop* s = pixel ? static_cast<GradientStop*>(objects.make<Gradient::PixelStop>())
                                : static_cast<GradientStop*>(objects.make<Gradient::Stop>());
        s->setStop(at);
        s->setColor(Color::fromArgb(argb));
        g->appendStop(s);
    }
    return g;
}

// The worst channel difference to the ramp sampled at each pixel centre's
// axis position (t in the ramp's unit), over the pixels inside says yes to.
int worstAgainstRamp(const PixelImage& image, const GradientColorRamp& ramp,
    const std::function<float(float, float)>& t, const std::function<bool(float, float)>& inside)
{
    // Starts at zero, so an inside that accepts no pixel would give a perfect result. It must let
    // enough of the image through for the bound to mean something.
    int worst = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            if (!inside(cx, cy))
                continue;
            GradientColorRamp::Cursor cursor(&ramp);
            // The image holds premultiplied colours, so the ramp's colour is converted before the
            // channels are compared.
            const uint32_t expected = cursor.colorAt(t(cx, cy)).premultiplied();
            const uint32_t actual = image.at(x, y);
            for (int k = 0; k < 32; k += 8)
                worst = std::max(worst, std::abs(int((expected >> k) & 0xFF) - int((actual >> k) & 0xFF)));
        }
    return worst;
}

} // namespace

TEST(GradientPixels, EllipseFollowsTheRampAlongADiagonalAxis)
{
    ASSERT_TRUE(pixelTestContext());
    RootedItems objects;
    auto* ellipse = objects.make<KEllipse>();
    ellipse->setWidth(120);
    ellipse->setHeight(80);
    Gradient::Linear* g = makeGradient(objects, {{0.7f, 0xFF2040FF}, {0.2f, 0xFFFF2000}, {1.2f, 0xFFFFFFFF}}, false);
    g->setX1(0.1f);
    g->setY1(0);
    g->setX2(0.9f);
    g->setY2(1);
    ellipse->setColor(Color::fromArgb(0xFF00FF00));
    ellipse->setGradient(g);
    const PixelImage image = paintRootItem(ellipse, 120, 80);

    // Stops are fractions of the axis; the fill leads up to 0.2.
    GradientColorRamp ramp;
    // A length of 1 keeps the stops as fractions, matching the projection below.
    Gradient::Linear::buildRamp(ramp, Color::fromArgb(0xFF00FF00), 0, g, Color(0xFF000000ull), 1, 1);
    // The axis in item units: 0.1 and 0.9 of the width 120 are 12 and 108, and y runs over the
    // full 80. Projecting the centre 60, 40 gives (48 * 96 + 40 * 80) / 15616 = 0.5, the middle of
    // the axis.
    const float sx = 12, sy = 0, ex = 108, ey = 80, dx = ex - sx, dy = ey - sy, l2 = dx * dx + dy * dy;
    const int worst = worstAgainstRamp(
        image, ramp, [&](float x, float y) { return ((x - sx) * dx + (y - sy) * dy) / l2; },
        [&](float x, float y) {
            // Two pixels inside the edge, and more than a pixel from a ramp
            // break (the strip's texel filtering rounds the corner there).
            const float u = (x - 60) / 58, v = (y - 40) / 38;
            const float at = ((x - sx) * dx + (y - sy) * dy) / l2, pixel = 1.5f / std::sqrt(l2);
            return u * u + v * v < 1 && std::fabs(at - 0.2f) > pixel && std::fabs(at - 0.7f) > pixel;
        });
    EXPECT_LE(worst, 1);
    objects.release();
}

TEST(GradientPixels, RectangleBandsFollowPixelStops)
{
    ASSERT_TRUE(pixelTestContext());
    RootedItems objects;
    auto* rect = objects.make<KRectangle>();
    rect->setWidth(90);
    rect->setHeight(70);
    rect->setColor(Color::fromArgb(0xFF000000));
    Gradient::Linear* g = makeGradient(objects, {{50, 0xFF10E0A0}, {20, 0xFFFF0000}}, true);
    g->setOrientation(Gradient::Linear::Horizontal);
    rect->setGradient(g);
    const PixelImage image = paintRootItem(rect, 90, 70);

    // Item units along the width: black to red at 20, to green at 50.
    GradientColorRamp ramp;
    // Built over the width of 90, so x itself is the position on the ramp. At x = 10.5 the colour
    // is just over halfway from black to red, a red channel of about 134.
    Gradient::Linear::buildRamp(ramp, Color::fromArgb(0xFF000000), 0, g, Color(0xFF000000ull), 90, 90);
    // Every pixel counts here, as the rectangle fills the image and has no curved edge. The breaks
    // at 20 and 50 fall between pixels, with the nearest centres half a unit away.
    EXPECT_LE(worstAgainstRamp(
                  image, ramp, [](float x, float) { return x; }, [](float, float) { return true; }),
        1);
    objects.release();
}
