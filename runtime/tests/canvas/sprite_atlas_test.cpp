/*
 * Checks the built-in sprites from their table to the screen: descriptors against atlas pixels,
 * the embedded atlas image against its expected size, each sprite's drawing against a golden
 * picture, and a sprite's load as a Texture. The descriptor test needs no GL. The others first
 * call setupGL on a Canvas, after which the atlas texture exists and sprites can be drawn or
 * resolved from it. Drawing is recorded into a CanvasPaintScript and reaches the pixels when
 * executeGL runs it.
 */
#include "runtime/paint/sprite_atlas.h"

#include "core/fs/builtin_drive.h"
#include "core/fs/builtin_drive_tables.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/platform/image_codec.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/textures/texture.h"

#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

// Ids outside 1 to 26 are no image; the table's rectangles are pixel
// positions over 1024; sprite 11 is a row of texels.
TEST(BuiltinImages, Descriptors)
{
    for (int id : {0, 27, 40, -1}) {
        const BuiltinImages::Descriptor* none = BuiltinImages::descriptor(id);
        EXPECT_EQ(none, nullptr) << id;
        // The size and range functions accept a null descriptor and give zeros, so an unknown id
        // needs no check before them.
        EXPECT_EQ(BuiltinImages::width(none), 0);
        EXPECT_EQ(BuiltinImages::height(none), 0);
        const BuiltinImages::Range r = BuiltinImages::textureRange(none);
        EXPECT_EQ(r.left + r.top + r.right + r.bottom, 0.0f);
    }
    struct Expected {
        int id;
        int width, height;
        float left, top, right, bottom; // atlas pixels
    };
    // Sizes are in points and edges in pixels at two per point: sprite 1 spans 240 - 2 = 238
    // pixels for 119 points. Sprite 11 has height 0 but still covers one row, 230 to 231.
    const Expected cases[] = {
        {1, 119, 119, 2, 2, 240, 240},
        {26, 200, 200, 2, 244, 402, 644},
        {11, 128, 0, 486, 230, 742, 231},
        {25, 14, 14, 901, 140, 929, 168},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.id);
        const BuiltinImages::Descriptor* sprite = BuiltinImages::descriptor(c.id);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(BuiltinImages::width(sprite), c.width);
        EXPECT_EQ(BuiltinImages::height(sprite), c.height);
        const BuiltinImages::Range r = BuiltinImages::textureRange(sprite);
        // Exact comparison works because dividing a small whole number by 1024, a power of two,
        // loses nothing in a float.
        EXPECT_EQ(r.left, c.left / 1024);
        EXPECT_EQ(r.top, c.top / 1024);
        EXPECT_EQ(r.right, c.right / 1024);
        EXPECT_EQ(r.bottom, c.bottom / 1024);
        EXPECT_EQ(sprite->image, BuiltinImages::atlasImage());
    }
    // Every sprite is 2 pixels per point (the ramp is one row), inside the
    // atlas, and the embedded atlas is a 1024 x 1024 PNG with alpha.
    for (int id = 1; id <= 26; ++id) {
        const BuiltinImages::Descriptor* s = BuiltinImages::descriptor(id);
        EXPECT_NEAR((s->right - s->left) * 1024, 2 * s->width, 1.0f) << id;
        EXPECT_NEAR((s->bottom - s->top) * 1024, id == 11 ? 1 : 2 * s->height, 1.0f) << id;
        EXPECT_TRUE(s->left >= 0 && s->right <= 1 && s->top >= 0 && s->bottom <= 1) << id;
    }
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    bool alpha = false;
    ASSERT_TRUE(ImageCodec::decode(
        BuiltinImages::atlasImage(), BuiltinImages::atlasImageBytes(), pixels, width, height, alpha));
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 1024u);
    EXPECT_TRUE(alpha);
    // The decoder hands over a buffer that the caller must release with free.
    std::free(pixels);
}

