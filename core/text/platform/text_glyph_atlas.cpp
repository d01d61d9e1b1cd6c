// The glyph atlas of TextGlyphCache: preparation of glyphs (distance fields
// for vector faces, FreeType renders for bitmap faces), the atlas pages, the
// frame's batch of pending writes and its upload.

#include "core/eventloop/task.h"
#include "core/eventloop/task_scheduler.h"
#include "core/glyphs/df_atlas_packer.h"
#include "core/glyphs/df_distance_field.h"
#include "core/log/kdebug.h"
#include "core/text/platform/text_glyph_cache.h"
#include "core/vector_path/platform/path_builder.h"
#include "core/vector_path/vector_path.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace {

// Width and height of every page, and so the largest box that a single glyph can take.
constexpr int32_t kPageSide = 2048;
// The size calculation and the later field build must receive the same border and kFine, or the
// image may not fit the place reserved for it.
constexpr int32_t kFieldBorder = 2;
constexpr bool kFine = true;

} // namespace

// The state behind the glyph cache's atlas methods. The pages are indexed by kind, Alpha or
// Colour, and the pending batch collects writes until takeUploads() removes it.
struct TextGlyphAtlas {
    std::vector<std::unique_ptr<TextGlyphCache::Page>> pages[2];
    std::unique_ptr<TextGlyphCache::UploadBatch> pending;
    uint8_t gamma[256] = {};
    std::unordered_set<const TextGlyphCache::Face*> loggedFaces;

    TextGlyphAtlas()
    {
        // The curve keeps 0 and 255 and lowers the values between them: coverage 128 becomes 79.
        for (int i = 0; i < 256; ++i)
            gamma[i] = uint8_t(std::lround(255.0 * std::pow(i / 255.0, 1.7)));
    }
    ~TextGlyphAtlas()
    {
        // A page holds its packer by raw pointer and the atlas owns it, so the packers are deleted
        // here while the pages still exist.
        for (auto& list : pages)
            for (auto& page : list)
                delete page->packer;
    }

    TextGlyphCache::UploadBatch& batch()
    {
        // The batch is made on first need, so takeUploads() returns null when nothing was queued
        // since the last call.
        if (!pending)
            pending = std::make_unique<TextGlyphCache::UploadBatch>();
        return *pending;
    }

    // A glyph that cannot be placed: logged once per face.
    void refuse(const TextGlyphCache::Face* face, const char* why)
    {
        if (!loggedFaces.insert(face).second)
            return;
        KDebug() << "TextGlyphCache: a glyph of the face \"" << face->name << "\" " << why
                 << "; it is drawn without ink\n";
    }

    // Places w x h, trying the page of the previous glyph first.
    bool place(TextGlyphCache* cache, int32_t kind, int32_t w, int32_t h, TextGlyphCache::Page** last,
        TextGlyphCache::Page** page, int32_t* x, int32_t* y)
    {
        // Staying on the last page saves a search through all pages and keeps a run of glyphs
        // together. The remembered page changes only after a successful placement.
        if (*last) {
            const int64_t at = (*last)->packer->insert(w, h);
            if (at >= 0) {
                *page = *last;
                *x = DFAtlasPacker::positionX(at);
                *y = DFAtlasPacker::positionY(at);
                return true;
            }
        }
        if (!cache->allocateInAtlas(kind, w, h, page, x, y))
            return false;
        *last = *page;
        return true;
    }
};

void TextGlyphCache::prepareGlyphs(Face* face, const uint16_t* glyphIds, int32_t count)
{
    if (!face || !glyphIds || count <= 0 || !face->glyphs)
        return;
    if (face->vector)
        prepareFieldGlyphs(face, glyphIds, count);
    else
        prepareBitmapGlyphs(face, glyphIds, count);
}

