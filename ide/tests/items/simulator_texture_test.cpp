#include "core/image/kimage.h"
#include "ide/items/kivo_simulator_texture.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/textures/texture_decoder.h"
#include "support/item_pixels.h"
#include "support/rooted_items.h"
#include "vm/interpreter/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Vertex = CanvasPainter::MaskedTexturedVertex;

TEST(SimulatorTexture, QuarterTurnsAndMaskStarts)
{
    struct Turn {
        double degrees;
        int32_t quarters;
        bool exact;
    };
    const Turn turns[] = {{0, 0, true}, {90, 1, true}, {-90, -1, true}, {270, 3, true}, {100, 1, false},
        {170, 2, false}, {std::numeric_limits<double>::quiet_NaN(), 0, false}};
    for (const Turn& t : turns) {
        bool exact = !t.exact;
        EXPECT_EQ(KivoSimulatorTexture::quarterTurns(t.degrees, &exact), t.quarters) << t.degrees;
        EXPECT_EQ(exact, t.exact) << t.degrees;
    }
    struct Start {
        int32_t quarters, maskQuarters, start;
    };
    // maskRotation 90 at rotation 0 starts at (0, 1), -90 at (1, 0).
    const Start starts[] = {{0, 1, 3}, {0, -1, 1}, {0, 0, 0}, {1, 0, 1}, {-1, 0, 3}, {2, 5, 1}, {0, -6, 2}};
    for (const Start& s : starts)
        EXPECT_EQ(KivoSimulatorTexture::maskStart(s.quarters, s.maskQuarters), s.start)
            << s.quarters << " " << s.maskQuarters;
}

TEST(SimulatorTexture, TheFanTurnsTheCornersNotTheSurface)
{
    Vertex v[4];
    ASSERT_TRUE(KivoSimulatorTexture::fan(60, 40, 30, 20, 0, 0, v));
    // Unturned: the surface's last row along the top edge.
    EXPECT_EQ(v[0].x, 0);
    EXPECT_EQ(v[0].y, 0);
    EXPECT_EQ(v[0].v, 20);
    EXPECT_EQ(v[2].x, 60);
    EXPECT_EQ(v[2].y, 40);
    EXPECT_EQ(v[2].u, 30);
    EXPECT_EQ(v[2].v, 0);
    // At 90 degrees the surface's (0, H) corner is the item's top right.
    ASSERT_TRUE(KivoSimulatorTexture::fan(60, 40, 30, 20, 1, 0, v));
    EXPECT_EQ(v[0].x, 60);
    EXPECT_EQ(v[0].y, 0);
    EXPECT_EQ(v[0].u, 0);
    EXPECT_EQ(v[0].v, 20);
    EXPECT_EQ(v[3].x, 0);
    EXPECT_EQ(v[3].y, 0);
    // Mask coordinates from the start index onward.
    ASSERT_TRUE(KivoSimulatorTexture::fan(60, 40, 30, 20, 0, 3, v));
    EXPECT_EQ(v[0].maskU, 0);
    EXPECT_EQ(v[0].maskV, 1);
    EXPECT_EQ(v[1].maskU, 0);
    EXPECT_EQ(v[1].maskV, 0);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {0.0f, -1.0f, nan, inf}) {
        EXPECT_FALSE(KivoSimulatorTexture::fan(bad, 40, 30, 20, 0, 0, v));
        EXPECT_FALSE(KivoSimulatorTexture::fan(60, 40, 30, bad, 0, 0, v));
    }
}

TEST(SimulatorTexture, AFrameOfTextureZeroIsNone)
{
    Ruda::VM::Runtime::instance();
    RootedItems items;
    auto* item = items.make<KivoSimulatorTexture>();
    EXPECT_FALSE(item->hasTexture());
    item->setFrame(7, 0, 10, 10);
    EXPECT_TRUE(item->hasTexture());
    EXPECT_TRUE(item->hasContent());
    item->setFrame(0, 0, 10, 10);
    EXPECT_FALSE(item->hasTexture());
    EXPECT_FALSE(item->hasContent());
    items.release();
}

