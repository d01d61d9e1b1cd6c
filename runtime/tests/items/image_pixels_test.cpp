#include "core/image/kimage.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/image.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/textures/texture_decoder.h"
#include "runtime/textures/texture_loader.h"
#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A 40 x 30 picture: four coloured quadrants inside a 2-pixel dark frame.
KImage picture()
{
    KImage image(40, 30, KImage::Format_ARGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            Color c = x < 20 ? (y < 15 ? Color::fromArgb(0xFFE03030) : Color::fromArgb(0xFF3040E0))
                             : (y < 15 ? Color::fromArgb(0xFF30B040) : Color::fromArgb(0xFFE0C020));
            if (x < 2 || y < 2 || x >= 38 || y >= 28)
                c = Color::fromArgb(0xFF202020);
            image.setPixel(x, y, c);
        }
    return image;
}

// A ready record of the picture uploaded now, in parts of at most tile
// pixels a side (0: one texture).
Texture::SharedData* uploaded(const KImage& image, int tile)
{
    TextureDecoder::Decoded decoded = TextureDecoder::fromImage(image, tile > 0 ? tile : 4096);
    TextureDecoder::upload(decoded);
    auto* shared = new Texture::SharedData;
    static_cast<Texture::Data&>(*shared) = std::move(decoded.data);
    shared->state = Texture::Ready;
    return shared;
}

PixelImage paintImage(Image* image, int w, int h)
{
    Canvas& canvas = pixelTestCanvas();
    Canvas::Root root;
    root.setItem(image);
    root.setSize(float(w), float(h));
    root.setScale(1);
    GLPixelTarget target(w, h);
    canvas.gl().paintCurrentViewport(&root, nullptr);
    PixelImage out = target.read();
    root.setItem(nullptr);
    return out;
}

int worstDifference(const PixelImage& a, const PixelImage& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        for (int k = 0; k < 32; k += 8)
            worst = std::max(worst, std::abs(int((a.pixels[i] >> k) & 0xFF) - int((b.pixels[i] >> k) & 0xFF)));
    return worst;
}

} // namespace

TEST(ImagePictures, PicturesInPartsDrawAsTheWholeOne)
{
    ASSERT_TRUE(pixelTestContext());
    ASSERT_TRUE(TextureLoader::global().startGL(pixelTestContext())); // releases the records' GPU data
    const KImage source = picture();
    Texture::SharedData* whole = uploaded(source, 0);
    Texture::SharedData* parts = uploaded(source, 16);
    ASSERT_FALSE(whole->tiles);
    ASSERT_TRUE(parts->tiles && parts->tiles->size() > 1);
    RootedItems items;
    struct Case {
        const char* what;
        int32_t mode;
        int w, h;
    };
    // Sizes that are whole multiples of the picture keep the parts' seams on
    // pixel edges, where the two draws agree exactly.
    const Case cases[] = {
        {"tile", Image::Tile, 100, 75},
        {"fit", Image::Fit, 80, 90},
        {"cover", Image::Cover, 80, 40},
    };
    for (const Case& c : cases) {
        auto* a = items.make<Image>();
        auto* b = items.make<Image>();
        for (Image* image : {a, b}) {
            image->setWidth(float(c.w));
            image->setHeight(float(c.h));
            image->setFillMode(c.mode);
        }
        a->setTexture(whole);
        b->setTexture(parts);
        EXPECT_EQ(b->status(), Image::Ready);
        EXPECT_EQ(b->imageWidth(), 40);
        const PixelImage expected = paintImage(a, c.w, c.h);
        const PixelImage actual = paintImage(b, c.w, c.h);
        EXPECT_LE(worstDifference(expected, actual), 2) << c.what;
        if (c.mode == Image::Tile) {
            EXPECT_TRUE(matchesGolden(actual, "image-multipart-tile", 1));
        }
    }
    whole->releaseUse();
    parts->releaseUse();
    items.release();
    EXPECT_TRUE(TextureLoader::global().waitForIdle(5000));
}

TEST(ImagePictures, NinePatchesKeepTheirCornersAndTheirSize)
{
    ASSERT_TRUE(pixelTestContext());
    ASSERT_TRUE(TextureLoader::global().startGL(pixelTestContext()));
    Texture::SharedData* patch = uploaded(picture(), 0);
    // 4-unit fixed edges (bit 0 and 1/32 units), the middle stretched.
    auto entry = [](float length, bool fixed) { return (uint32_t(length * 32) << 1) | (fixed ? 1u : 0u); };
    patch->nineGrid = std::make_unique<Texture::NineGrid>();
    patch->nineGrid->horizontal = {entry(4, true), entry(32, false), entry(4, true)};
    patch->nineGrid->vertical = {entry(4, true), entry(22, false), entry(4, true)};
    patch->nineGrid->fixedWidth = 8;
    patch->nineGrid->fixedHeight = 8;
    RootedItems items;
    auto* image = items.make<Image>();
    image->setWidth(120);
    image->setTexture(patch);
    // Stretch insets keep the picture's own size whatever is given.
    EXPECT_EQ(image->implicitSize(0), 40);
    EXPECT_EQ(image->implicitSize(1), 30);
    image->setHeight(60);
    const PixelImage drawn = paintImage(image, 120, 60);
    // The fixed edges keep their pixels: the 2-pixel frame, then red, at
    // the left and right of the stretched middle rows.
    EXPECT_EQ(drawn.at(1, 20), 0xFF202020u);
    EXPECT_EQ(drawn.at(3, 20), 0xFF3030E0u);
    EXPECT_EQ(drawn.at(118, 40), 0xFF202020u);
    EXPECT_EQ(drawn.at(116, 40), 0xFF20C0E0u);
    EXPECT_TRUE(matchesGolden(drawn, "image-item-nine-patch", 1));
    patch->releaseUse();
    items.release();
    EXPECT_TRUE(TextureLoader::global().waitForIdle(5000));
}