bool TextGlyphCache::allocateInAtlas(int32_t kind, int32_t width, int32_t height, Page** page, int32_t* x, int32_t* y)
{
    // The kind is checked before it is used as an index. A box larger than a page is turned down
    // here, before a new page is made for it.
    if ((kind != Page::Alpha && kind != Page::Colour) || width <= 0 || height <= 0 || width > kPageSide ||
        height > kPageSide)
        return false;
    auto& list = m_atlas->pages[kind];
    // Pages are tried in the order of their creation, and a new one is added only when none has
    // room.
    for (auto& candidate : list) {
        const int64_t at = candidate->packer->insert(width, height);
        if (at >= 0) {
            *page = candidate.get();
            *x = DFAtlasPacker::positionX(at);
            *y = DFAtlasPacker::positionY(at);
            return true;
        }
    }
    auto fresh = std::make_unique<Page>();
    fresh->kind = kind;
    fresh->width = kPageSide;
    fresh->height = kPageSide;
    fresh->packer = new DFAtlasPacker(kPageSide, kPageSide);
    const int64_t at = fresh->packer->insert(width, height);
    if (at < 0) {
        delete fresh->packer;
        return false;
    }
    *page = fresh.get();
    *x = DFAtlasPacker::positionX(at);
    *y = DFAtlasPacker::positionY(at);
    // The page joins the list only after the insert succeeded, so a failure leaves no empty page.
    // Growing the list moves the owning pointers, not the pages, so the page pointers held by
    // glyphs stay valid.
    list.push_back(std::move(fresh));
    return true;
}