// Every sprite drawn at its size in points (the ramp as a strip) at scale 2.
TEST(BuiltinImagesPixels, DrawsEverySpriteAtScale2)
{
    auto canvas = std::make_unique<Canvas>();
    ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
    EXPECT_NE(BuiltinImages::atlasTexture(), 0u);
    const float w = 440, h = 420, scale = 2;
    const int pw = int(w * scale), ph = int(h * scale);
    // The target is in pixels, 880 by 840, while the root and the drawing below use points.
    GLPixelTarget target(pw, ph);
    ASSERT_TRUE(target.isComplete());
    Canvas::Root root;
    root.setSize(w, h);
    root.setScale(scale);
    CanvasPaintScript* script = canvas->recorder().beginFrame(&root, KRecti{0, 0, pw, ph});
    ItemPaintData data;
    // The painter works through this state, so its target and transform must be set before the
    // first draw call; the root's projection maps points straight to the target.
    data.target = script->rootTarget()->world;
    data.transform = data.target->projection;
    CanvasPainter& painter = canvas->recorder().painter();
    painter.state = &data;
    painter.fillRectAliased(Color::fromArgb(0xFFB0B8C0), 0, 0, w, h);
    // No image, an empty rectangle and a hidden sprite record nothing.
    EXPECT_EQ(painter.drawSprite(KRect(0, 0, 10, 10), 0, 1), nullptr);
    EXPECT_EQ(painter.drawSprite(KRect(0, 0, 10, 10), 27, 1), nullptr);
    EXPECT_EQ(painter.drawSprite(KRect(5, 5, 5, 10), 1, 1), nullptr);
    EXPECT_EQ(painter.drawSprite(KRect(0, 0, 10, 10), 1, 0), nullptr);
    EXPECT_EQ(painter.drawSprite(KRect(0, 0, NAN, 10), 1, 1), nullptr);
    float x = 4, y = 4, row = 0;
    for (int id = 1; id <= 26; ++id) {
        const BuiltinImages::Descriptor* sprite = BuiltinImages::descriptor(id);
        const float sw = float(BuiltinImages::width(sprite));
        // Sprite 11 is 0 points high and its rectangle would be empty, which drawSprite rejects,
        // so it is drawn as a strip 8 points high.
        const float sh = std::max(8.0f, float(BuiltinImages::height(sprite)));
        // Sprites are laid out in rows with gaps of 4. One that would pass x = 436 starts a new
        // row below the tallest sprite of the current one.
        if (x + sw > w - 4) {
            x = 4;
            y += row + 4;
            row = 0;
        }
        EXPECT_NE(painter.drawSprite(KRect(x, y, x + sw, y + sh), id, 1), nullptr) << id;
        x += sw + 4;
        row = std::max(row, sh);
    }
    script->closeTarget(script->rootTarget());
    // data is a local of this test, so the painter must not keep pointing at it.
    painter.state = nullptr;
    // endFrame passes ownership of the script to the caller; frame has to live until executeGL has
    // run it.
    std::unique_ptr<CanvasPaintScript> frame = canvas->recorder().endFrame();
    canvas->gl().executeGL(nullptr, frame.get());
    EXPECT_TRUE(matchesGolden(target.read(), "builtin-sprites", 2));
}

// Once the atlas is up, a ":/" image whose record is a sprite is ready when
// its load returns, at the sprite's size and place in the atlas.
TEST(BuiltinImagesPixels, AtlasImagesLoadAsTextures)
{
    // The canvas comes first because setting up GL is what makes the atlas texture that the load
    // below resolves to.
    auto canvas = std::make_unique<Canvas>();
    ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
    auto* builtin = new BuiltinDrive;
    const KString path(":/Apple/$System/SearchBarSearch");
    // A sprite is recognised by the address of its record: the drive's file must yield the very
    // pointer of sprite 9.
    ASSERT_EQ(builtin->file(path).pointer(4), builtinSpriteImage(9));
    Texture icon;
    ASSERT_TRUE(icon.load(builtin, path, nullptr));
    ASSERT_TRUE(icon.isReady());
    const BuiltinImages::Descriptor* sprite = BuiltinImages::descriptor(9);
    EXPECT_EQ(icon.width(), sprite->width);
    // The icon has no texture of its own; it shares the atlas's and differs by its range.
    EXPECT_EQ(icon.glTexture(2), BuiltinImages::atlasTexture());
    EXPECT_FLOAT_EQ(icon.textureRange().uMin, sprite->left);
    EXPECT_FLOAT_EQ(icon.textureRange().vMax, sprite->bottom);
    Texture::AtlasEntry entry;
    EXPECT_FALSE(BuiltinImages::resolveAtlasImage(&entry, &entry)); // not a sprite record
    // The icon lets go of its image before the test gives up its reference to the drive, which is
    // dropped with release, not delete.
    icon.reset();
    builtin->release();
}
