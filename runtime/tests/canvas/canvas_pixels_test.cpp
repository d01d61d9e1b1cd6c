#include "core/color/color.h"
#include "core/gl/platform/gl_context.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/cairo_image.h"
#include "support/gl_pixel_target.h"
#include "support/gl_recorder.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

Canvas& setUpCanvas()
{
    return pixelTestCanvas();
}

// Records a frame of a w x h root at a scale through paint, executes it
// into a framebuffer of the root's pixel size and reads it back.
PixelImage paintFrame(float w, float h, float scale, const std::function<void(CanvasPainter&, ItemPaintData&)>& paint)
{
    Canvas& canvas = setUpCanvas();
    int pw = int(std::lround(w * scale)), ph = int(std::lround(h * scale));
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
    paint(canvas.recorder().painter(), data);
    script->closeTarget(script->rootTarget());
    canvas.recorder().painter().state = nullptr;
    std::unique_ptr<CanvasPaintScript> frame = canvas.recorder().endFrame();
    canvas.gl().executeGL(nullptr, frame.get());
    return target.read();
}

// The same rectangle through cairo: its exact coverage, premultiplied.
PixelImage cairoRect(int pw, int ph, float scale, double x, double y, double w, double h, double degrees, Color color)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_rotate(cr, degrees * M_PI / 180);
    cairo_rectangle(cr, -w / 2, -h / 2, w, h);
    cairo_set_source_rgba(cr, color.redF(), color.greenF(), color.blueF(), color.alphaF());
    cairo_fill(cr);
    PixelImage image = KivoTest::cairoImage(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return image;
}

double meanDifference(const PixelImage& a, const PixelImage& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            sum += std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF));
    return sum / (4.0 * double(a.pixels.size()));
}

TEST(CanvasPixels, SetUpOnLlvmpipeLinksEveryProgram)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas& canvas = setUpCanvas();
    EXPECT_EQ(canvas.gl().glCapabilities(), 0x202u);
    int linked = 0;
    for (int i = 0; i < CanvasPrograms::Count; ++i) {
        uint32_t program = canvas.gl().programs().at(i).shader.program;
        if (!program)
            continue;
        ++linked;
        // Every uniform of the slot's contract is active in its texts.
        std::string names = CanvasPrograms::uniforms(i);
        size_t start = 0;
        while (start < names.size()) {
            size_t end = names.find(' ', start);
            if (end == std::string::npos)
                end = names.size();
            std::string name = names.substr(start, end - start);
            EXPECT_GE(GLApi::driver().glGetUniformLocation(program, name.c_str()), 0)
                << CanvasPrograms::name(i) << ": " << name;
            start = end + 1;
        }
    }
    EXPECT_EQ(linked, CanvasPrograms::Count);
}

struct FillRectCase {
    const char* name;
    float x, y, w, h, degrees;
};

class CanvasFillRect : public testing::TestWithParam<FillRectCase> { };