// Reserves a place and sets the geometry of each glyph, but builds no pixels: the queued job has
// an empty image until takeUploads() fills it from the stored outline.
void TextGlyphCache::prepareFieldGlyphs(Face* face, const uint16_t* glyphIds, int32_t count)
{
    FT_Face ft = face->ftFace();
    Page* last = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        Glyph* glyph = face->glyph(glyphIds[i]);
        if (!glyph || (glyph->flags & Glyph::Prepared))
            continue;
        // Set before anything can fail, so a glyph that is blank, broken or too large is tried
        // once and not loaded again on each call.
        glyph->flags |= Glyph::Prepared;
        // The face is set to the outline size: outlines come in 864ths.
        if (!ft || FT_Load_Glyph(ft, glyphIds[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE || ft->glyph->outline.n_points == 0)
            continue;
        auto* outline = new DFVectorPath(KPathBuilder::fromFreeTypeOutline(&ft->glyph->outline));
        // FreeType outlines have y up; the flip makes y point down.
        outline->scale(1, -1);
        // Copied before the outline is moved to the origin, because boxX and boxY need the
        // original position.
        const KRect box = outline->bounds;
        // The negated comparisons also reject NaN, which a plain test for <= 0 would let through.
        if (outline->count == 0 || !(box.width() > 0) || !(box.height() > 0)) {
            delete outline;
            continue;
        }
        outline->translate(-box.x0, -box.y0);
        int32_t margin = 0;
        const DFFieldSize size = distanceFieldSize(*outline, kFine, kFieldBorder, &margin);
        Page* page = nullptr;
        int32_t x = 0, y = 0;
        if (size.width <= 0 || size.height <= 0 ||
            !m_atlas->place(this, Page::Alpha, size.width, size.height, &last, &page, &x, &y)) {
            m_atlas->refuse(face, "has no distance field (too large or not finite)");
            delete outline;
            continue;
        }
        // From here the glyph holds the outline, which must stay alive until takeUploads() has
        // built the field; the exits above delete it themselves.
        glyph->outline = outline;
        glyph->boxX = box.x0;
        // An outline from -100 to 700 with y up spans -700 to 100 after the flip, so y1 is 100 and
        // boxY is -100, the bottom edge with y up again.
        glyph->boxY = -box.y1;
        glyph->page = page;
        const float pw = float(page->width), ph = float(page->height);
        // Outline units per field pixel. With the fine scale, boxX 80 and margin 4 give quadLeft
        // 80 / 8 - 4 = 6.
        const float scale = kFine ? 8 : 16;
        // Two texels on each side of the slot stay out of the drawn area: a field 40 wide is drawn
        // 36 wide.
        glyph->u = float(x + 2) / pw;
        glyph->v = float(y + 2) / ph;
        glyph->du = float(size.width - 4) / pw;
        glyph->dv = float(size.height - 4) / ph;
        glyph->quadLeft = glyph->boxX / scale - float(margin);
        glyph->quadBottom = float(margin) - glyph->boxY / scale;
        glyph->quadWidth = size.width - 4;
        glyph->quadHeight = 4 - size.height;
        glyph->subpixelStep = 0;
        m_atlas->batch().fieldJobs.push_back({glyph, x, y, DFAlphaImage()});
    }
}

namespace {

// Writes 8-bit coverage of an outline into an 8-bit buffer (rows top first);
// the outline's y = 0 is the buffer's bottom row.
bool renderCoverage(FT_Library library, FT_Outline* outline, uint8_t* buffer, int32_t width, int32_t height)
{
    FT_Bitmap bitmap{};
    bitmap.width = unsigned(width);
    bitmap.rows = unsigned(height);
    // A positive pitch tells FreeType that the first row in memory is the top one.
    bitmap.pitch = width;
    bitmap.buffer = buffer;
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    return FT_Outline_Get_Bitmap(library, outline, &bitmap) == 0;
}

// Bilinear sample of a premultiplied BGRA strike at (sx, sy), as RGBA bytes
// in memory order.
uint32_t sampleStrike(const FT_Bitmap& b, float sx, float sy)
{
    const int32_t w = int32_t(b.width), h = int32_t(b.rows);
    // Pixel centres lie at half units: sx 3.5 reads pixel 3 alone, while sx 4 mixes pixels 3 and 4
    // equally.
    const float fx = sx - 0.5f, fy = sy - 0.5f;
    const int32_t x0 = int32_t(std::floor(fx)), y0 = int32_t(std::floor(fy));
    const float ax = fx - float(x0), ay = fy - float(y0);
    float acc[4] = {};
    for (int k = 0; k < 4; ++k) {
        const int32_t x = x0 + (k & 1), y = y0 + (k >> 1);
        const float wgt = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
        // Neighbours outside the strike count as transparent, so its edges fade out and no memory
        // outside the bitmap is read.
        if (x < 0 || y < 0 || x >= w || y >= h || wgt == 0)
            continue;
        const uint8_t* p = b.buffer + ptrdiff_t(y) * b.pitch + ptrdiff_t(x) * 4;
        // Red and blue change places here, from the strike's BGRA to RGBA.
        acc[0] += wgt * p[2];
        acc[1] += wgt * p[1];
        acc[2] += wgt * p[0];
        acc[3] += wgt * p[3];
    }
    uint8_t out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = uint8_t(std::clamp(std::lround(acc[c]), 0L, 255L));
    uint32_t pixel;
    std::memcpy(&pixel, out, 4);
    return pixel;
}

} // namespace

// Unlike the field path, this renders the pixels at once and queues them finished. A colour glyph
// becomes one scaled strike, another glyph three shifted coverage copies, and both kinds go to
// Colour pages.
void TextGlyphCache::prepareBitmapGlyphs(Face* face, const uint16_t* glyphIds, int32_t count)
{
    FT_Face ft = face->ftFace();
    const bool colour = face->colour;
    const int32_t k = colour ? 1 : 3;
    Page* last = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        Glyph* glyph = face->glyph(glyphIds[i]);
        if (!glyph || (glyph->flags & Glyph::Prepared))
            continue;
        glyph->flags |= Glyph::Prepared;
        if (!ft)
            continue;
        const FT_Int32 load = colour ? FT_LOAD_COLOR : (FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        if (FT_Load_Glyph(ft, glyphIds[i], load) != 0)
            continue;
        FT_GlyphSlot slot = ft->glyph;
        // The box in face pixels, y up.
        double bx = 0, by = 0, bwidth = 0, bheight = 0, strikeScale = 1;
        if (colour) {
            if (slot->format != FT_GLYPH_FORMAT_BITMAP || slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA)
                continue;
            strikeScale = face->strikeSize() > 0 ? face->size / face->strikeSize() : 1;
            // With a scale of 0.125, a strike with top 120 and 136 rows has its bottom edge at
            // (120 - 136) * 0.125 = -2, below the baseline.
            bx = slot->bitmap_left * strikeScale;
            by = (double(slot->bitmap_top) - slot->bitmap.rows) * strikeScale;
            bwidth = slot->bitmap.width * strikeScale;
            bheight = slot->bitmap.rows * strikeScale;
        } else {
            if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0)
                continue;
            FT_BBox bbox;
            if (FT_Outline_Get_BBox(&slot->outline, &bbox) != 0)
                continue;
            // FreeType gives outline coordinates in 64ths of a pixel.
            bx = bbox.xMin / 64.0;
            by = bbox.yMin / 64.0;
            bwidth = (bbox.xMax - bbox.xMin) / 64.0;
            bheight = (bbox.yMax - bbox.yMin) / 64.0;
        }
        if (!(bwidth > 0) || !(bheight > 0) || !std::isfinite(bx + by + bwidth + bheight))
            continue;
        // This runs before bitmapSlot() converts to 32-bit integers, so the conversion stays in
        // range. The offset counts too, so a small glyph very far from its origin is refused as
        // well.
        if (std::fabs(bx) + bwidth > kPageSide || std::fabs(by) + bheight > kPageSide) {
            m_atlas->refuse(face, "is larger than an atlas page");
            continue;
        }
        const BitmapSlot s = bitmapSlot(bx, by, bwidth, bheight);
        const int32_t ox = s.ox, oy = s.oy, bw = s.bw, bh = s.bh;
        // Two spare pixels on each side; the drawn quad uses one of them, and the other separates
        // it from neighbouring slots.
        const int32_t W = bw + 4, H = bh + 4;
        Page* page = nullptr;
        int32_t px = 0, py = 0;
        // The three copies lie side by side in one page, so an uncoloured glyph may be at most 682
        // pixels wide with its padding, as 3 * 682 is 2046.
        if (int64_t(k) * W > kPageSide || H > kPageSide ||
            !m_atlas->place(this, Page::Colour, k * W, H, &last, &page, &px, &py)) {
            m_atlas->refuse(face, "is larger than an atlas page");
            continue;
        }
        const int32_t rowPixels = k * W;
        // The trailing parentheses zero the buffer. The code below relies on that, since it skips
        // pixels without coverage and copies that fail to render.
        std::unique_ptr<uint32_t[]> pixels(new uint32_t[size_t(rowPixels) * size_t(H)]());
        if (colour) {
            // The strike scaled to the face size, its origin at (ox + 2, oy + 2)
            // from the slot's bottom left.
            const FT_Bitmap& b = slot->bitmap;
            for (int32_t row = 0; row < H; ++row) {
                // Height of the pixel's centre above the baseline. With H 20 and oy 3, row 14
                // gives 20 - 14 - 0.5 - 5 = 0.5, the first row above it. Dividing by the scale
                // then gives the distance in strike rows.
                const double yUp = double(H - row) - 0.5 - (oy + 2);
                const float sy = float((double(slot->bitmap_top) - yUp / strikeScale));
                for (int32_t col = 0; col < W; ++col) {
                    const double xr = col + 0.5 - (ox + 2);
                    const float sx = float(xr / strikeScale - slot->bitmap_left);
                    pixels[size_t(row) * size_t(rowPixels) + size_t(col)] = sampleStrike(b, sx, sy);
                }
            }
        } else {
            // Three copies, 0, 1/3 and 2/3 pixel to the right, in slots W apart.
            std::vector<uint8_t> coverage(size_t(W) * size_t(H));
            FT_Outline* outline = &slot->outline;
            // Thirds of a pixel in 64ths, rounded to whole units: 21.33 becomes 21 and 42.67
            // becomes 43.
            static constexpr FT_Pos kShift[3] = {0, 21, 43};
            for (int32_t copy = 0; copy < 3; ++copy) {
                // Rendering does not clear the buffer, so ink from the previous copy would remain
                // without this.
                std::fill(coverage.begin(), coverage.end(), 0);
                // Moves the glyph's lower left corner two pixels inside the buffer, whose origin
                // is at the bottom left, and adds the shift of this copy.
                const FT_Pos dx = FT_Pos(ox + 2) * 64 + kShift[copy], dy = FT_Pos(oy + 2) * 64;
                FT_Outline_Translate(outline, dx, dy);
                const bool ok = renderCoverage(ft->glyph->library, outline, coverage.data(), W, H);
                // The same outline serves all three copies, so the move is undone even after a
                // failed render; otherwise the offsets would add up.
                FT_Outline_Translate(outline, -dx, -dy);
                if (!ok)
                    continue;
                for (int32_t row = 0; row < H; ++row) {
                    for (int32_t col = 0; col < W; ++col) {
                        const uint8_t c = coverage[size_t(row) * size_t(W) + size_t(col)];
                        if (!c)
                            continue;
                        // Blue, green, red, then coverage, each through the gamma table.
                        const uint8_t g = m_atlas->gamma[c];
                        const uint8_t bytes[4] = {g, g, g, g};
                        std::memcpy(&pixels[size_t(row) * size_t(rowPixels) + size_t(copy * W + col)], bytes, 4);
                    }
                }
            }
        }
        glyph->page = page;
        const float pw = float(page->width), ph = float(page->height);
        // The drawn width of bw + 2 starts one pixel inside the slot, so it still covers ink that
        // the 1/3 or 2/3 shift pushes into the right padding.
        glyph->u = float(px + 1) / pw;
        // Starts near the slot's lower edge and runs upward, which is why dv and quadHeight are
        // negative.
        glyph->v = float(py + bh + 3) / ph;
        glyph->du = float(bw + 2) / pw;
        glyph->dv = -float(bh + 2) / ph;
        glyph->quadLeft = float(-ox - 1);
        glyph->quadBottom = float(oy);
        glyph->quadWidth = bw + 2;
        glyph->quadHeight = -2 - bh;
        // Adding this to u once or twice selects the copy shifted by 1/3 or 2/3 pixel. A colour
        // glyph has one copy, so its step is 0.
        glyph->subpixelStep = colour ? 0 : float(W) / pw;
        m_atlas->batch().bitmapUploads.push_back({glyph, px, py, rowPixels, H, std::move(pixels)});
    }
}

