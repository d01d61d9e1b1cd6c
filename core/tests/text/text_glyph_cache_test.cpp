/*
 * Checks how glyph ids turn into atlas slots, quads and pending upload work. prepareGlyphs gives a
 * glyph its place on a 2048 by 2048 page and queues a field job or a bitmap upload; takeUploads
 * hands the queue over as one batch, whose pixels the tests compare with the quad and texture
 * values stored in the glyph. Vector faces use Alpha pages, bitmap and colour faces use Colour
 * pages. Pages and the pending batch belong to the cache, so the expected job and byte counts hold
 * only for a cache that starts empty. The fonts named in the tests must be installed.
 */
#include "core/glyphs/df_distance_field.h"
#include "core/text/platform/text_glyph_cache.h"
#include "core/vector_path/vector_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using Cache = TextGlyphCache;
using Glyph = TextGlyphCache::Glyph;
using Page = TextGlyphCache::Page;

// A cache of its own per test, so that pages and batches start empty.
std::unique_ptr<Cache> freshCache()
{
    return std::make_unique<Cache>();
}

uint16_t glyphOf(Cache::Face* face, uint32_t c)
{
    return face->glyphForCharacter(c);
}

// Atlas memory as the third counter reports it. It grows by whole pages, not by glyph: 2048 * 2048
// * 1 = 4194304 bytes for an Alpha page and 2048 * 2048 * 4 = 16777216 for a Colour page.
uint64_t glyphBytes(const Cache& cache)
{
    Cache::MemoryUse use;
    cache.addMemoryUse(use);
    return use.counters[2];
}

} // namespace

TEST(TextGlyphCacheTest, FieldGlyphsArePreparedOnceAndSpacesGetNoPage)
{
    auto cache = freshCache();
    EXPECT_EQ(cache->takeUploads(), nullptr); // nothing prepared, no batch
    Cache::Face* face = cache->lookup(KString("Roboto"), 12).face;
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->vector, 1);
    // H stands twice here and is prepared once more below; exactly two jobs, for H and g, show
    // that repeats within a call and across calls are skipped.
    const uint16_t ids[] = {glyphOf(face, 'H'), glyphOf(face, ' '), glyphOf(face, 'H'), glyphOf(face, 'g')};
    ASSERT_NE(ids[0], 0);
    ASSERT_NE(ids[1], 0);
    cache->prepareGlyphs(face, ids, 4);
    cache->prepareGlyphs(face, ids, 1);

    const Glyph* space = face->glyph(ids[1]);
    // A blank is marked as prepared although it has no page or outline, so a null page does not
    // mean that the glyph is still waiting.
    EXPECT_TRUE(space->flags & Glyph::Prepared);
    EXPECT_EQ(space->page, nullptr);
    EXPECT_EQ(space->outline, nullptr);

    std::unique_ptr<Cache::UploadBatch> batch = cache->takeUploads();
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->fieldJobs.size(), 2u);
    EXPECT_TRUE(batch->bitmapUploads.empty());
    EXPECT_EQ(cache->takeUploads(), nullptr); // taken
    for (const Cache::FieldJob& job : batch->fieldJobs) {
        const Glyph* g = job.glyph;
        ASSERT_NE(g->page, nullptr);
        ASSERT_NE(g->outline, nullptr);
        EXPECT_EQ(g->page->kind, Page::Alpha);
        // The field equals one built from the kept outline; the quad is its
        // inside (inset by the 2-pixel border) placed by the box origin.
        const DFAlphaImage expected = buildDistanceField(*g->outline, true, 2);
        ASSERT_FALSE(job.image.isNull());
        ASSERT_EQ(job.image.width(), expected.width());
        ASSERT_EQ(job.image.height(), expected.height());
        EXPECT_EQ(std::memcmp(job.image.constBits(), expected.constBits(),
                      size_t(expected.bytesPerLine()) * size_t(expected.height())),
            0);
        // The kept outline is moved so that its box starts at 0,0; the offset from the glyph's
        // origin survives in boxX and boxY, which the quad needs.
        EXPECT_EQ(g->outline->bounds.x0, 0);
        EXPECT_EQ(g->outline->bounds.y0, 0);
        EXPECT_EQ(g->quadWidth, expected.width() - 4);
        // The height is negative because the quad is measured upward from quadBottom: a field 122
        // pixels high gives 4 - 122 = -118.
        EXPECT_EQ(g->quadHeight, 4 - expected.height());
        EXPECT_FLOAT_EQ(g->u, float(job.x + 2) / 2048);
        EXPECT_FLOAT_EQ(g->v, float(job.y + 2) / 2048);
        EXPECT_FLOAT_EQ(g->du, float(expected.width() - 4) / 2048);
        EXPECT_FLOAT_EQ(g->dv, float(expected.height() - 4) / 2048);
        // Eight outline units make one field pixel, and the quad reaches 5 pixels beyond the box
        // on each side. A boxX of 16 gives 16 / 8 - 5 = -3.
        EXPECT_FLOAT_EQ(g->quadLeft, g->boxX / 8 - 5);
        EXPECT_FLOAT_EQ(g->quadBottom, 5 - g->boxY / 8);
        EXPECT_EQ(g->subpixelStep, 0);
    }
    // "g" descends below the baseline: its box origin is below 0 (y up).
    EXPECT_LT(face->glyph(ids[3])->boxY, 0);
    EXPECT_EQ(glyphBytes(*cache), 4194304u);

    // Ids past the glyph count are ignored.
    const uint16_t beyond[] = {uint16_t(face->glyphCount < 0x10000 ? face->glyphCount : 0xFFFF)};
    cache->prepareGlyphs(face, beyond, 1);
    EXPECT_EQ(cache->takeUploads(), nullptr);
}

