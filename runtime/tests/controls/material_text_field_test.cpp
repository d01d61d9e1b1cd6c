/*
 * Paints a MaterialTextField into a pixel image and checks single pixels for its fill, bottom
 * indicator, and outline with or without a gap. A test sets the properties, paints, and samples
 * points just inside and outside the expected edges. The gap's ends are also checked as plain
 * numbers through gapEnds, which needs no painting.
 */
#include "runtime/controls/material_text_field.h"

#include "controls/control_painting_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

const Color Red = Color::fromArgb(0xFFFF0000);
const Color Blue = Color::fromArgb(0xFF0000FF);
const Color Clear = Color::fromArgb(0);

class TextFieldContainer : public ControlPainting {
protected:
    PixelImage paint(MaterialTextField* field)
    {
        return frame(field->width(), field->height(), 1, [&](CanvasPainter&) { paintItem(field); });
    }
    // Image pixels hold red in the lowest byte and blue in the third, unlike the ARGB values the
    // colours are built from. The wide thresholds accept pixels that are slightly blended at an
    // edge.
    static bool red(uint32_t p) { return (p & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) < 0x40; }
    static bool blue(uint32_t p) { return ((p >> 16) & 0xFF) > 0xC0 && (p & 0xFF) < 0x40; }
    static bool empty(uint32_t p) { return (p >> 24) == 0; }
};

TEST_F(TextFieldContainer, TheDefaultsFillOpaqueBlackWithoutAnIndicator)
{
    auto* f = make<MaterialTextField>(100, 56);
    const PixelImage image = paint(f);
    EXPECT_EQ(image.at(50, 28), 0xFF000000u);
    EXPECT_EQ(image.at(50, 55), 0xFF000000u);
    EXPECT_EQ(image.at(0, 55), 0xFF000000u); // square bottom corners
    EXPECT_TRUE(empty(image.at(0, 0))); // rounded top ones
}

TEST_F(TextFieldContainer, TheFilledIndicatorLiesAlongTheBottom)
{
    auto* f = make<MaterialTextField>(100, 56);
    f->setLineWidth(2);
    f->setLineColor(Red);
    f->setFillColor(Blue);
    const PixelImage image = paint(f);
    // Width 2 on a height of 56 covers rows 54 and 55, and row 53 is fill again. The columns 0 and
    // 99 show that the line reaches both ends.
    for (int x : {0, 50, 99}) {
        EXPECT_TRUE(red(image.at(x, 54))) << x;
        EXPECT_TRUE(red(image.at(x, 55))) << x;
    }
    EXPECT_TRUE(blue(image.at(50, 53)));
}

TEST_F(TextFieldContainer, TheOutlineIsInsetByHalfItsWidthAndLeavesTheGapOpen)
{
    auto* f = make<MaterialTextField>(100, 40);
    // Style 1 is the outlined form; the tests above leave the style at its default, which is
    // filled.
    f->setStyle(1);
    f->setLineWidth(2);
    f->setLineColor(Red);
    f->setFillColor(Clear);
    // Closed: the band from 0 to 2 on every edge, nothing inside.
    PixelImage image = paint(f);
    EXPECT_TRUE(red(image.at(0, 20)) && red(image.at(1, 20)));
    EXPECT_TRUE(red(image.at(99, 20)) && red(image.at(50, 39)));
    EXPECT_TRUE(red(image.at(20, 0)) && red(image.at(20, 1)));
    EXPECT_TRUE(empty(image.at(2, 20)));
    EXPECT_TRUE(empty(image.at(50, 20))); // a transparent fill strokes only

    // gapX 12, gapWidth 40: the left end -8 is raised to 4, the right is 32.
    EXPECT_EQ(MaterialTextField::gapEnds(12, 40, 100), (std::pair<float, float>{4, 32}));
    f->setGapX(12);
    f->setGapWidth(40);
    image = paint(f);
    // Row 1 lies within the outline's band. Columns 8 to 30 fall between the gap's ends 4 and 32,
    // and the columns from 34 on lie past it.
    for (int x : {8, 20, 30})
        EXPECT_TRUE(empty(image.at(x, 1))) << x;
    for (int x : {34, 60, 90})
        EXPECT_TRUE(red(image.at(x, 1))) << x;
    EXPECT_TRUE(red(image.at(0, 20)));

    // Values that are not finite count as 0: a closed outline of width 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    f->setGapWidth(nan);
    f->setGapX(std::numeric_limits<float>::infinity());
    f->setLineWidth(nan);
    // Both ends come out as 0 and are raised to 4, so the gap is empty instead of reversed.
    EXPECT_EQ(MaterialTextField::gapEnds(nan, nan, 100), (std::pair<float, float>{4, 4}));
    image = paint(f);
    EXPECT_TRUE(empty(image.at(50, 20)));
}

} // namespace
