/*
 * Checks how images are turned into vertices, paint ops and pixels. The nine-patch test calls the
 * grid function directly with hand-built entries, and the fixture tests record draws into a script
 * and read the payloads and vertex data back without executing the script. The pixel test goes the
 * whole way: an in-memory drive feeds the loader, a frame is recorded and executed into a pixel
 * target, and the result is compared with golden images at scales 1 and 2. The last test follows a
 * texture's use count across frames. Recording needs the painter's state set between beginFrame
 * and endFrame.
 */
#include "core/fs/drive.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/platform/image_codec.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/gl_work_list.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/textures/texture.h"
#include "runtime/textures/texture_loader.h"

#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Packs a segment length as a nine-grid entry: 1/32 point units above a low bit that marks the
// segment as fixed. For example 10 points give 320 units, shifted to 640, plus the bit: 641.
uint32_t fixedEntry(float points)
{
    return (uint32_t(points * 32) << 1) | 1;
}

// Same packing with the low bit left clear, so 10 points give 640 and the segment may stretch.
uint32_t stretchEntry(float points)
{
    return uint32_t(points * 32) << 1;
}

// Vertices are laid out row by row, so the first `columns` of them are the top row and their x
// values are the column edges. A short vector yields fewer values instead of reading past the end.
std::vector<float> columnsOf(const std::vector<CanvasPainter::TexturedVertex>& v, size_t columns)
{
    std::vector<float> xs;
    for (size_t i = 0; i < columns && i < v.size(); ++i)
        xs.push_back(v[i].x);
    return xs;
}

// An external texture (nothing to release) made ready by hand.
struct HandMadeTexture {
    explicit HandMadeTexture(int w, int h, uint32_t name = 5)
    {
        // SharedData starts with a use belonging to its creator. The handle must bind before that
        // use is released, otherwise the count would touch zero while the data is still wanted.
        // Afterwards the handle holds the only use.
        shared = new Texture::SharedData;
        shared->flags = Texture::Data::External;
        shared->atlas = {name, w, h, 0, 0, 1, 1};
        shared->width = w;
        shared->height = h;
        shared->state = Texture::Ready;
        texture.bind(shared, nullptr);
        shared->releaseUse(); // the creator's use
    }
    Texture::SharedData* shared;
    Texture texture;
};

// Keeps a frame open on a 200 x 100 root for the length of a test, so draws can be recorded and
// their payloads inspected while the recorder's buffers are still filled.
class ImageRecording : public ::testing::Test {
protected:
    Canvas canvas;
    Canvas::Root root;
    ItemPaintData data;
    CanvasPaintScript* script = nullptr;

    void SetUp() override
    {
        root.setSize(200, 100);
        script = canvas.recorder().beginFrame(&root, KRecti{0, 0, 200, 100});
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        // The painter keeps only a pointer to the fixture's data, so TearDown clears it before the
        // fixture goes away.
        canvas.recorder().painter().state = &data;
    }
    void TearDown() override
    {
        canvas.recorder().endFrame();
        canvas.recorder().painter().state = nullptr;
    }
    // Payloads store a byte offset, not an address, so the position is worked out from the
    // recorder's vertex data at the time of the call.
    const CanvasPainter::TexturedVertex* vertices(const GLBufferRef& ref)
    {
        return reinterpret_cast<const CanvasPainter::TexturedVertex*>(
            canvas.recorder().vertexData().bytes() + ref.byteOffset);
    }
};

} // namespace