// 864 units are 864 / 8 = 108 pixels. The field adds 7 on each side, 108 + 14 = 122, and taking
// off the 2-pixel border on each side leaves the quad of 118.
TEST(TextGlyphCacheTest, A864UnitBoxGivesA118PixelQuad)
{
    DFVectorPath box;
    ASSERT_TRUE(box.fromText(KString("DFVectorPath::Hint(AreaShapeMask|WindingFill) 0 0 864 864 "
                                     "MoveToElement 0 0 LineToElement 864 0 LineToElement 864 864 "
                                     "LineToElement 0 864 LineToElement 0 0")));
    const DFFieldSize size = distanceFieldSize(box, true, 2);
    EXPECT_EQ(size.width, 122);
    EXPECT_EQ(size.height, 122);
}

TEST(TextGlyphCacheTest, BitmapSlotsRoundTheBoxOutward)
{
    const struct {
        double x, y, w, h;
        int ox, oy, bw, bh;
    } cases[] = {
        {0.4, -2.5, 7.2, 10, 0, 3, 8, 11},
        {-1.5, 0, 3, 4, 2, 0, 4, 4},
        {2, 1, 1, 1, -2, -1, 1, 1},
    };
    for (const auto& c : cases) {
        const Cache::BitmapSlot s = Cache::bitmapSlot(c.x, c.y, c.w, c.h);
        EXPECT_EQ(s.ox, c.ox) << c.x;
        EXPECT_EQ(s.oy, c.oy) << c.y;
        EXPECT_EQ(s.bw, c.bw) << c.x;
        EXPECT_EQ(s.bh, c.bh) << c.y;
    }
}