// Grows a box outward to whole pixels. For x -1.3 and w 10, floor gives -2, so ox is 2; the right
// edge 8.7 rounds up to 9, so bw is 11.
TextGlyphCache::BitmapSlot TextGlyphCache::bitmapSlot(double x, double y, double w, double h)
{
    BitmapSlot s;
    s.ox = -int32_t(std::floor(x));
    s.oy = -int32_t(std::floor(y));
    s.bw = s.ox + int32_t(std::ceil(x + w));
    s.bh = s.oy + int32_t(std::ceil(y + h));
    return s;
}

std::unique_ptr<TextGlyphCache::UploadBatch> TextGlyphCache::takeUploads()
{
    // Taking the batch out leaves the atlas without one, so glyphs prepared later start a new
    // batch.
    std::unique_ptr<UploadBatch> batch = std::move(m_atlas->pending);
    if (!batch || batch->fieldJobs.empty())
        return batch;
    // One task per glyph after the first; the first is built here.
    std::vector<Task<DFAlphaImage>> tasks;
    // The early return above ensures at least one job, so the subtraction cannot wrap.
    tasks.reserve(batch->fieldJobs.size() - 1);
    for (size_t i = 1; i < batch->fieldJobs.size(); ++i) {
        const DFVectorPath* outline = batch->fieldJobs[i].glyph->outline;
        tasks.push_back(spawnTask(
            dispatchQueueScheduler(), [outline] { return buildDistanceField(*outline, kFine, kFieldBorder); }));
    }
    // The calling thread builds one field itself while the tasks run, so a batch with a single
    // glyph starts no task.
    batch->fieldJobs[0].image = buildDistanceField(*batch->fieldJobs[0].glyph->outline, kFine, kFieldBorder);
    // Tasks start at job 1, hence the index i - 1. Waiting for all of them here means that none
    // still reads an outline when the batch is handed over.
    for (size_t i = 1; i < batch->fieldJobs.size(); ++i)
        batch->fieldJobs[i].image = tasks[i - 1].get();
    return batch;
}

