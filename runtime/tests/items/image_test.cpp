/*
 * Checks how image items place a picture, extend symbol paths with a size, report a failed load
 * and name icon hints. Placement and symbol paths are plain calculations called without an item.
 * The loading test needs a GL context and the global loader, and reads the captured standard
 * output to see whether a failure was announced.
 */
#include "runtime/items/content_image.h"
#include "runtime/items/image.h"
#include "runtime/textures/texture_loader.h"
#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The item's size is w by h and the picture's iw by ih. The target holds corner coordinates, not a
// width and height. t0 to t1 is the part of the texture used down the rows, s0 to s1 the part
// across the columns.
struct PlacementCase {
    const char* what;
    int32_t mode;
    float w, h, iw, ih;
    KRect target;
    float t0, t1, s0, s1;
};

} // namespace

TEST(ImagePlacement, FillModesPlaceThePicture)
{
    const Texture::Range full{0, 0, 1, 1};
    // Fit takes the smaller scale: 50 x 50 in 100 x 50 stays at scale 1, and the spare 50 units
    // split into 25 on each side. Cover takes the larger, 2, so the picture becomes 100 x 100 and
    // the middle 50 rows show, 0.25 to 0.75. A 200 x 20 picture is too wide to centre and is
    // halved to 100 x 10, at y 20 to 30.
    const PlacementCase cases[] = {
        {"fit, bars left and right", Image::Fit, 100, 50, 50, 50, KRect(25, 0, 75, 50), 0, 1, 0, 1},
        {"fit, bars above and below", Image::Fit, 50, 100, 50, 50, KRect(0, 25, 50, 75), 0, 1, 0, 1},
        {"cover crops the rows", Image::Cover, 100, 50, 50, 50, KRect(0, 0, 100, 50), 0.25f, 0.75f, 0, 1},
        {"cover crops the columns", Image::Cover, 50, 100, 50, 50, KRect(0, 0, 50, 100), 0, 1, 0.25f, 0.75f},
        {"fit or centre, smaller: centred", Image::FitOrCenter, 100, 50, 40, 20, KRect(30, 15, 70, 35), 0, 1, 0, 1},
        {"fit or centre, wider: fitted", Image::FitOrCenter, 100, 50, 200, 20, KRect(0, 20, 100, 30), 0, 1, 0, 1},
        {"stretch", Image::Stretch, 100, 50, 50, 50, KRect(0, 0, 100, 50), 0, 1, 0, 1},
        {"a picture of no size stays put", Image::Fit, 100, 50, 0, 0, KRect(0, 0, 100, 50), 0, 1, 0, 1},
    };
    for (const PlacementCase& c : cases) {
        const Image::Placement p = Image::placement(c.mode, c.w, c.h, c.iw, c.ih, full);
        EXPECT_FLOAT_EQ(p.target.x0, c.target.x0) << c.what;
        EXPECT_FLOAT_EQ(p.target.y0, c.target.y0) << c.what;
        EXPECT_FLOAT_EQ(p.target.x1, c.target.x1) << c.what;
        EXPECT_FLOAT_EQ(p.target.y1, c.target.y1) << c.what;
        EXPECT_FLOAT_EQ(p.t0, c.t0) << c.what;
        EXPECT_FLOAT_EQ(p.t1, c.t1) << c.what;
        EXPECT_FLOAT_EQ(p.s0, c.s0) << c.what;
        EXPECT_FLOAT_EQ(p.s1, c.s1) << c.what;
    }
    // Cover crops within a padded texture's used part.
    const Image::Placement padded = Image::placement(Image::Cover, 100, 50, 50, 50, {0, 0, 0.5f, 0.8f});
    // The crop of 0.25 to 0.75 is scaled by the used height: 0.25 * 0.8 = 0.2 and 0.75 * 0.8 =
    // 0.6.
    EXPECT_FLOAT_EQ(padded.t0, 0.2f);
    EXPECT_FLOAT_EQ(padded.t1, 0.6f);
}