// Aligned, 0.04 px off (still the aliased path), half a pixel off and at
// 10 degrees: the goldens, and cairo's coverage as the oracle of the edges.
TEST_P(CanvasFillRect, MatchesGoldenAndCairoCoverage)
{
    ASSERT_TRUE(pixelTestContext());
    const FillRectCase& c = GetParam();
    const Color color = Color::fromRgbF(0.2f, 0.4f, 0.8f, 1);
    for (int scale : {1, 2}) {
        PixelImage image = paintFrame(48, 32, float(scale), [&](CanvasPainter& painter, ItemPaintData& data) {
            data.transform.translate(c.x + c.w / 2, c.y + c.h / 2);
            data.transform.rotate(c.degrees, 0, 0, 1);
            painter.fillRect(color, -c.w / 2, -c.h / 2, c.w, c.h);
        });
        EXPECT_TRUE(matchesGolden(image, std::string("fill-rect-") + c.name, scale));
        PixelImage oracle = cairoRect(48 * scale, 32 * scale, float(scale), c.x, c.y, c.w, c.h, c.degrees, color);
        EXPECT_LE(meanDifference(image, oracle), 2.0) << c.name << " at scale " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CanvasFillRect,
    testing::Values(FillRectCase{"aligned", 8, 6, 30, 20, 0}, FillRectCase{"near-aligned", 8.04f, 6, 30, 20, 0},
        FillRectCase{"half-pixel", 8.5f, 6.5f, 30, 20, 0}, FillRectCase{"rotated", 8, 6, 30, 20, 10}),
    [](const testing::TestParamInfo<FillRectCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

// A translucent rectangle over an opaque one, clipped by a container
// rotated by 30 degrees (a stencil clip), with an opaque rectangle behind.
TEST(CanvasPixels, RotatedClippingContainer)
{
    ASSERT_TRUE(pixelTestContext());
    for (int scale : {1, 2}) {
        PixelImage image = paintFrame(64, 64, float(scale), [&](CanvasPainter& painter, ItemPaintData& data) {
            painter.fillRect(Color::fromRgbF(0.9f, 0.9f, 0.9f, 1), 0, 0, 64, 64);
            painter.save();
            data.transform.translate(32, 32);
            data.transform.rotate(30, 0, 0, 1);
            {
                CanvasPainter::ClipScope clip(painter, -20, -14, 20, 14);
                painter.fillRect(Color::fromRgbF(0.1f, 0.6f, 0.3f, 1), -30, -30, 60, 60);
                painter.fillRect(Color::fromRgbF(1, 0, 0, 0.5f), -10, -30, 20, 60);
            }
            painter.restore();
            painter.fillRect(Color::fromRgbF(0, 0, 1, 0.5f), 4, 4, 12, 12);
        });
        EXPECT_TRUE(matchesGolden(image, "rotated-clip", scale));
    }
}

// Past 65,534 depth ordinals the range is drawn in parts: every one of
// 70,000 rectangles shows (each covers its own pixel).
TEST(CanvasPixels, SeventyThousandRectanglesAllShow)
{
    ASSERT_TRUE(pixelTestContext());
    PixelImage image = paintFrame(280, 250, 1, [&](CanvasPainter& painter, ItemPaintData&) {
        for (int i = 0; i < 70000; ++i)
            painter.fillRect(Color::fromRgbF(1, float(i % 2), 0, 1), float(i % 280), float(i / 280), 1, 1);
    });
    int wrong = 0;
    for (int i = 0; i < 70000; ++i) {
        uint32_t expected = i % 2 ? 0xFF00FFFFu : 0xFF0000FFu;
        if (image.at(i % 280, i / 280) != expected)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// A slot whose program failed to build draws nothing (no fixed-function
// output with no program current).
TEST(CanvasPixels, DrawsThroughAFailedProgramAreSkipped)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas& canvas = setUpCanvas();
    CanvasProgram& slot = canvas.gl().programs().colorShader;
    uint32_t saved = slot.shader.program;
    slot.shader.program = 0;
    PixelImage image = paintFrame(20, 20, 1,
        [&](CanvasPainter& painter, ItemPaintData&) { painter.fillRect(Color::fromRgbF(1, 1, 1, 1), 0, 0, 20, 20); });
    slot.shader.program = saved;
    EXPECT_EQ(image.at(10, 10), 0u);
}

// Frames of a rectangle texture (video and camera frames) draw through
// textureRShader, with textureRMaskShader for a masked one; the textures go
// after the frame.
TEST(CanvasPixels, RectangleTexturesOfASyntheticVideoFrame)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas& canvas = setUpCanvas();
    // A 4 x 2 frame: left half red, right half green (opaque).
    std::vector<uint32_t> frame(8);
    for (int i = 0; i < 8; ++i)
        frame[size_t(i)] = (i % 4) < 2 ? 0xFF0000FFu : 0xFF00FF00u;
    uint32_t texture = canvas.gl().videoFrameTexture(frame.data(), 4, 2);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(canvas.gl().videoFrameTexture(frame.data(), 0, 2), 0u);
    GLPixelTarget target(8, 4);
    const GLApi& gl = GLApi::driver();
    gl.glClearColor(0, 0, 0, 0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glDisable(GL_BLEND);
    for (int slotIndex : {CanvasPrograms::Slot_textureRShader, CanvasPrograms::Slot_textureRMaskShader}) {
        CanvasProgram& slot = canvas.gl().programs().at(slotIndex);
        gl.glUseProgram(slot.shader.program);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        GLuint mask = 0;
        gl.glGenTextures(1, &mask);
        gl.glActiveTexture(GL_TEXTURE1);
        gl.glBindTexture(GL_TEXTURE_2D, mask);
        const uint32_t opaque = 0xFFFFFFFFu;
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &opaque);
        GLint identity = slot.kivo_Matrix.location;
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        gl.glUniformMatrix4fv(identity, 1, GL_FALSE, m);
        const float one = 1;
        gl.glUniform1fv(slot.kivo_Opacity.location, 1, &one);
        gl.glUniform1i(slot.tex.location, 0);
        if (slot.mask.location >= 0)
            gl.glUniform1i(slot.mask.location, 1);
        // Positions in clip space, texture coordinates in pixels.
        const float vertices[] = {-1, -1, 0, 0, 0, 0, 1, -1, 4, 0, 1, 0, -1, 1, 0, 2, 0, 1, 1, 1, 4, 2, 1, 1};
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glEnableVertexAttribArray(0);
        gl.glEnableVertexAttribArray(1);
        gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, vertices);
        gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, vertices + 2);
        if (slotIndex == CanvasPrograms::Slot_textureRMaskShader) {
            gl.glEnableVertexAttribArray(2);
            gl.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, vertices + 4);
        }
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        gl.glDisableVertexAttribArray(2);
        gl.glDisableVertexAttribArray(1);
        gl.glDisableVertexAttribArray(0);
        gl.glDeleteTextures(1, &mask);
        gl.glActiveTexture(GL_TEXTURE0);
        PixelImage image = target.read();
        EXPECT_EQ(image.at(1, 1), 0xFF0000FFu) << CanvasPrograms::name(slotIndex);
        EXPECT_EQ(image.at(6, 2), 0xFF00FF00u) << CanvasPrograms::name(slotIndex);
    }
    gl.glUseProgram(0);
    canvas.gl().flushVideoTextures();
    EXPECT_FALSE(gl.glIsTexture(texture));
}

