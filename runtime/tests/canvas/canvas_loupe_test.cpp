#include "core/color/color.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"

#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "support/gl_pixel_target.h"
#include "support/painting_items.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

int64_t hostNs = 0;
int64_t testHostClock()
{
    return hostNs;
}

// An active root of 200 x 160 over horizontal stripes, the loupe's focus
// point at (100, 140).
class Loupe : public ::testing::Test {
protected:
    std::unique_ptr<Canvas> canvas;
    Canvas::Root root;
    RootedItems items;

    void SetUp() override
    {
        if (!pixelTestContext())
            GTEST_SKIP() << "no GL";
        Canvas::setHostClock(testHostClock);
        canvas = std::make_unique<Canvas>();
        ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
        root.setSize(200, 160);
        root.setScale(1);
        Item* top = make(nullptr, 0, 0, 200, 160);
        for (int i = 0; i < 16; ++i)
            make(top, 0, float(10 * i), 200, 10)->fill = Color::fromArgb(i % 2 ? 0xFF2060C0 : 0xFFC04020);
        root.setItem(top);
        root.setWindowFocused(true);
        canvas->setLoupeFocus({100, 140}, 140);
        tick(1.0);
        tick(1.1); // the millisecond clock at 100
    }
    void TearDown() override
    {
        root.setItem(nullptr);
        items.release();
        canvas.reset();
        Canvas::setHostClock(nullptr);
    }
    FilledTestItem* make(Item* container, float x, float y, float w, float h)
    {
        auto* item = items.make<FilledTestItem>();
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }
    void tick(double seconds)
    {
        hostNs = int64_t(seconds * 1e9);
        canvas->frameLoop().advance(false, seconds);
    }
    PixelImage paint()
    {
        GLPixelTarget target(200, 160);
        RecordedFrame frame = canvas->recorder().recordFrame(&root, KRecti{0, 0, 200, 160}, true, nullptr);
        canvas->gl().executeFrame(nullptr, frame);
        return target.read();
    }
};

} // namespace

TEST_F(Loupe, ShownForSixtyMillisecondsItIsHalfFadedIn)
{
    const PixelImage before = paint();
    const size_t callbacks = canvas->frameLoop().frameCallbackCount();
    canvas->showLoupe();
    EXPECT_EQ(canvas->frameLoop().frameCallbackCount(), callbacks + 1);
    EXPECT_EQ(paint().pixels, before.pixels); // fade 0: nothing yet
    EXPECT_EQ(canvas->dirtyFlags() & 1, 0u);
    tick(1.16);
    EXPECT_EQ(canvas->dirtyFlags() & 1, 1u); // the loupe's callback asks for frames
    const PixelImage image = paint();
    EXPECT_FLOAT_EQ(canvas->loupeFade(), 0.5f);
    EXPECT_TRUE(matchesGolden(image, "loupe-half-faded", 1));
    // Scaled by the fade about the focus point: only the half-size box from
    // (70, 80) to (130, 140) changed.
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool inside = x >= 70 && x < 130 && y >= 80 && y < 140;
            (inside ? changedInside : changedOutside) += image.at(x, y) != before.at(x, y);
        }
    EXPECT_GT(changedInside, 60 * 60 / 4);
    EXPECT_EQ(changedOutside, 0);

    // Hidden, it fades out over the next 60 ms and then stops asking.
    canvas->hideLoupe();
    tick(1.22);
    paint();
    EXPECT_FLOAT_EQ(canvas->loupeFade(), 0.0f);
    EXPECT_TRUE(canvas->loupeAnimating());
    paint();
    EXPECT_FALSE(canvas->loupeAnimating());
    tick(1.24);
    EXPECT_EQ(canvas->frameLoop().frameCallbackCount(), callbacks);
    EXPECT_EQ(paint().pixels, before.pixels);
}

TEST_F(Loupe, ShownAndHiddenBeforeAPaintIsNeverDrawn)
{
    const PixelImage before = paint();
    const size_t callbacks = canvas->frameLoop().frameCallbackCount();
    canvas->showLoupe();
    canvas->hideLoupe();
    tick(1.2);
    EXPECT_EQ(paint().pixels, before.pixels);
    EXPECT_FALSE(canvas->loupeAnimating());
    tick(1.3);
    EXPECT_EQ(canvas->frameLoop().frameCallbackCount(), callbacks);
}

TEST_F(Loupe, AnInactiveRootShowsNoLoupeAndTheSelectionLoupeSitsAboveTheLine)
{
    const PixelImage before = paint();
    canvas->showLoupe();
    paint();
    tick(1.3); // fully faded in
    root.setWindowFocused(false);
    EXPECT_EQ(paint().pixels, before.pixels);

    // Fully faded in, the cursor loupe sits above the point and shows what
    // lies around it, magnified: the stripe at the point (y 140, rows of
    // 10) in its centre, the stripe at y 111 a fifth of the way down.
    root.setWindowFocused(true);
    const PixelImage full = paint();
    EXPECT_FLOAT_EQ(canvas->loupeFade(), 1.0f);
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 40)
                return false;
        return true;
    };
    EXPECT_TRUE(near(full.at(100, 80), before.at(100, 140))) << std::hex << full.at(100, 80);
    EXPECT_TRUE(near(full.at(100, 45), before.at(100, 111))) << std::hex << full.at(100, 45);
    EXPECT_EQ(full.at(100, 10), before.at(100, 10)); // above the loupe

    // The selection loupe (a caret line from 60 up to 40): a 138 x 55
    // callout whose bottom is 5 above the point.
    root.setWindowFocused(true);
    canvas->setLoupeFocus({100, 60}, 40);
    const PixelImage image = paint();
    EXPECT_FLOAT_EQ(canvas->loupeFade(), 1.0f);
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool inside = x >= 31 && x < 169 && y < 55;
            (inside ? changedInside : changedOutside) += image.at(x, y) != before.at(x, y);
        }
    EXPECT_GT(changedInside, 138 * 55 / 5);
    EXPECT_EQ(changedOutside, 0);
    canvas->hideLoupe();
}