TEST(TextGlyphCacheTest, BitmapGlyphsHaveThreeGammaCorrectedCopies)
{
    auto cache = freshCache();
    // Asked this way findFace gives a bitmap face; lookup with the same family gives a vector
    // face, whose glyphs would become field jobs instead.
    Cache::Face* face = cache->findFace(KString("DejaVu Sans"), true, nullptr, 14).face;
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->vector, 0);
    ASSERT_EQ(face->colour, 0);
    const uint16_t ids[] = {glyphOf(face, 'l'), glyphOf(face, ' ')};
    cache->prepareGlyphs(face, ids, 2);
    std::unique_ptr<Cache::UploadBatch> batch = cache->takeUploads();
    ASSERT_NE(batch, nullptr);
    EXPECT_TRUE(batch->fieldJobs.empty());
    ASSERT_EQ(batch->bitmapUploads.size(), 1u);
    EXPECT_EQ(face->glyph(ids[1])->page, nullptr);
    const Cache::BitmapUpload& up = batch->bitmapUploads[0];
    const Glyph* g = up.glyph;
    ASSERT_NE(g->page, nullptr);
    EXPECT_EQ(g->page->kind, Page::Colour);
    // The three copies lie side by side in one upload, so each takes a third of its width.
    ASSERT_EQ(up.width % 3, 0);
    const int32_t W = up.width / 3, H = up.height;
    // The quad keeps 1 pixel around the ink box and the slot keeps 2, hence the 2 taken off here
    // and the 4 added below.
    const int32_t bw = g->quadWidth - 2, bh = -g->quadHeight - 2;
    EXPECT_EQ(W, bw + 4);
    EXPECT_EQ(H, bh + 4);
    EXPECT_FLOAT_EQ(g->subpixelStep, float(W) / 2048);
    EXPECT_FLOAT_EQ(g->u, float(up.x + 1) / 2048);
    // v starts at the lower edge and dv is negative, so the quad reads the bitmap bottom up. With
    // bh 10 it goes from row 13 back to row 1 of a 14-row slot.
    EXPECT_FLOAT_EQ(g->v, float(up.y + bh + 3) / 2048);
    EXPECT_FLOAT_EQ(g->dv, -float(bh + 2) / 2048);

    // Every byte is a gamma entry of the coverage; the copies move right by
    // a third of a pixel each, so their ink's mean column grows.
    const uint8_t* gamma = cache->gammaTable();
    EXPECT_EQ(gamma[0], 0);
    EXPECT_EQ(gamma[255], 255);
    // The table raises coverage to the power 1.7: 128 becomes 255 * (128 / 255)^1.7, which rounds
    // to 79.
    EXPECT_EQ(gamma[128], uint8_t(std::lround(255 * std::pow(128 / 255.0, 1.7))));
    double mean[3] = {}, ink[3] = {};
    for (int32_t row = 0; row < H; ++row) {
        for (int32_t col = 0; col < up.width; ++col) {
            uint8_t b[4];
            std::memcpy(b, &up.pixels[size_t(row) * size_t(up.width) + size_t(col)], 4);
            EXPECT_TRUE(b[0] == b[1] && b[1] == b[2] && b[2] == b[3]);
            const int copy = col / W;
            // Nothing is drawn into the 1-pixel frame of a slot.
            if (col % W == 0 || row == 0 || row == H - 1) {
                EXPECT_EQ(b[0], 0);
            }
            // Weights each column by its ink, counted from the copy's own left edge, so that the
            // means of the three copies compare directly.
            mean[copy] += double(b[0]) * (col % W);
            ink[copy] += b[0];
        }
    }
    ASSERT_GT(ink[0], 0);
    for (int copy = 0; copy < 3; ++copy)
        mean[copy] /= ink[copy];
    EXPECT_NEAR(mean[1] - mean[0], 1.0 / 3, 0.1);
    EXPECT_NEAR(mean[2] - mean[0], 2.0 / 3, 0.1);
    EXPECT_EQ(glyphBytes(*cache), 16777216u);
}