// A frame with a serial is uploaded once: painted again it is the same
// texture, and it goes after the first executed frame that did not paint it.
TEST(CanvasPixels, AVideoFrameWithASerialIsUploadedOnce)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas& canvas = setUpCanvas();
    const GLApi& gl = GLApi::driver();
    std::vector<uint32_t> frame(8, 0xFF0000FFu);
    const uint32_t first = canvas.gl().videoFrameTexture(frame.data(), 4, 2, 7);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(canvas.gl().videoFrameTexture(frame.data(), 4, 2, 7), first);
    canvas.gl().flushVideoTextures();
    EXPECT_TRUE(gl.glIsTexture(first));
    // The next frame paints it again and a new frame too.
    EXPECT_EQ(canvas.gl().videoFrameTexture(frame.data(), 4, 2, 7), first);
    const uint32_t second = canvas.gl().videoFrameTexture(frame.data(), 4, 2, 8);
    EXPECT_NE(second, first);
    canvas.gl().flushVideoTextures();
    EXPECT_TRUE(gl.glIsTexture(first));
    EXPECT_TRUE(gl.glIsTexture(second));
    // Only the new one is painted: the old goes after this frame.
    EXPECT_EQ(canvas.gl().videoFrameTexture(frame.data(), 4, 2, 8), second);
    canvas.gl().flushVideoTextures();
    EXPECT_FALSE(gl.glIsTexture(first));
    EXPECT_TRUE(gl.glIsTexture(second));
    canvas.gl().flushVideoTextures();
    EXPECT_FALSE(gl.glIsTexture(second));
}

} // namespace

