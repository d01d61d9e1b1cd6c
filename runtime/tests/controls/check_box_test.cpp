/*
 * Checks the check box's states under scripted touches and its look against pictures built from
 * the expected sprites. For the looks, paintBox() paints the real control and paintSprites() draws
 * chosen sprites in a frame of the same size and scale. samePicture() then compares the two pixel
 * by pixel, so a test only names sprites and rectangles.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/controls/check_box.h"
#include "runtime/paint/sprite_atlas.h"

#include "controls/control_painting_fixture.h"
#include "support/input_recording.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

class CheckBoxTaps : public ControlTouches {
protected:
    CheckBoxTaps() : ControlTouches(100, 100) { }
};

TEST_F(CheckBoxTaps, ATapCyclesMixedToCheckedToUncheckedAndDisabledTapsDoNothing)
{
    auto* box = items.make<CheckBox>();
    box->setWidth(14);
    box->setHeight(14);
    // Starting from Mixed lets two taps cover both changes: the first gives Checked, the second
    // Unchecked.
    box->setState(CheckBox::Mixed);
    root.setItem(box);
    ASSERT_EQ(runInputScript(canvas, &root, "press 1 at 7,7 @0ms", 0.016), "");
    EXPECT_TRUE(box->isPressed());
    ASSERT_EQ(runInputScript(canvas, &root, "release 1 @48ms", 0.016), "");
    EXPECT_FALSE(box->isPressed());
    EXPECT_EQ(box->state(), CheckBox::Checked);
    ASSERT_EQ(runInputScript(canvas, &root, "press 1 at 7,7 @0ms; release 1 @48ms", 0.016), "");
    EXPECT_EQ(box->state(), CheckBox::Unchecked);

    // A disabled box ignores the press itself, so it never looks pressed and the release has
    // nothing to complete.
    box->setEnabled(false);
    ASSERT_EQ(runInputScript(canvas, &root, "press 1 at 7,7 @0ms", 0.016), "");
    EXPECT_FALSE(box->isPressed());
    ASSERT_EQ(runInputScript(canvas, &root, "release 1 @48ms", 0.016), "");
    EXPECT_EQ(box->state(), CheckBox::Unchecked);
    EXPECT_EQ(box->implicitSize(0), 14);
    // The bounds reach 2 points past the 14 x 14 box on each side, hence -2 to 16.
    EXPECT_EQ(box->boundingRect(), KRect(-2, -2, 16, 16));
}

// Equal pictures that show something.
::testing::AssertionResult samePicture(const PixelImage& a, const PixelImage& b)
{
    if (a.empty() || a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure() << "sizes differ";
    // Two blank pictures would also be equal. Requiring at least one non-zero pixel keeps a
    // control that paints nothing from passing.
    bool drawn = false;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        // Pixels are stored row by row, so the message turns the index into column and row: in a
        // picture 28 wide, index 30 is 2,1.
        if (a.pixels[i] != b.pixels[i])
            return ::testing::AssertionFailure()
                << "pixel " << i % size_t(a.width) << "," << i / size_t(a.width) << " differs";
        drawn |= a.pixels[i] != 0;
    }
    if (!drawn)
        return ::testing::AssertionFailure() << "nothing drawn";
    return ::testing::AssertionSuccess();
}

class CheckBoxLooks : public ControlPainting {
protected:
    // The check box as the root's item, painted in a frame of its size.
    PixelImage paintBox(CheckBox* box, bool dark, bool focused)
    {
        root.setItem(box);
        root.setWindowFocused(focused);
        begin(box->width(), box->height(), 2);
        // The appearance is set once the frame has begun and before the item paints in it.
        data.appearance = dark ? 1 : 0;
        paintItem(box);
        PixelImage image = execute();
        // Detaching the box leaves the root free for the next call, which may bring another box.
        root.setItem(nullptr);
        return image;
    }
    // Two sprites at their own size at item positions.
    PixelImage paintSprites(float w, float h, std::pair<int, KRect> a, std::pair<int, KRect> b)
    {
        CanvasPainter& p = begin(w, h, 2);
        p.drawSprite(a.second, a.first, 1);
        // Sprite 0 stands for no second sprite, as for an unchecked box without a mark.
        if (b.first)
            p.drawSprite(b.second, b.first, 1);
        return execute();
    }
};

TEST_F(CheckBoxLooks, TheSpritesFollowTheWindowAndAppearanceAndCentreInTheItem)
{
    auto* box = make<CheckBox>(14, 14);
    box->setState(CheckBox::Checked);
    const KRect small(0, 0, 14, 14);
    // Light: an inactive window shows the outline box and the grey mark;
    // the next paint in a key window the filled box and the white mark,
    // without any property change.
    EXPECT_TRUE(samePicture(paintBox(box, false, false), paintSprites(14, 14, {20, small}, {25, small})));
    EXPECT_TRUE(samePicture(paintBox(box, false, true), paintSprites(14, 14, {18, small}, {24, small})));
    // The inactive window's picture must also differ from the key window's, or the two matches
    // above would not prove that the focus matters.
    EXPECT_FALSE(samePicture(paintBox(box, false, false), paintSprites(14, 14, {18, small}, {24, small})));
    // Disabled looks the same.
    box->setEnabled(false);
    EXPECT_TRUE(samePicture(paintBox(box, false, true), paintSprites(14, 14, {18, small}, {24, small})));

    // Dark, 30 x 20: the 18 x 18 box at (6, 1), the 14 x 14 mark at (8, 3).
    auto* wide = make<CheckBox>(30, 20);
    wide->setState(CheckBox::Mixed);
    // The box sprite's width gives the centring: (30 - 18) / 2 = 6 across and (20 - 18) / 2 = 1
    // down. The 14 wide mark gets 8 and 3 in the same way.
    EXPECT_EQ(BuiltinImages::width(BuiltinImages::descriptor(12)), 18);
    EXPECT_TRUE(samePicture(
        paintBox(wide, true, true), paintSprites(30, 20, {12, KRect(6, 1, 24, 19)}, {16, KRect(8, 3, 22, 17)})));
    wide->setState(CheckBox::Unchecked);
    EXPECT_TRUE(samePicture(paintBox(wide, true, true), paintSprites(30, 20, {14, KRect(6, 1, 24, 19)}, {0, KRect()})));
}

} // namespace
