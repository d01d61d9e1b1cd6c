/*
 * Draws prepared glyphs through a recorded frame, then reads the atlas textures back from GL and
 * compares them with bytes built a second time by the test. The order matters: glyphs are prepared
 * first, recordFrame attaches the pending batch to the frame's work, and executeFrame puts it into
 * the pages. Both faces come from the recorder's own glyph cache, so a glyph's page, u and v tell
 * where in the texture to look.
 */
#include "core/glyphs/df_distance_field.h"
#include "core/text/platform/text_glyph_cache.h"
#include "core/vector_path/vector_path.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_work_list.h"

#include "support/gl_pixel_target.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Cache = TextGlyphCache;

// A page texture read back whole (rows as stored, top row of the atlas first).
std::vector<uint8_t> readPage(uint32_t texture, int bytesPerPixel)
{
    std::vector<uint8_t> bytes(size_t(2048) * 2048 * size_t(bytesPerPixel));
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // glGetTexImage writes the whole level without knowing the buffer's size, so the page must be
    // no larger than 2048 by 2048. With a pack alignment of 1, texel (x, y) starts at (y * 2048 +
    // x) * bytesPerPixel.
    glGetTexImage(GL_TEXTURE_2D, 0, bytesPerPixel == 1 ? GL_ALPHA : GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

} // namespace

// One frame after preparation writes every field and the emoji into their
// pages; the pages hold exactly the bytes the cache built.
TEST(CanvasGlyphAtlasTest, AFrameUploadsItsGlyphsBeforeDrawing)
{
    GLContext* context = pixelTestContext();
    if (!context)
        GTEST_SKIP() << "no GL";
    Canvas canvas;
    ASSERT_TRUE(canvas.gl().setupGL(context));
    Cache& cache = canvas.recorder().glyphCache();

    Cache::Face* text = cache.lookup(KString("San Francisco"), 12).face;
    Cache::Face* emoji = cache.lookup(KString("Noto Color Emoji"), 30).face;
    ASSERT_NE(text, nullptr);
    ASSERT_NE(emoji, nullptr);
    ASSERT_EQ(text->vector, 1);
    ASSERT_EQ(emoji->colour, 1);
    std::vector<uint16_t> ids;
    for (char c : std::string("Ag@ WMk"))
        ids.push_back(text->glyphForCharacter(uint32_t(c)));
    cache.prepareGlyphs(text, ids.data(), int32_t(ids.size()));
    const uint16_t smile = emoji->glyphForCharacter(0x1F600);
    cache.prepareGlyphs(emoji, &smile, 1);

    GLPixelTarget target(64, 64);
    ASSERT_TRUE(target.isComplete());
    Canvas::Root root;
    root.setSize(64, 64);
    root.setScale(1);
    RecordedFrame frame = canvas.recorder().recordFrame(&root, KRecti{0, 0, 64, 64}, true, nullptr);
    ASSERT_TRUE(frame.work);
    ASSERT_TRUE(frame.work->glyphUploads);
    canvas.gl().executeFrame(nullptr, frame);
    EXPECT_EQ(kgl().glGetError(), GLenum(GL_NO_ERROR));

    // Alpha page: each field byte for byte at its place.
    for (uint16_t id : ids) {
        const Cache::Glyph* g = text->glyph(id);
        // A glyph without a page has no place in the atlas, so it is passed over before its page
        // and outline are dereferenced.
        if (!g->page)
            continue;
        ASSERT_NE(g->page->texture, 0u);
        const std::vector<uint8_t> page = readPage(g->page->texture, 1);
        const DFAlphaImage field = buildDistanceField(*g->outline, true, 2);
        // u and v are fractions of the page, and the field starts 2 texels before them: a u of
        // 0.0625 gives 128, so the field's first column is 126. Rounding keeps a float error from
        // shifting the result by a texel.
        const int x = int(std::lround(g->u * 2048)) - 2, y = int(std::lround(g->v * 2048)) - 2;
        int differing = 0;
        // The two images have different strides: 2048 bytes in the page, bytesPerLine() in the
        // field.
        for (int row = 0; row < field.height(); ++row)
            for (int col = 0; col < field.width(); ++col)
                differing += page[size_t(y + row) * 2048 + size_t(x + col)] !=
                    field.constBits()[size_t(row) * size_t(field.bytesPerLine()) + size_t(col)];
        EXPECT_EQ(differing, 0) << "glyph " << id;
    }

    // Colour page: the emoji as a cache of its own renders it.
    const Cache::Glyph* g = emoji->glyph(smile);
    ASSERT_NE(g->page, nullptr);
    EXPECT_EQ(g->page->kind, Cache::Page::Colour);
    ASSERT_NE(g->page->texture, 0u);
    // The expected pixels come from a second cache's batch directly, without a trip through GL.
    Cache other;
    Cache::Face* otherEmoji = other.lookup(KString("Noto Color Emoji"), 30).face;
    other.prepareGlyphs(otherEmoji, &smile, 1);
    std::unique_ptr<Cache::UploadBatch> batch = other.takeUploads();
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->bitmapUploads.size(), 1u);
    const Cache::BitmapUpload& up = batch->bitmapUploads[0];
    const std::vector<uint8_t> page = readPage(g->page->texture, 4);
    // This comes to v * 2048 + quadHeight - 1. With v * 2048 at 40 and a quadHeight of -34, the
    // first row is 40 - 32 - 3 = 5: the bitmap starts above v.
    const int x = int(std::lround(g->u * 2048)) - 1, y = int(std::lround(g->v * 2048)) - (-g->quadHeight - 2) - 3;
    int differing = 0, opaque = 0;
    for (int row = 0; row < up.height; ++row) {
        for (int col = 0; col < up.width; ++col) {
            const uint8_t* have = &page[(size_t(y + row) * 2048 + size_t(x + col)) * 4];
            differing += std::memcmp(have, &up.pixels[size_t(row) * size_t(up.width) + size_t(col)], 4) != 0;
            // Counted so that two blank images cannot pass as equal.
            opaque += have[3] == 255;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(opaque, 100);

    // A frame without preparation carries no batch.
    RecordedFrame next = canvas.recorder().recordFrame(&root, KRecti{0, 0, 64, 64}, true, nullptr);
    ASSERT_TRUE(next.work);
    EXPECT_FALSE(next.work->glyphUploads);
    canvas.gl().executeFrame(nullptr, next);
}
