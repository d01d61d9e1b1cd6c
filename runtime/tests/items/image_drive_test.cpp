/*
 * Cross-fades, paints and shares images whose pictures come from an in-memory drive, and checks
 * the status, progress and textures they report. Relative sources reach the drive through the
 * process-wide module drive accessor, which the fixture swaps in before a test and puts back after
 * it. The global texture loader does the loading, so a test waits for it to go idle before relying
 * on a new picture. Fade time is passed in by hand through crossfadeFrame, which makes progress
 * exact.
 */
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "core/image/platform/image_codec.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/image.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/textures/texture_loader.h"
#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The fill is an ABGR word, so 0xFF0000FF gives red and 0xFFFF0000 blue. A failed encode is
// reported but does not stop the test.
std::string pngOf(int width, int height, uint32_t fill)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), fill);
    std::string out;
    EXPECT_TRUE(
        ImageCodec::encodePng(pixels.data(), uint32_t(width), uint32_t(height), ImageCodec::Alpha::Straight, out));
    return out;
}

// testDrive is a plain function with no state of its own, so the fixture hands it the current
// drive through this pointer.
FS::Drive* g_drive = nullptr;
FS::Drive* testDrive(Ruda::VM::JSContext*)
{
    return g_drive;
}

// Images whose relative sources come from a memory drive of four pictures.
class ImagesOnADrive : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pixelTestContext());
        ASSERT_TRUE(TextureLoader::global().startGL(pixelTestContext()));
        pack.appendData("red.png", KString::fromLatin1(pngOf(20, 10, 0xFF0000FFu)), 0);
        pack.appendData("blue.png", KString::fromLatin1(pngOf(20, 10, 0xFFFF0000u)), 0);
        pack.appendData("green.png", KString::fromLatin1(pngOf(20, 10, 0xFF00FF00u)), 0);
        pack.appendData("gray.png", KString::fromLatin1(pngOf(20, 10, 0xFF808080u)), 0);
        g_drive = new MemoryDrive(pack.image());
        saved = FS::Path::moduleDriveAccessor();
        FS::Path::setModuleDriveAccessor(&testDrive);
    }
    void TearDown() override
    {
        // The order matters: the images go first, then the loader drains, so no load can still
        // want the drive when the accessor is put back and the drive released.
        items.release();
        EXPECT_TRUE(TextureLoader::global().waitForIdle(5000));
        FS::Path::setModuleDriveAccessor(saved);
        g_drive->release();
        g_drive = nullptr;
    }
    Image* shown(const char* source)
    {
        auto* image = items.make<Image>();
        image->setWidth(20);
        image->setHeight(10);
        image->setSource(KUrl(KString(source)));
        EXPECT_TRUE(TextureLoader::global().waitForIdle(5000));
        EXPECT_EQ(image->status(), Image::Ready) << source;
        return image;
    }
    // A null texture becomes "(none)", so a failed comparison prints a name instead of reading
    // through null.
    static std::string sourceOf(const Texture* t) { return t ? t->source().toStdString() : "(none)"; }

    PackFile pack;
    FS::Path::ModuleDriveAccessor saved = nullptr;
    RootedItems items;
};

} // namespace