TEST(NinePatchGrid, FixedAndStretchableSegments)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> horizontal;
        float fixedWidth;
        float textureWidth;
        float width;
        std::vector<float> xs;
    };
    // Fixed parts keep their size while there is room and stretchable parts share the rest: width
    // 100 less 20 fixed leaves 80 for the middle, giving edges 10 and 90. When the fixed parts
    // don't fit, or nothing can stretch, they scale instead: 15 / 20 turns 10 into 7.5, and 40 /
    // 20 turns 10 into 20. Zero and negative widths collapse every column to 0.
    const Case cases[] = {
        {"narrower than the fixed parts", {fixedEntry(10), stretchEntry(10), fixedEntry(10)}, 20, 30, 15,
            {0, 7.5f, 7.5f, 15}},
        {"wider: the middle stretches", {fixedEntry(10), stretchEntry(10), fixedEntry(10)}, 20, 30, 100,
            {0, 10, 90, 100}},
        {"no stretchable length", {fixedEntry(10), stretchEntry(0), fixedEntry(10)}, 20, 20, 40, {0, 20, 20, 40}},
        {"no fixed length", {stretchEntry(15), stretchEntry(15)}, 0, 30, 50, {0, 25, 50}},
        {"zero width", {fixedEntry(10), stretchEntry(10), fixedEntry(10)}, 20, 30, 0, {0, 0, 0, 0}},
        {"negative width", {stretchEntry(15), stretchEntry(15)}, 0, 30, -5, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Texture::NineGrid grid;
        grid.horizontal = c.horizontal;
        grid.vertical = {stretchEntry(10)};
        grid.fixedWidth = c.fixedWidth;
        const auto v = CanvasPainter::nineGridVertices(grid, c.textureWidth, 10, {0, 0, 0.5f, 1}, 0, 0, c.width, 20);
        // One vertical entry makes two rows, and n segments have n + 1 edges, hence (n + 1) * 2
        // vertices.
        ASSERT_EQ(v.size(), (c.horizontal.size() + 1) * 2) << c.name;
        EXPECT_EQ(columnsOf(v, c.horizontal.size() + 1), c.xs) << c.name;
        // Zero fixed or stretchable lengths and a zero width are where a careless division would
        // give NaN or infinity.
        for (const auto& vertex : v)
            EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.u) && std::isfinite(vertex.y)) << c.name;
        // u advances by the texture's own lengths over the range.
        EXPECT_FLOAT_EQ(v[c.horizontal.size()].u, 0.5f) << c.name;
        EXPECT_FLOAT_EQ(v.back().y, 20) << c.name;
    }
}

