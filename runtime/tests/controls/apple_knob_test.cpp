/*
 * Paints lines and knobs into a recorded canvas frame and checks them in two ways: by how many
 * operations a paint adds to the script, and by the pixels read back once the frame has run. An
 * operation count is meaningful only as a difference, so the tests take opCount after begin and
 * again after painting. The knob tests also watch shadowRenders, a counter kept per style by
 * AppleKnob and not by an instance, which tells a reused shadow from one rendered anew. Pixel
 * words hold alpha in the top byte and red in the lowest, so opaque red reads 0xFF0000FF although
 * the Color is built from 0xFFFF0000.
 */
#include "core/device/device_info.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/controls/apple_knob.h"
#include "runtime/controls/apple_lines.h"
#include "runtime/paint/sprite_atlas.h"

#include "controls/control_painting_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const Color Red = Color::fromArgb(0xFFFF0000);

uint32_t alphaOf(uint32_t pixel)
{
    return pixel >> 24;
}

// The device scale of the run time, set for one test.
class ScreenScale {
public:
    // The scale is set through a static call and so outlives any item. Tying the reset to the
    // destructor makes it happen even when a fatal assertion leaves the test early. The reset
    // writes 0 and does not bring back an earlier scale.
    explicit ScreenScale(float s) { DeviceInfo::setScale(s); }
    ~ScreenScale() { DeviceInfo::setScale(0); }
};

class AppleControls : public ControlPainting { };

TEST_F(AppleControls, LinesAreOneDevicePixelUnlessAdjustedForScale)
{
    ScreenScale scale(2);
    auto* h = make<AppleHLine>(100, 0.5f);
    h->setColor(Red);
    EXPECT_EQ(h->implicitSize(0), 0);
    // One device pixel at scale 2 is 1 / 2 = 0.5 points. The other axis reports 0, as a line has
    // no length of its own.
    EXPECT_EQ(h->implicitSize(1), 0.5f);
    auto* v = make<AppleVLine>(0.5f, 30);
    EXPECT_EQ(v->implicitSize(0), 0.5f);
    EXPECT_EQ(v->implicitSize(1), 0);
    EXPECT_EQ(h->layoutTraits(), (Item::LayoutTraits{{0, 0, 1, 0}}));
    EXPECT_EQ(v->layoutTraits(), (Item::LayoutTraits{{0, 0, 2, 0}}));

    PixelImage thin = frame(100, 4, 2, [&](CanvasPainter&) { paintItem(h); });
    EXPECT_EQ(thin.at(100, 0), 0xFF0000FFu);
    EXPECT_EQ(thin.at(100, 1), 0u);
    h->setAdjustForScale(true);
    // Adjusted for scale the same item covers two device rows, 0 and 1, so row 2 is the first
    // empty one.
    PixelImage adjusted = frame(100, 4, 2, [&](CanvasPainter&) { paintItem(h); });
    EXPECT_EQ(adjusted.at(100, 1), 0xFF0000FFu);
    EXPECT_EQ(adjusted.at(100, 2), 0u);

    // Nothing for an empty line.
    h->setHeight(0);
    begin(10, 10);
    const int32_t before = opCount();
    paintItem(h);
    EXPECT_EQ(opCount(), before);
}

TEST_F(AppleControls, BoundingRectanglesGrowByTheStylesShadowMargins)
{
    struct Case {
        int32_t style;
        KRect bounds;
    };
    // The rectangles are edges, not sizes, around a 60 x 40 knob. Legacy reaches 11.5 to each
    // side, 9 above and 54 - 40 = 14 below; the margins of all four styles are larger below than
    // above. The styles 4 and -1 lie just outside the range and add no margin.
    const Case cases[] = {
        {AppleKnob::Legacy, {-11.5f, -9, 71.5f, 54}},
        {AppleKnob::ModernSlider, {-32, -25.5f, 92, 78.5f}},
        {AppleKnob::ModernSwitch, {-10, -7, 70, 53}},
        {AppleKnob::ModernSegmented, {-10, -7, 70, 53}},
        {4, {0, 0, 60, 40}},
        {-1, {0, 0, 60, 40}},
    };
    auto* knob = make<AppleKnob>(60, 40);
    EXPECT_EQ(knob->implicitSize(0), 28);
    EXPECT_EQ(knob->implicitSize(1), 28);
    for (const Case& c : cases) {
        knob->setStyle(c.style);
        EXPECT_EQ(knob->boundingRect(), c.bounds) << "style " << c.style;
    }
}

