/*
 * Checks how a sprite sheet is cut into frames and how the frame to show is chosen. The two layout
 * tests call the static arithmetic directly, table by table, and need no graphics. The pixel test
 * runs the whole path: a generated PNG goes into an in-memory pack, the loader fetches it through
 * a replaced module drive, and the painted result is compared with a blend computed on the CPU.
 * That drive sits in a file-level pointer, which must stay set until loading is idle.
 */
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "core/image/platform/image_codec.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/sprite_sheet.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/textures/texture_loader.h"
#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

TEST(SpriteSheetLayout, GridsFromTheCounts)
{
    struct Case {
        int32_t frames, wide, high;
        uint32_t n, columns, rows;
    };
    // A count of 0 is worked out from the others, rounding up: 7 frames in 2 rows need 4 columns.
    // When both counts are given they stand, even if the grid has spare cells, as with 6 frames in
    // 3 x 5.
    const Case cases[] = {
        {8, 4, 0, 8, 4, 2},
        {7, 0, 2, 7, 4, 2},
        {0, 0, 0, 1, 1, 1},
        {6, 3, 5, 6, 3, 5},
        {5, 0, 0, 5, 5, 1},
        // Negative counts count as 0: no divisor becomes 0.
        {-3, 0, 0, 1, 1, 1},
        {8, -4, 0, 8, 8, 1},
        {8, 0, -2, 8, 8, 1},
        {std::numeric_limits<int32_t>::max(), 2, 0, 2147483647u, 2, 1073741824u},
    };
    for (const Case& c : cases) {
        const SpriteSheet::Layout l = SpriteSheet::layout(c.frames, c.wide, c.high);
        EXPECT_EQ(l.frames, c.n) << c.frames << " " << c.wide << " " << c.high;
        EXPECT_EQ(l.columns, c.columns) << c.frames << " " << c.wide << " " << c.high;
        EXPECT_EQ(l.rows, c.rows) << c.frames << " " << c.wide << " " << c.high;
    }
    // Frame 5 of 4 x 2 is column 1, row 1.
    float r[4];
    SpriteSheet::frameRect(SpriteSheet::layout(8, 4, 0), 5, r);
    // The rectangle holds edges as fractions of the sheet, not a size: the right edge is 2/4 =
    // 0.5, where a width would be 0.25.
    EXPECT_FLOAT_EQ(r[0], 0.25f);
    EXPECT_FLOAT_EQ(r[1], 0.5f);
    EXPECT_FLOAT_EQ(r[2], 0.5f);
    EXPECT_FLOAT_EQ(r[3], 1);
}

TEST(SpriteSheetLayout, FramesFromTheClockOrTheFrameValue)
{
    const SpriteSheet::Layout ten = SpriteSheet::layout(10, 0, 0);
    struct Case {
        const char* what;
        int32_t duration;
        uint32_t elapsed;
        bool interpolate, set;
        double frame;
        uint32_t first, second;
        float blend;
    };
    // With ten frames in 1000 ms, 1250 ms is 250 ms into the second round, so position 2.5: frame
    // 2, and a blend of 0.5 only when interpolating.
    const Case cases[] = {
        {"1250 ms of 1000", 1000, 1250, false, false, -1, 2, 3, 0},
        {"interpolated", 1000, 1250, true, false, -1, 2, 3, 0.5f},
        {"frame 9 blends towards 0", 1000, 950, true, false, -1, 9, 0, 0.5f},
        {"no duration: frame 0", 0, 1250, true, false, -1, 0, 0, 0},
        {"a set fraction blends whatever interpolate says", 0, 0, false, true, 2.25, 2, 3, 0.25f},
        {"a whole frame alone", 1000, 1250, true, true, 3, 3, 4, 0},
        {"past the end wraps", 0, 0, false, true, 12, 2, 3, 0},
        {"past the end, blended", 0, 0, false, true, 12.5, 2, 3, 0.5f},
        {"negative: the animation's", 1000, 1250, false, true, -1, 2, 3, 0},
        {"NaN: the animation's", 1000, 1250, false, true, NAN, 2, 3, 0},
        // 1e30 is 1000000000000000019884624838656 as a double: frame 6.
        {"huge values do not overflow", 0, 0, false, true, 1e30, 6, 7, 0},
        {"unset frames are not read", 1000, 1250, false, false, 7, 2, 3, 0},
    };
    for (const Case& c : cases) {
        const SpriteSheet::Selection s = SpriteSheet::select(ten, c.duration, c.elapsed, c.interpolate, c.set, c.frame);
        EXPECT_EQ(s.first, c.first) << c.what;
        // At blend 0 the second frame adds nothing to the picture, so its index is left unchecked.
        if (s.blend != 0) {
            EXPECT_EQ(s.second, c.second) << c.what;
        }
        EXPECT_FLOAT_EQ(s.blend, c.blend) << c.what;
    }
}