// Takes ownership of the batch, so the pixel buffers are freed on return and the writer must have
// finished reading them by then.
void TextGlyphCache::uploadGlyphs(TextureWriter& writer, std::unique_ptr<UploadBatch> batch)
{
    if (!batch)
        return;
    // A page gets its texture with its first write. If creation gives 0 the write is skipped, and
    // the next write to that page tries again.
    auto ready = [&writer](Page* page) {
        if (!page->texture)
            page->texture = writer.createTexture(page->kind, page->width, page->height);
        return page->texture != 0;
    };
    for (const FieldJob& job : batch->fieldJobs) {
        Page* page = job.glyph->page;
        const DFAlphaImage& image = job.image;
        // A field that could not be built leaves its place blank.
        if (!page || image.isNull() || !ready(page))
            continue;
        // Comparing with the space left after the position avoids a sum that could overflow.
        if (job.x < 0 || job.y < 0 || image.width() > page->width - job.x || image.height() > page->height - job.y)
            continue;
        writer.writeTexture(
            page->texture, job.x, job.y, image.width(), image.height(), TextureWriter::AlphaFormat, image.constBits());
    }
    for (const BitmapUpload& upload : batch->bitmapUploads) {
        Page* page = upload.glyph->page;
        if (!page || !upload.pixels || !ready(page))
            continue;
        if (upload.x < 0 || upload.y < 0 || upload.width > page->width - upload.x ||
            upload.height > page->height - upload.y)
            continue;
        // sampleStrike() delivers colour pixels as RGBA; the other glyphs hold four equal bytes
        // per pixel.
        writer.writeTexture(page->texture, upload.x, upload.y, upload.width, upload.height,
            upload.glyph->face->colour ? TextureWriter::RgbaFormat : TextureWriter::BgraFormat, upload.pixels.get());
    }
}

void TextGlyphCache::addMemoryUse(MemoryUse& use) const
{
    // Counts whole pages, including ones that have no texture yet: 4 MiB for an alpha page and 16
    // MiB for a colour page.
    for (int kind = 0; kind < 2; ++kind)
        for (const auto& page : m_atlas->pages[kind])
            use.counters[2] += uint64_t(page->width) * uint64_t(page->height) * (kind == Page::Colour ? 4 : 1);
}

const std::vector<std::unique_ptr<TextGlyphCache::Page>>& TextGlyphCache::pages(int32_t kind) const
{
    // A kind other than Colour gives the alpha pages, so a bad value cannot index outside the
    // array.
    return m_atlas->pages[kind == Page::Colour ? 1 : 0];
}

const uint8_t* TextGlyphCache::gammaTable() const
{
    return m_atlas->gamma;
}

TextGlyphAtlas* makeTextGlyphAtlas()
{
    return new TextGlyphAtlas;
}

// Deleting needs the full type, which is defined in this source file, so creation and destruction
// both sit here.
void destroyTextGlyphAtlas(TextGlyphAtlas* atlas)
{
    delete atlas;
}