TEST_F(AppleControls, LargeKnobsStretchOneCachedShadowPerStyleSmallOnesPaintItDirectly)
{
    for (int32_t style = 0; style < AppleKnob::StyleCount; ++style) {
        const int rendered = AppleKnob::shadowRenders(style);
        // Two paints with one render between them: the second must find the shadow that the first
        // one left in the cache.
        for (int repeat = 0; repeat < 2; ++repeat) {
            begin(100, 100);
            const int32_t before = opCount();
            AppleKnob::paintKnob(canvas->recorder().painter(), KRect(10, 10, 70, 50), style, Red, true);
            // The stretched layer strip and the body.
            EXPECT_EQ(opCount() - before, 2) << "style " << style;
            execute();
        }
        EXPECT_EQ(AppleKnob::shadowRenders(style), rendered + 1) << "style " << style;
        // The cached shadow's bounds lie on whole coordinates and reach past the left edge and
        // below 28, the knob's implicit height.
        const KRect b = AppleKnob::shadowBounds(style);
        EXPECT_EQ(b, b.roundedOut());
        EXPECT_LT(b.x0, 0);
        EXPECT_GT(b.y1, 28);

        begin(100, 100);
        const int32_t before = opCount();
        // From 10 to 37 the knob is 27 wide, one less than the implicit 28. At this width the
        // cached shadow is not stretched, and the render count must stay where it was.
        AppleKnob::paintKnob(canvas->recorder().painter(), KRect(10, 10, 37, 50), style, Red, true);
        EXPECT_GT(opCount() - before, 2) << "style " << style; // the shadows one by one
        EXPECT_EQ(AppleKnob::shadowRenders(style), rendered + 1);
        end();
    }
}

TEST_F(AppleControls, WithoutShadowOnlyTheBodyIsFilled)
{
    struct Case {
        int32_t style;
        // (x, y, expected coverage): 255 full, 0 none, else about half.
        int points[6][3];
    };
    // The points follow from the body's edges. The switch body spans 0.5 to 27.5 in y, so rows 0
    // and 27 are half covered, row 14 is full and row 28 is empty. The -1 marks a corner pixel
    // that the rounding cuts, where only "less than full" is asked.
    const Case cases[] = {
        // Body 59 x 27 at (0.5, 0.5), radius 13.5.
        {AppleKnob::ModernSwitch,
            {{30, 14, 255}, {30, 0, 128}, {30, 27, 128}, {30, 28, 0}, {0, 14, 128}, {59, 14, 128}}},
        // The whole rectangle, radius 7.
        {AppleKnob::ModernSegmented,
            {{30, 20, 255}, {30, 0, 255}, {30, 39, 255}, {0, 20, 255}, {59, 20, 255}, {0, 0, -1}}},
    };
    for (const Case& c : cases) {
        const int rendered = AppleKnob::shadowRenders(c.style);
        begin(60, 40);
        const int32_t before = opCount();
        AppleKnob::paintKnob(canvas->recorder().painter(), KRect(0, 0, 60, 40), c.style, Red, false);
        EXPECT_EQ(opCount() - before, 1);
        PixelImage image = execute();
        EXPECT_EQ(AppleKnob::shadowRenders(c.style), rendered);
        for (const auto& point : c.points) {
            // The colour is opaque and nothing lies beneath the body, so a pixel's alpha is its
            // coverage. Half-covered edges get a tolerance of 40, while full and empty pixels must
            // match exactly.
            const uint32_t a = alphaOf(image.at(point[0], point[1]));
            if (point[2] == 255 || point[2] == 0)
                EXPECT_EQ(a, uint32_t(point[2])) << point[0] << ", " << point[1];
            else if (point[2] > 0)
                EXPECT_NEAR(double(a), point[2], 40) << point[0] << ", " << point[1];
            else
                EXPECT_LT(a, 255u) << point[0] << ", " << point[1];
        }
    }
}