namespace {

// The accessor is a plain function pointer and can't carry state, so the drive is handed over
// here.
FS::Drive* g_sheets = nullptr;
FS::Drive* sheetDrive(Ruda::VM::JSContext*)
{
    return g_sheets;
}

// A sheet of 4 x 2 frames of 100 x 100 pixels, frame k of colour colors[k].
std::string sheetPng(const std::vector<uint32_t>& colors)
{
    // Rows are stored top to bottom. Pixel (250, 150) takes colour 1 * 4 + 2 = 6, so the caller
    // must pass at least eight colours.
    std::vector<uint32_t> pixels(400 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            pixels[size_t(y * 400 + x)] = colors[size_t((y / 100) * 4 + x / 100)];
    std::string out;
    // A fatal ASSERT needs a void function, hence EXPECT in this one, which returns a string.
    EXPECT_TRUE(ImageCodec::encodePng(pixels.data(), 400, 200, ImageCodec::Alpha::Straight, out));
    return out;
}

} // namespace

TEST(SpriteSheetPixels, SizesToAFrameAndBlendsLikeACpuMix)
{
    ASSERT_TRUE(pixelTestContext());
    ASSERT_TRUE(TextureLoader::global().startGL(pixelTestContext()));
    const std::vector<uint32_t> colors = {
        0xFF2020E0u, 0xFFE02020u, 0xFF20E020u, 0xFF808080u, 0xFF000000u, 0xFFFFFFFFu, 0xFF00FFFFu, 0xFFFF00FFu};
    PackFile pack;
    pack.appendData("sheet.png", KString::fromLatin1(sheetPng(colors)), 0);
    g_sheets = new MemoryDrive(pack.image());
    // The accessor is global to the process, so the previous one is put back at the end for later
    // tests.
    const FS::Path::ModuleDriveAccessor saved = FS::Path::moduleDriveAccessor();
    FS::Path::setModuleDriveAccessor(&sheetDrive);
    {
        RootedItems items;
        auto* sheet = items.make<SpriteSheet>();
        sheet->setFrames(8);
        sheet->setFramesWide(4);
        sheet->setFramesHigh(2);
        sheet->setFrame(1.25f);
        sheet->setSource(KUrl(KString("sheet.png")));
        // The item takes its size from the loaded image, so the load has to finish before the
        // checks below.
        ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
        // 400 x 200 in 4 x 2 frames: one frame is 100 x 100.
        EXPECT_EQ(sheet->width(), 100);
        EXPECT_EQ(sheet->height(), 100);
        EXPECT_FALSE(sheet->isRunning());

        Canvas& canvas = pixelTestCanvas();
        Canvas::Root root;
        root.setItem(sheet);
        // Root, scale and target agree, so one frame covers the target pixel for pixel.
        root.setSize(100, 100);
        root.setScale(1);
        GLPixelTarget target(100, 100);
        canvas.gl().paintCurrentViewport(&root, nullptr);
        const PixelImage image = target.read();
        // The root lives longer than this use of the item, so it lets go before the items are
        // released.
        root.setItem(nullptr);
        // Frame 1 three quarters, frame 2 a quarter (RGBA words, red low).
        int worst = 0;
        for (int y = 2; y < 98; ++y)
            for (int x = 2; x < 98; ++x)
                for (int k = 0; k < 32; k += 8) {
                    const double a = (colors[1] >> k) & 0xFF, b = (colors[2] >> k) & 0xFF;
                    // For green, 32 * 0.75 + 224 * 0.25 = 80; for blue, 224 * 0.75 + 32 * 0.25 =
                    // 176.
                    const int expected = int(std::lround(a * 0.75 + b * 0.25));
                    worst = std::max(worst, std::abs(int((image.at(x, y) >> k) & 0xFF) - expected));
                }
        // One step of 255 is allowed for rounding differences between GPU and CPU.
        EXPECT_LE(worst, 1);
        items.release();
    }
    // Loading settles before the accessor is restored and the drive released, so no pending load
    // can still ask for it.
    EXPECT_TRUE(TextureLoader::global().waitForIdle(5000));
    FS::Path::setModuleDriveAccessor(saved);
    g_sheets->release();
    g_sheets = nullptr;
}