namespace {

TEST(PixelTolerance, AllowsSmallDifferencesOnAFewPixels)
{
    PixelImage expected{100, 100, std::vector<uint32_t>(10000, 0x80402010u)};
    struct Case {
        int pixels;
        int by;
        bool ok;
    } cases[] = {{10000, 2, true}, {10, 3, true}, {11, 3, false}, {1, 64, true}, {1, 65, false}};
    for (const Case& c : cases) {
        PixelImage actual = expected;
        for (int i = 0; i < c.pixels; ++i)
            actual.pixels[size_t(i)] += uint32_t(c.by) << 8;
        EXPECT_EQ(compareImages(actual, expected).empty(), c.ok) << c.pixels << " pixels by " << c.by;
    }
    PixelImage small{10, 10, std::vector<uint32_t>(100, 0)};
    PixelImage four = small;
    for (int i = 0; i < 4; ++i)
        four.pixels[size_t(i)] = 0x30;
    EXPECT_TRUE(compareImages(four, small).empty()); // at least 4 pixels may differ
    EXPECT_FALSE(compareImages(small, expected).empty()); // sizes differ
}

} // namespace

#include "core/image/kimage.h"
#include "support/painting_items.h"
#include "support/rooted_items.h"

namespace {

// The frame number overlay after 122 earlier frames shows 123; a
// screenshot equals what a paint into a framebuffer reads back.
TEST(CanvasPixels, FrameNumberAndScreenshots)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas& canvas = setUpCanvas();
    RootedItems items;
    Canvas::Root root;
    auto* item = items.make<FilledTestItem>();
    item->setWidth(150);
    item->setHeight(80);
    item->fill = Color::fromArgb(0xFF3366CC);
    root.setItem(item);
    root.setSize(150, 80);
    root.setScale(1);
    {
        GLPixelTarget target(150, 80);
        while (canvas.recorder().frameCounter() < 122)
            canvas.gl().paintCurrentViewport(&root, nullptr);
        root.setFlags(Canvas::Root::FrameNumber);
        canvas.gl().paintCurrentViewport(&root, nullptr);
        EXPECT_EQ(canvas.recorder().frameCounter(), 123);
        EXPECT_TRUE(matchesGolden(target.read(), "frame-number-123", 1));
    }
    {
        // The same frame id again, at scale 2.
        root.setScale(2);
        GLPixelTarget target(300, 160);
        RecordedFrame frame = canvas.recorder().recordFrame(&root, KRecti{0, 0, 300, 160}, false, nullptr);
        canvas.gl().executeFrame(nullptr, frame);
        EXPECT_EQ(canvas.recorder().frameCounter(), 123);
        EXPECT_TRUE(matchesGolden(target.read(), "frame-number-123", 2));
        root.setFlags(0);

        // Two paints take consecutive frame ids; the screenshot is the same
        // frame read through a framebuffer of its own.
        int32_t before = canvas.recorder().frameCounter();
        canvas.gl().paintCurrentViewport(&root, nullptr);
        PixelImage painted = target.read();
        KImage shot = canvas.gl().grabRoot(&root);
        EXPECT_EQ(canvas.recorder().frameCounter(), before + 2);
        ASSERT_EQ(shot.width(), 300);
        ASSERT_EQ(shot.height(), 160);
        PixelImage grabbed{shot.width(), shot.height(),
            std::vector<uint32_t>(shot.bits(), shot.bits() + size_t(shot.width()) * size_t(shot.height()))};
        EXPECT_TRUE(compareImages(grabbed, painted).empty());
    }
    root.setItem(nullptr);
    items.release();
}