// A 16 x 16 frame in rows top first: red, green over blue, yellow.
uint32_t fourColourFrame()
{
    std::vector<uint32_t> rgba(256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            rgba[size_t(y * 16 + x)] =
                y < 8 ? (x < 8 ? 0xFF0000FFu : 0xFF00FF00u) : (x < 8 ? 0xFFFF0000u : 0xFF00FFFFu);
    Canvas* canvas = Canvas::instance();
    return canvas ? canvas->gl().videoFrameTexture(rgba.data(), 16, 16, 1) : 0;
}

// A ready mask made now: its top-left quarter clear, the rest opaque.
Texture::SharedData* cornerMask()
{
    KImage image(16, 16, KImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, x < 8 && y < 8 ? Color::fromArgb(0) : Color::fromArgb(0xFFFFFFFF));
    TextureDecoder::Decoded decoded = TextureDecoder::fromImage(image, 4096);
    TextureDecoder::upload(decoded);
    auto* shared = new Texture::SharedData;
    static_cast<Texture::Data&>(*shared) = std::move(decoded.data);
    shared->state = Texture::Ready;
    return shared;
}

class SimulatorTexturePixels : public testing::Test {
protected:
    void SetUp() override { Ruda::VM::Runtime::instance(); }
    void TearDown() override { items.release(); }

    // A white strip of n 40 x 40 items, 8 apart.
    KRectangle* strip(int n)
    {
        auto* root = items.make<KRectangle>();
        root->setColor(Color::fromArgb(0xFFFFFFFF));
        root->setSize(0, float(n * 48 + 8), 56);
        return root;
    }
    KivoSimulatorTexture* at(KRectangle* root, int i)
    {
        auto* item = items.make<KivoSimulatorTexture>();
        item->setContainer(root);
        item->setX(float(8 + 48 * i));
        item->setY(8);
        item->setSize(0, 40, 40);
        return item;
    }

    RootedItems items;
};

// Rotations 0, 90, 180 and 270, then the mask turned by 90 and by -90.
TEST_F(SimulatorTexturePixels, TurnedAndMaskedFrames)
{
    for (int scale : {1, 2}) {
        EXPECT_TRUE(IdeTest::matchesGoldenInChild(
            [&] {
                KRectangle* root = strip(6);
                IdeTest::paintItem(root, 8, 8, 1); // sets the canvas up
                const uint32_t frame = fourColourFrame();
                for (int i = 0; i < 4; ++i)
                    at(root, i)->setFrame(frame, 90 * i, 16, 16);
                for (int i = 0; i < 2; ++i) {
                    KivoSimulatorTexture* masked = at(root, 4 + i);
                    masked->setMaskRotation(i == 0 ? 90 : -90);
                    masked->setMaskTexture(cornerMask());
                    masked->setFrame(frame, 0, 16, 16);
                }
                return IdeTest::paintItem(root, 6 * 48 + 8, 56, float(scale));
            },
            "ide-simulator-texture", scale));
    }
}

// Runs check in a child (the window tests of this binary pick their own
// display); true when it passed.
bool passesInChild(const std::function<bool()>& check)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0)
        _exit(check() ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool allWhite(const PixelImage& image)
{
    if (image.pixels.empty())
        return false;
    for (uint32_t p : image.pixels) {
        if (p != 0xFFFFFFFFu) {
            std::fprintf(stderr, "a pixel of %08x\n", p);
            return false;
        }
    }
    return true;
}

// No frame, a loading mask and a bad surface size draw nothing; a failed
// mask draws the frame uncut.
TEST_F(SimulatorTexturePixels, NothingIsPaintedWithoutAFrameOrWhileTheMaskLoads)
{
    EXPECT_TRUE(passesInChild([&] {
        KRectangle* root = strip(1);
        IdeTest::paintItem(root, 8, 8, 1);
        KivoSimulatorTexture* item = at(root, 0);
        // Asked for before each paint, as the simulator window does: a frame
        // texture no painted frame asked for goes after the next one.
        item->setFrame(0, 0, 16, 16);
        const bool none = allWhite(IdeTest::paintItem(root, 56, 56, 1));
        item->setFrame(fourColourFrame(), 0, 16, std::numeric_limits<float>::quiet_NaN());
        const bool badSize = allWhite(IdeTest::paintItem(root, 56, 56, 1));
        auto* loading = new Texture::SharedData;
        loading->state = Texture::Loading;
        item->setMaskTexture(loading);
        item->setFrame(fourColourFrame(), 0, 16, 16);
        const bool hidden = allWhite(IdeTest::paintItem(root, 56, 56, 1));
        loading->state = Texture::Failed;
        item->setFrame(fourColourFrame(), 0, 16, 16);
        const PixelImage uncut = IdeTest::paintItem(root, 56, 56, 1);
        // Unturned, the frame's last rows (blue on the left) lie at the top.
        const bool shown = !uncut.pixels.empty() && uncut.at(10, 10) == 0xFFFF0000u && uncut.at(45, 45) == 0xFF00FF00u;
        if (!shown && !uncut.pixels.empty())
            std::fprintf(stderr, "uncut %08x %08x\n", uncut.at(10, 10), uncut.at(45, 45));
        item->setMaskTexture(nullptr);
        loading->releaseUse();
        return none && badSize && hidden && shown;
    }));
}

} // namespace