TEST_F(ImagesOnADrive, TheOldPictureStaysUntilTheNewHasLoadedThenEasesOut)
{
    Image* image = shown("red.png");
    image->crossfade(KUrl(KString("blue.png")), {256, 0, false});
    EXPECT_EQ(image->status(), Image::Loading);
    EXPECT_EQ(image->crossfadeProgress(), 0);
    EXPECT_EQ(sourceOf(image->crossfadeFrom()), "red.png");
    // Frames while the new picture loads move the fade's start.
    image->crossfadeFrame(16);
    // The last frame before the picture is ready sets the start, so the times below are 40 plus
    // the time elapsed.
    image->crossfadeFrame(40);
    EXPECT_EQ(image->crossfadeProgress(), 0);
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    ASSERT_EQ(image->status(), Image::Ready);
    image->crossfadeFrame(40 + 64);
    // A quarter of the fade has passed (64 of 256), eased to 2 * 0.25 * 0.25 = 0.125; a linear
    // fade would give 0.25.
    EXPECT_FLOAT_EQ(image->crossfadeProgress(), 0.125f);
    image->crossfadeFrame(40 + 128);

    // That frame is the two pictures blended by 0.5.
    EXPECT_FLOAT_EQ(image->crossfadeProgress(), 0.5f);
    {
        Canvas& canvas = pixelTestCanvas();
        Canvas::Root root;
        root.setItem(image);
        root.setSize(20, 10);
        root.setScale(1);
        GLPixelTarget target(20, 10);
        canvas.gl().paintCurrentViewport(&root, nullptr);
        const PixelImage picture = target.read();
        // The image belongs to the fixture and outlives this local root, so it is taken out before
        // the root goes.
        root.setItem(nullptr);
        int worst = 0;
        // Half of 255 is 127.5, which may round to 0x7F or 0x80, hence the tolerance of 1. Alpha
        // has to stay full during the blend.
        const uint32_t expected = 0xFF800080u; // half red, half blue (ABGR words)
        for (uint32_t pixel : picture.pixels)
            for (int k = 0; k < 32; k += 8)
                worst = std::max(worst, std::abs(int((pixel >> k) & 0xFF) - int((expected >> k) & 0xFF)));
        EXPECT_LE(worst, 1);
    }
    image->crossfadeFrame(40 + 256);
    EXPECT_EQ(image->crossfadeProgress(), 1);
    EXPECT_EQ(image->crossfadeFrom(), nullptr);
}

TEST_F(ImagesOnADrive, SkipsReadyPicturesAndRestartsFromTheFirst)
{
    Image* keeper = shown("green.png"); // keeps green ready in the cache
    Image* image = shown("red.png");
    // Skipping to a ready picture switches at once.
    image->crossfade(KUrl(KString("green.png")), {250, 0, true});
    // There is no wait before this check, so the switch must happen inside the call.
    EXPECT_EQ(image->status(), Image::Ready);
    EXPECT_EQ(image->crossfadeProgress(), 1);
    EXPECT_EQ(image->crossfadeFrom(), nullptr);
    // To the current source: nothing.
    image->crossfade(KUrl(KString("green.png")), {250, 0, false});
    EXPECT_EQ(image->crossfadeProgress(), 1);
    // A second fade before the first blended still fades from green.
    image->crossfade(KUrl(KString("blue.png")), {250, 0, false});
    image->crossfade(KUrl(KString("gray.png")), {250, 0, false});
    // Blue never reached the screen, so it must not become the outgoing picture.
    EXPECT_EQ(sourceOf(image->crossfadeFrom()), "green.png");
    EXPECT_EQ(image->crossfadeProgress(), 0);
    // Negative options count as 0: the fade ends on its first frame after
    // the picture is there.
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    image->crossfade(KUrl(KString("red.png")), {-5, -5, false});
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    image->crossfadeFrame(1);
    EXPECT_EQ(image->crossfadeProgress(), 1);
    EXPECT_TRUE(keeper->texture().isReady());
}

TEST_F(ImagesOnADrive, OneSourceLoadsOnceForAHundredImages)
{
    // The loader is shared by the whole process, so only the growth of its cache is meaningful.
    const int before = TextureLoader::global().cacheSize();
    std::vector<Image*> images;
    for (int i = 0; i < 100; ++i) {
        auto* image = items.make<Image>();
        image->setSource(KUrl(KString("gray.png")));
        images.push_back(image);
    }
    // Counted before waiting: the first image starts the load and the other 99 join it.
    EXPECT_EQ(TextureLoader::global().pendingJobs(), 1);
    EXPECT_EQ(TextureLoader::global().cacheSize(), before + 1);
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    for (Image* image : images) {
        EXPECT_EQ(image->status(), Image::Ready);
        EXPECT_EQ(image->texture().shared(), images.front()->texture().shared());
    }
    // Other hints make another texture.
    images.front()->setSourceHints(KString("evictable: false"));
    EXPECT_NE(images.front()->texture().shared(), images.back()->texture().shared());
}