TEST_F(ImageRecording, TiledAndStretchedImagesWriteTheirCoordinates)
{
    HandMadeTexture tile(32, 32);
    PaintOp* op = canvas.recorder().painter().drawTiledImage(tile.texture, 0, 0, 100, 50, 0.5f);
    ASSERT_NE(op, nullptr);
    auto* tiled = static_cast<const CanvasPainter::TiledImagePayload*>(op->payload);
    const auto* v = vertices(tiled->vertices);
    // Tiling lets coordinates run past 1, one unit per repeat: 100 / 32 = 3.125 across and 50 / 32
    // = 1.5625 down. Vertex 1 is the top right corner and vertex 3 the bottom right.
    EXPECT_FLOAT_EQ(v[3].u, 3.125f);
    EXPECT_FLOAT_EQ(v[3].v, 1.5625f);
    EXPECT_FLOAT_EQ(v[1].u, 3.125f);
    EXPECT_FLOAT_EQ(v[1].v, 0);
    EXPECT_EQ(tiled->texture, 5);
    EXPECT_FLOAT_EQ(tiled->opacity, 0.5f);
    // The script must list the texture among those it uses, since the op's payload carries just
    // the GL name.
    EXPECT_EQ(script->usedTextures().count(tile.shared), 1u);

    // A texture of no size, or not ready: nothing recorded.
    HandMadeTexture empty(0, 32);
    EXPECT_EQ(canvas.recorder().painter().drawTiledImage(empty.texture, 0, 0, 100, 50, 1), nullptr);
    Texture none;
    EXPECT_EQ(canvas.recorder().painter().drawTiledImage(none, 0, 0, 100, 50, 1), nullptr);
    EXPECT_EQ(canvas.recorder().painter().drawImage(none, 0, 0, 100, 50, 1), nullptr);
    EXPECT_EQ(canvas.recorder().painter().drawImage(tile.texture, NAN, 0, 100, 50, 1), nullptr);

    // KRect takes left, top, right and bottom here, so the last vertex lands on 30, 60 and not on
    // 40, 80.
    op = canvas.recorder().painter().drawImage(KRect(10, 20, 30, 60), tile.texture, 1);
    ASSERT_NE(op, nullptr);
    auto* quad = static_cast<const CanvasPainter::TexturedQuadPayload*>(op->payload);
    EXPECT_EQ(quad->count, 4);
    v = vertices(quad->vertices);
    EXPECT_FLOAT_EQ(v[3].x, 30);
    EXPECT_FLOAT_EQ(v[3].y, 60);
    EXPECT_FLOAT_EQ(v[3].u, 1);

    // A nine-patch texture draws its grid: 4 x 2 vertices, 3 cells.
    HandMadeTexture patch(30, 10);
    patch.shared->nineGrid = std::make_unique<Texture::NineGrid>();
    patch.shared->nineGrid->horizontal = {fixedEntry(10), stretchEntry(10), fixedEntry(10)};
    patch.shared->nineGrid->vertical = {stretchEntry(10)};
    patch.shared->nineGrid->fixedWidth = 20;
    op = canvas.recorder().painter().drawImage(patch.texture, 0, 0, 100, 10, 1);
    ASSERT_NE(op, nullptr);
    auto* grid = static_cast<const CanvasPainter::NinePatchPayload*>(op->payload);
    // Each cell is two triangles, so 3 cells need 18 indices. The 8 vertices take 16 bytes each.
    EXPECT_EQ(grid->indices.count, 18);
    EXPECT_EQ(grid->vertices.byteSize, 8 * 16);
    v = vertices(grid->vertices);
    // The third column edge: 10 fixed plus the 80 left for the middle.
    EXPECT_FLOAT_EQ(v[2].x, 90);
}