TEST(ImageSymbols, SizeHintsAreAppendedToSymbolPaths)
{
    struct Case {
        const char* source;
        float hint;
        const char* loaded;
    };
    // The size joins an existing query with "&" and otherwise starts one with "?". A size already
    // in the path wins, and a hint that is zero, not finite or huge leaves the path as it was, as
    // does a path that is not a symbol's.
    const Case cases[] = {
        {":/Material/Icon/home", 24, ":/Material/Icon/home?size=24"},
        {":/Apple/Symbol/star?weight=2", 12.5f, ":/Apple/Symbol/star?weight=2&size=12.5"},
        {":/Material/Symbol/x?size=10", 24, ":/Material/Symbol/x?size=10"},
        {":/Material/Icon/home", 0, ":/Material/Icon/home"},
        {":/Material/Icon/home", NAN, ":/Material/Icon/home"},
        {":/Material/Icon/home", INFINITY, ":/Material/Icon/home"},
        {":/Material/Icon/home", 1e9f, ":/Material/Icon/home"},
        {"pictures/home.png", 24, "pictures/home.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Image::symbolSourceWithSize(KString(c.source), c.hint, 4096).toStdString(), c.loaded) << c.source;
}

TEST(ImageLoading, AMissingPictureFailsOnceAndQuietlyWhenAsked)
{
    GLContext* context = pixelTestContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(TextureLoader::global().startGL(context));
    RootedItems items;
    for (bool quiet : {false, true}) {
        auto* image = items.make<Image>();
        // Capturing starts before the source is set, so a message printed at any point of the load
        // is caught.
        testing::internal::CaptureStdout();
        image->setSource(KUrl(KString(quiet ? ":/no/such/picture-q.png" : ":/no/such/picture.png")));
        if (quiet) {
            // The quiet flag holds until the next load.
            image->setQuiet(true);
        }
        // The failure is announced no earlier than this wait, so setting the quiet flag after the
        // source is still in time.
        ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(image->status(), Image::Failed);
        EXPECT_EQ(image->imageWidth(), 0);
        EXPECT_EQ(image->imageHeight(), 0);
        // Progress of 1 means the load is over, not that it succeeded; status and hasContent tell
        // the two apart.
        EXPECT_FLOAT_EQ(image->downloadProgress(), 1);
        EXPECT_FALSE(image->hasContent());
        const size_t at = printed.find(": Failed to load");
        // The message must be missing exactly when the image is quiet.
        EXPECT_EQ(at == std::string::npos, quiet) << printed;
        if (!quiet) {
            EXPECT_NE(printed.find("'" + std::string(":/no/such/picture.png") + "'"), std::string::npos) << printed;
            EXPECT_EQ(printed.find(": Failed to load", at + 1), std::string::npos) << "once: " << printed;
        }
    }
    // An empty source: no texture, Idle.
    auto* empty = items.make<Image>();
    // The image first gets a real source, so clearing it has a texture to drop. Nothing is waited
    // for: Idle must hold at once.
    empty->setSource(KUrl(KString(":/no/such/picture.png")));
    empty->setSource(KUrl());
    EXPECT_EQ(empty->status(), Image::Idle);
    EXPECT_TRUE(empty->texture().isEmpty());
    items.release();
}

TEST(ContentImage, HintsNameIconFamilies)
{
    RootedItems items;
    auto* image = items.make<ContentImage>();
    const std::pair<int32_t, const char*> cases[] = {{ContentImage::None, ""},
        {ContentImage::AppleButtonIcon, "Apple.Button.icon"},
        {ContentImage::AppleTabBarItemIcon, "Apple.TabBarItem.icon"}, {7, ""}};
    // One image goes through all the hints, so the unknown hint 7 follows a named one and would
    // expose a name left over from it.
    for (const auto& [hint, name] : cases) {
        image->setImageHint(hint);
        EXPECT_EQ(image->imageHintName().toStdString(), name) << hint;
    }
    items.release();
}