TEST_F(AppleControls, AStyleOutsideTheFourDrawsNothing)
{
    begin(60, 40);
    // One count spans all three paints, two through the static function and one through an item,
    // so a single stray operation from either route shows up.
    const int32_t before = opCount();
    AppleKnob::paintKnob(canvas->recorder().painter(), KRect(0, 0, 60, 40), 4, Red, true);
    AppleKnob::paintKnob(canvas->recorder().painter(), KRect(0, 0, 60, 40), -3, Red, true);
    auto* knob = make<AppleKnob>(60, 40);
    knob->setStyle(9);
    paintItem(knob);
    EXPECT_EQ(opCount(), before);
}

TEST_F(AppleControls, TheKnobIsOpaqueAndTheWhiteLegacyKnobComesFromTheSprite)
{
    auto* knob = make<AppleKnob>(60, 28);
    // Only the three colour channels are compared; the default's alpha is left open.
    EXPECT_EQ(knob->color().word() & 0xFFFFFFu, 0xFFFFFFu); // white by default
    knob->setStyle(AppleKnob::ModernSwitch);
    // Half-transparent red has to come out with alpha 255: the knob takes the colour's channels
    // and drops its alpha.
    knob->setColor(Color::fromArgb(0x80FF0000));
    PixelImage image = frame(60, 28, 1, [&](CanvasPainter&) { paintItem(knob); });
    EXPECT_EQ(image.at(30, 14), 0xFF0000FFu);

    // Pure white at alpha 0, pixel scale 1: one strip of the atlas.
    knob->setStyle(AppleKnob::Legacy);
    knob->setColor(Color::fromArgb(0x00FFFFFF));
    begin(100, 60);
    int32_t before = opCount();
    paintItem(knob);
    ASSERT_EQ(opCount() - before, 1);
    // The index taken before painting is that of the operation just added. The count is asserted
    // first because reading the script there needs that operation to exist.
    const auto* strip = static_cast<const CanvasPainter::TextureStripPayload*>(script->op(before)->payload);
    EXPECT_EQ(strip->texture, BuiltinImages::atlasTexture());
    EXPECT_EQ(strip->count, 8);
    end();

    // In light grey it is painted: the cached shadow and the body.
    knob->setColor(Color::fromArgb(0xFFDDDDDD));
    begin(100, 60);
    before = opCount();
    paintItem(knob);
    EXPECT_EQ(opCount() - before, 2);
    end();
}

TEST_F(AppleControls, ANarrowWhiteLegacyKnobMeetsItsCapsWithoutASeam)
{
    // The knob at (10, 10): its sprite's shadow reaches 7.5 left and right
    // of it. The darkest shadow of each row of a wide knob bounds the
    // narrow one's: caps that overlapped would draw it twice.
    auto shadowRows = [&](float w) {
        // The frame is 20 wider than the knob, which leaves 10 on each side once the knob is moved
        // to (10, 10). That holds the shadow's whole reach of 7.5.
        auto* knob = make<AppleKnob>(w, 28);
        knob->setStyle(AppleKnob::Legacy);
        PixelImage image = frame(w + 20, 50, 1, [&](CanvasPainter& p) {
            p.translate(10, 10);
            paintItem(knob);
        });
        return image;
    };
    const PixelImage wide = shadowRows(60);
    for (float w : {27.0f, 20.0f, 9.0f}) {
        const PixelImage narrow = shadowRows(w);
        const int right = int(w) + 20;
        // The knob covers rows 10 to 38, so these rows lie above and below it and show nothing but
        // shadow.
        for (int y : {6, 8, 40, 43, 46}) {
            uint32_t most = 0;
            for (int x = 0; x < 80; ++x)
                most = std::max(most, alphaOf(wide.at(x, y)));
            for (int x = 0; x < right; ++x) {
                // Drawing a shadow twice is far outside the margin of 2: alpha 60 laid over itself
                // gives about 60 + 60 x (1 - 60 / 255) = 106.
                EXPECT_LE(alphaOf(narrow.at(x, y)), most + 2) << "width " << w << " at " << x << ", " << y;
                // The caps mirror each other.
                const int mirror = right - 1 - x;
                EXPECT_NEAR(int(alphaOf(narrow.at(x, y))), int(alphaOf(narrow.at(mirror, y))), 24)
                    << "width " << w << " at " << x << ", " << y;
            }
        }
    }
}

} // namespace