namespace {

Canvas& setUpImageCanvas()
{
    return pixelTestCanvas();
}

// Records and executes one frame, then returns its pixels. The size is given in points and
// multiplied by the scale for the target, so 64 x 48 at scale 2 is read back as 128 x 96, while
// the callback keeps drawing in points.
PixelImage paintFrame(float w, float h, float scale, const std::function<void(CanvasPainter&)>& paint)
{
    Canvas& canvas = setUpImageCanvas();
    const int pw = int(std::lround(w * scale)), ph = int(std::lround(h * scale));
    GLPixelTarget target(pw, ph);
    EXPECT_TRUE(target.isComplete());
    Canvas::Root root;
    root.setSize(w, h);
    root.setScale(scale);
    CanvasPaintScript* script = canvas.recorder().beginFrame(&root, KRecti{0, 0, pw, ph});
    ItemPaintData data;
    data.target = script->rootTarget()->world;
    data.transform = data.target->projection;
    canvas.recorder().painter().state = &data;
    paint(canvas.recorder().painter());
    // The root target is closed before the frame ends, and the painter lets go of the local `data`
    // before this function returns.
    script->closeTarget(script->rootTarget());
    canvas.recorder().painter().state = nullptr;
    std::unique_ptr<CanvasPaintScript> frame = canvas.recorder().endFrame();
    canvas.gl().executeGL(nullptr, frame.get());
    // Pixels can be read only after the script has been executed.
    return target.read();
}

// A drive of generated images: a 16 x 16 checker of four colours with a
// dark one-pixel frame, a nine-patch of it, and a 4444 image.
class ImageDrive : public FS::Drive {
public:
    ImageDrive() : FS::Drive(0) { }
    PackFile::Content file(const KString& path) override
    {
        std::vector<uint32_t> pixels(16 * 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool edge = x == 0 || y == 0 || x == 15 || y == 15;
                const uint32_t colours[4] = {0xFF3040E0u, 0xFF30C040u, 0xFFE0A020u, 0xFFC03090u};
                // The index picks a quadrant: x = 9, y = 3 gives 1, and x = 3, y = 9 gives 2.
                pixels[size_t(y) * 16 + size_t(x)] = edge ? 0xFF202020u : colours[(x / 8) + 2 * (y / 8)];
            }
        }
        std::string png;
        ImageCodec::encodePng(pixels.data(), 16, 16, ImageCodec::Alpha::Straight, png);
        if (path == KString("checker.png"))
            return PackFile::Content(KString::fromLatin1(png));
        PackFile::Content content = PackFile::Content::sections(KString());
        if (path == KString("patch.png")) {
            content.appendSection(0, KString::fromLatin1(png));
            // 4 + 8 + 4 across and down: fixed corners, stretchable middle.
            const uint32_t header[] = {0x02, 3, 3, (4u * 32 << 1) | 1, 8u * 32 << 1, (4u * 32 << 1) | 1,
                (4u * 32 << 1) | 1, 8u * 32 << 1, (4u * 32 << 1) | 1};
            content.appendSection(2, KString(reinterpret_cast<const char*>(header), int(sizeof header)));
            return content;
        }
        if (path == KString("rgba4444.png")) {
            // 8 x 8 pixels of 4444 stored as a 4 x 8 PNG: rows of red, green,
            // blue and half-transparent white words.
            std::vector<uint32_t> words(4 * 8);
            for (int y = 0; y < 8; ++y) {
                // Each word holds one pixel with red in the top four bits and alpha in the lowest,
                // and y / 2 gives every colour two rows. Two equal words fill one 32-bit PNG
                // pixel, so 0xF00F is stored as 0xF00FF00F.
                const uint16_t w[4] = {0xF00F, 0x0F0F, 0x00FF, 0x8887};
                const uint16_t value = w[y / 2];
                for (int x = 0; x < 4; ++x)
                    words[size_t(y) * 4 + size_t(x)] = uint32_t(value) | (uint32_t(value) << 16);
            }
            std::string packed;
            ImageCodec::encodePng(words.data(), 4, 8, ImageCodec::Alpha::Straight, packed);
            content.appendSection(0, KString::fromLatin1(packed));
            const uint32_t header[] = {0x10, 0, 0};
            content.appendSection(2, KString(reinterpret_cast<const char*>(header), int(sizeof header)));
            return content;
        }
        return PackFile::Content();
    }
};

} // namespace