TEST(TextGlyphCacheTest, ColourGlyphsGoToColourPages)
{
    auto cache = freshCache();
    Cache::Face* text = cache->lookup(KString("Roboto"), 12).face;
    Cache::Face* emoji = cache->lookup(KString("Noto Color Emoji"), 30).face;
    ASSERT_NE(emoji, nullptr);
    ASSERT_EQ(emoji->colour, 1);
    const uint16_t h = glyphOf(text, 'H'), smile = glyphOf(emoji, 0x1F600);
    ASSERT_NE(smile, 0);
    cache->prepareGlyphs(text, &h, 1);
    EXPECT_EQ(glyphBytes(*cache), 4194304u);
    cache->prepareGlyphs(emoji, &smile, 1);
    EXPECT_EQ(glyphBytes(*cache), 4194304u + 16777216u);
    std::unique_ptr<Cache::UploadBatch> batch = cache->takeUploads();
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->bitmapUploads.size(), 1u);
    const Cache::BitmapUpload& up = batch->bitmapUploads[0];
    const Glyph* g = up.glyph;
    EXPECT_EQ(g->page->kind, Page::Colour);
    EXPECT_NE(g->page, text->glyph(h)->page);
    EXPECT_EQ(g->subpixelStep, 0);
    EXPECT_EQ(up.width, g->quadWidth + 2); // one copy
    // The emoji's size is that of the face (strike scaled): the quad spans
    // most of an em.
    EXPECT_GT(g->quadWidth, emoji->size * 0.8f);
    // Premultiplied: no channel above alpha; some pixels are opaque.
    int opaque = 0;
    for (int32_t i = 0; i < up.width * up.height; ++i) {
        uint8_t b[4];
        std::memcpy(b, &up.pixels[size_t(i)], 4);
        EXPECT_LE(std::max({b[0], b[1], b[2]}), b[3]);
        opaque += b[3] == 255;
    }
    EXPECT_GT(opaque, 100);
}

TEST(TextGlyphCacheTest, FullPagesOpenNewPagesOfTheirKind)
{
    auto cache = freshCache();
    Page* page = nullptr;
    int32_t x = -1, y = -1;
    // Leaves 48 of the 2048 rows free: the next slot of 20 rows fits there, while the one of 100
    // rows does not and opens a second page.
    ASSERT_TRUE(cache->allocateInAtlas(Page::Alpha, 2048, 2000, &page, &x, &y));
    Page* first = page;
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ASSERT_TRUE(cache->allocateInAtlas(Page::Alpha, 100, 20, &page, &x, &y));
    EXPECT_EQ(page, first); // room left below
    ASSERT_TRUE(cache->allocateInAtlas(Page::Alpha, 100, 100, &page, &x, &y));
    EXPECT_NE(page, first);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(cache->pages(Page::Alpha).size(), 2u);
    ASSERT_TRUE(cache->allocateInAtlas(Page::Colour, 10, 10, &page, &x, &y));
    EXPECT_EQ(page->kind, Page::Colour);
    EXPECT_EQ(cache->pages(Page::Colour).size(), 1u);
    EXPECT_EQ(glyphBytes(*cache), 2u * 4194304u + 16777216u);
    // Beyond a page, or not positive: refused, no page added.
    EXPECT_FALSE(cache->allocateInAtlas(Page::Alpha, 2049, 10, &page, &x, &y));
    EXPECT_FALSE(cache->allocateInAtlas(Page::Colour, 0, 10, &page, &x, &y));
    EXPECT_FALSE(cache->allocateInAtlas(7, 10, 10, &page, &x, &y));
    // The same sum as before the three refusals shows that none of them opened a page.
    EXPECT_EQ(glyphBytes(*cache), 2u * 4194304u + 16777216u);
}

TEST(TextGlyphCacheTest, GlyphsLargerThanAPageGetNoPage)
{
    auto cache = freshCache();
    Cache::Face* face = cache->findFace(KString("DejaVu Sans"), true, nullptr, 2500).face;
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->vector, 0);
    const uint16_t ids[] = {glyphOf(face, 'W'), glyphOf(face, 'M')};
    // Both streams are captured so that the count below holds whichever one the message goes to.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cache->prepareGlyphs(face, ids, 2);
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // The glyph counts as prepared even though it is too large for a slot, so callers have to
    // check the page before drawing from it.
    EXPECT_TRUE(face->glyph(ids[0])->flags & Glyph::Prepared);
    EXPECT_EQ(face->glyph(ids[0])->page, nullptr);
    EXPECT_EQ(face->glyph(ids[1])->page, nullptr);
    EXPECT_EQ(cache->takeUploads(), nullptr);
    EXPECT_EQ(glyphBytes(*cache), 0u);
    // One line for the face, not one per glyph.
    size_t lines = 0;
    for (size_t at = log.find("TextGlyphCache:"); at != std::string::npos; at = log.find("TextGlyphCache:", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}