TEST(CanvasPixels, ScreenshotsOfEmptyAndHugeRoots)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas& canvas = setUpCanvas();
    Canvas::Root root;
    root.setSize(0, 50);
    root.setScale(1);
    EXPECT_EQ(canvas.gl().grabRoot(&root).width(), 0);
    root.setSize(0.4f, 50); // below one pixel
    EXPECT_EQ(canvas.gl().grabRoot(&root).width(), 0);
    EXPECT_EQ(canvas.gl().grabRoot(nullptr).width(), 0);
    // A side beyond the driver's limit is clamped to it.
    GLint limit = 0;
    GLApi::driver().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    root.setSize(float(limit) * 2, 2);
    KImage shot = canvas.gl().grabRoot(&root);
    EXPECT_EQ(shot.width(), std::min(limit, 16384));
    EXPECT_EQ(shot.height(), 2);
}

} // namespace

#include "core/image/platform/image_codec.h"

namespace {

TEST(CanvasPixels, UploadsImagesAsTextures)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas& canvas = setUpCanvas();
    const uint32_t pixels[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};
    std::string png;
    ASSERT_TRUE(ImageCodec::encodePng(pixels, 3, 2, ImageCodec::Alpha::None, png));
    int w = 0, h = 0;
    uint32_t texture = canvas.gl().uploadImageTexture(png.data(), png.size(), &w, &h);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    const GLApi& gl = GLApi::driver();
    EXPECT_TRUE(gl.glIsTexture(texture));
    gl.glDeleteTextures(1, &texture);
    EXPECT_EQ(canvas.gl().uploadImageTexture(png.data(), 10, nullptr, nullptr), 0u); // truncated
    EXPECT_EQ(canvas.gl().uploadImageTexture(nullptr, 0, nullptr, nullptr), 0u);
}

// An item that changes while it is painted, as a text field writing a
// default of its own during its first paints does.
class SelfChangingTestItem : public FilledTestItem {
public:
    void paint(const CanvasPainter& painter) override
    {
        FilledTestItem::paint(painter);
        if (changesLeft > 0) {
            --changesLeft;
            update(UpdateRepaint);
        }
    }
    int changesLeft = 0;
};

// A change made while the frame is painted asks for the next frame, which
// paints it: the item's repaint marks do not stay set with the root clean,
// so later changes reach the root too. A continuous root stays dirty.
TEST(CanvasPixels, ChangesWhilePaintingAskForTheNextFrame)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas& canvas = setUpCanvas();
    RootedItems items;
    Canvas::Root root;
    auto* item = items.make<SelfChangingTestItem>();
    item->setWidth(40);
    item->setHeight(30);
    root.setItem(item);
    root.setSize(40, 30);
    root.setScale(1);
    GLPixelTarget target(40, 30);
    canvas.gl().paintCurrentViewport(&root, nullptr);
    EXPECT_FALSE(root.needsPaint());

    item->changesLeft = 1;
    item->update(Item::UpdateRepaint);
    ASSERT_TRUE(root.needsPaint());
    canvas.gl().paintCurrentViewport(&root, nullptr);
    EXPECT_TRUE(root.needsPaint()) << "the change made while painting is left for no frame";
    canvas.gl().paintCurrentViewport(&root, nullptr);
    EXPECT_FALSE(root.needsPaint());
    // Every later change reaches the root, each asking for one frame.
    for (int change = 0; change < 3; ++change) {
        item->fill = Color::fromArgb(0xFF000000u | uint32_t(0x30 * (change + 1)));
        item->update(Item::UpdateRepaint);
        EXPECT_TRUE(root.needsPaint()) << "change " << change;
        canvas.gl().paintCurrentViewport(&root, nullptr);
        EXPECT_FALSE(root.needsPaint()) << "change " << change;
    }

    root.setFlags(Canvas::Root::Continuous);
    canvas.gl().paintCurrentViewport(&root, nullptr);
    EXPECT_TRUE(root.needsPaint());
    root.setFlags(0);
    root.setItem(nullptr);
    items.release();
}

} // namespace