TEST(ImagePixels, StretchedNinePatchTiledAnd4444Images)
{
    GLContext* context = pixelTestContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(TextureLoader::global().startGL(context));
    auto* drive = new ImageDrive;
    Texture checker, patch, packed;
    checker.load(drive, "checker.png", nullptr);
    patch.load(drive, "patch.png", nullptr);
    packed.load(drive, "rgba4444.png", nullptr);
    // Loading finishes asynchronously, so the ready checks mean something only once the loader is
    // idle.
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    ASSERT_TRUE(checker.isReady());
    ASSERT_TRUE(patch.isReady());
    ASSERT_TRUE(packed.isReady());
    ASSERT_NE(patch.nineGrid(), nullptr);
    // The packed image reports its real width of 8, not the 4 of the PNG that carries it.
    EXPECT_EQ(packed.width(), 8);
    for (int scale : {1, 2}) {
        const PixelImage stretched = paintFrame(64, 48, float(scale), [&](CanvasPainter& painter) {
            painter.fillRect(Color::fromRgbF(1, 1, 1, 1), 0, 0, 64, 48);
            painter.drawImage(checker, 4, 4, 56, 40, 1);
        });
        EXPECT_TRUE(matchesGolden(stretched, "image-stretched", scale));
        const PixelImage nine = paintFrame(64, 48, float(scale), [&](CanvasPainter& painter) {
            painter.fillRect(Color::fromRgbF(1, 1, 1, 1), 0, 0, 64, 48);
            painter.drawImage(patch, 4, 4, 56, 16, 1);
            // With 4 points fixed on each side, the middle shrinks from 8 to 4 across and grows to
            // 12 down, at half opacity.
            painter.drawImage(patch, 4, 24, 12, 20, 0.5f);
        });
        EXPECT_TRUE(matchesGolden(nine, "image-nine-patch", scale));
        const PixelImage tiled = paintFrame(64, 48, float(scale), [&](CanvasPainter& painter) {
            painter.fillRect(Color::fromRgbF(1, 1, 1, 1), 0, 0, 64, 48);
            // The 16-point image repeats 3.75 times across and 2.75 times down, so the cut-off
            // last tiles are covered too.
            painter.drawTiledImage(checker, 2, 2, 60, 44, 1);
        });
        EXPECT_TRUE(matchesGolden(tiled, "image-tiled", scale));
        const PixelImage rgba4444 = paintFrame(32, 32, float(scale), [&](CanvasPainter& painter) {
            painter.fillRect(Color::fromRgbF(0, 0, 0, 1), 0, 0, 32, 32);
            painter.drawImage(packed, 0, 0, 32, 32, 1);
        });
        EXPECT_TRUE(matchesGolden(rgba4444, "image-4444", scale));
    }
    // The textures let go of their data before the drive they were loaded from is released.
    checker.reset();
    patch.reset();
    packed.reset();
    drive->release();
}

namespace {

// An item that draws one texture over its rectangle.
class ImageTestItem : public Item {
public:
    void paint(const CanvasPainter& painter) override { painter.drawImage(*texture, 0, 0, width(), height(), 1); }
    bool hasContent() override { return true; }
    // Not owned, and paint() dereferences it unchecked, so it must point to a live texture
    // whenever the item is painted.
    Texture* texture = nullptr;
};

} // namespace

TEST(ImageFrames, TheRootsLastFrameKeepsTheTextureOfADeadItem)
{
    Canvas canvas;
    RootedItems items;
    Canvas::Root root;
    root.setSize(40, 40);
    root.setScale(1);
    // On the heap so that the test can destroy the handle between two frames.
    auto* texture = new Texture;
    HandMadeTexture made(8, 8);
    texture->bind(made.shared, nullptr);
    made.texture.reset(); // the item's handle is the only one now
    Texture::SharedData* shared = texture->shared();
    // A reference is counted apart from `users`: it keeps the data readable after the last use has
    // gone without changing the counts checked below.
    shared->ref(); // the test's look at it
    auto* item = items.make<ImageTestItem>();
    item->texture = texture;
    item->setWidth(40);
    item->setHeight(40);
    root.setItem(item);
    {
        // The inner scope destroys the recorded frame before the counts are read, so the use that
        // remains is the one kept by the root.
        RecordedFrame frame = canvas.recorder().recordFrame(&root, KRecti{0, 0, 40, 40}, true, nullptr);
        EXPECT_EQ(root.usedTextures().size(), 1u);
    }
    EXPECT_EQ(shared->users, 2); // the handle and the last frame
    // The item leaves the root before its texture is deleted, so the next recording can't paint
    // through the dangling pointer.
    root.setItem(nullptr);
    delete texture; // the item's texture goes
    EXPECT_EQ(shared->users, 1);
    EXPECT_TRUE(shared->isAlive());
    {
        // Recording a frame without the item replaces the root's list of used textures, which
        // drops the last use.
        RecordedFrame frame = canvas.recorder().recordFrame(&root, KRecti{0, 0, 40, 40}, true, nullptr);
    }
    EXPECT_EQ(shared->users, 0);
    EXPECT_TRUE(root.usedTextures().empty());
    shared->deref();
    items.release();
}
