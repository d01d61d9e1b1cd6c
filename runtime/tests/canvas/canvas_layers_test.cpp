/*
 * Exercises offscreen paint layers at several depths: the layer object alone, the painter calls
 * that create and draw layers, and the canvas code that turns item groups, clips and cached items
 * into layers. Most tests record a frame into the script, may look at its ops and frame layers,
 * then execute it and read pixels back. GL work is checked by scoping a recorder around the step
 * of interest and counting or comparing its calls. The texture size limit, the target pool and the
 * forced status list outlive a single test, so tests that depend on them restore or empty them.
 */
#include "core/color/color.h"
#include "core/gl/platform/gl_context.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_gl_private.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_state_cache.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/canvas_frame_test.h"
#include "support/gl_pixel_target.h"
#include "support/gl_recorder.h"
#include "support/painting_items.h"
#include "support/rooted_items.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using R = GLRecorder;

// A canvas on the pixel test context recording frames of a root and
// executing them into a framebuffer of the root's pixel size.
class Layers : public CanvasFrameTest {
protected:
    // With a null container the item stays detached, which serves both as the top of a tree and as
    // a lone item handed straight to paintItemLayer. Position and size are relative to the
    // container.
    template <class T = Item>
    T* make(Item* container, float x, float y, float w, float h)
    {
        T* item = items.make<T>();
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }
    std::vector<uint32_t> kinds() const
    {
        // The mask drops flags that share the kind field, such as NoOpacityFold, so an op carrying
        // one still compares equal to plain Draw.
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < script->opCount(); ++i)
            out.push_back(script->op(i)->kind & 0xFF);
        return out;
    }
};

// These constants are ARGB, while pixels read back hold red in the low byte and blue in bits 16 to
// 23. Red is therefore expected as 0xFF0000FF and Blue as 0xFFFF0000; Green reads the same either
// way.
const Color Red = Color::fromArgb(0xFFFF0000);
const Color Blue = Color::fromArgb(0xFF0000FF);
const Color Green = Color::fromArgb(0xFF00C000);

// Status answers of the recording table's framebuffer check: the next
// answers in order, then complete.
std::vector<GLenum> forcedStatus;
// A GL table entry is a plain function pointer and cannot capture anything, so the answers come
// from the list at namespace scope. Each call uses up one answer; with the list empty the
// framebuffer counts as complete.
GLenum APIENTRY forcedCheckFramebufferStatus(GLenum)
{
    if (forcedStatus.empty())
        return GL_FRAMEBUFFER_COMPLETE;
    const GLenum status = forcedStatus.front();
    forcedStatus.erase(forcedStatus.begin());
    return status;
}

} // namespace

// --- the layer object ---

TEST_F(Layers, SetSizeAllocatesOnlyWhenAskedAndRepeatsNothing)
{
    CanvasPaintLayer layer;
    // The size is in pixels and the last argument is the scale: the storage below is 20 x 10, and
    // the point extent is 20 / 2 = 10. The return value tells whether anything changed.
    EXPECT_TRUE(layer.setSize(20, 10, 0, 2));
    EXPECT_FALSE(layer.target);
    {
        R recorder;
        // True means that a target was made by this call. A clean layer, a layer without a size
        // and a failed allocation all answer false.
        EXPECT_TRUE(layer.allocateTarget(nullptr));
        EXPECT_EQ(recorder.count("glGenFramebuffers"), 1);
        EXPECT_EQ(recorder.callsOf("glRenderbufferStorage"),
            std::vector<std::string>{R::call("glRenderbufferStorage", GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 20, 10)});
        // A clean layer makes no GL call; the same size again changes nothing.
        recorder.clear();
        EXPECT_FALSE(layer.allocateTarget(nullptr));
        EXPECT_FALSE(layer.setSize(20, 10, 0, 2));
        EXPECT_TRUE(recorder.calls().empty());
    }
    EXPECT_NE(layer.texture(), 0u);
    EXPECT_FLOAT_EQ(layer.pointExtent().x, 10);

    // Flag 0x8: the target exists right after sizing.
    CanvasPaintLayer atOnce;
    EXPECT_TRUE(atOnce.setSize(8, 8, CanvasPaintLayer::AllocateAtOnce | CanvasPaintLayer::ColorOnly, 1));
    EXPECT_NE(atOnce.texture(), 0u);
    // ColorOnly leaves out the depth buffer, so its name stays 0.
    EXPECT_EQ(atOnce.target->depth, 0u);
}

TEST_F(Layers, SizesFromScriptsAreCheckedAndClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        double points, scale;
        int32_t pixels;
    };
    // Anything not finite gives 0 pixels, and so does a negative size. Infinity is thus no layer
    // at all, while the finite but huge 1e12 is cut to the texture limit.
    for (const Case& c : {Case{10.4, 1, 10}, Case{nan, 1, 0}, Case{-5, 1, 0}, Case{inf, 1, 0}, Case{10, nan, 0},
             Case{0.5, 1, 0}, Case{1e12, 1, CanvasPaintLayer::maxTextureSize()}})
        EXPECT_EQ(CanvasPaintLayer::pixelsFor(c.points, c.scale), c.pixels) << c.points << " x " << c.scale;

    CanvasPaintLayer layer;
    // A NaN scale spoils an otherwise valid 10 x 10 size, so the layer ends up with none.
    layer.setSize(10, 10, 0, nan);
    EXPECT_FALSE(layer.hasSize());
    {
        R recorder;
        EXPECT_FALSE(layer.allocateTarget(nullptr)); // nothing to make
        EXPECT_TRUE(recorder.calls().empty());
    }
    // The limit is static and shared by all layers, so its value is kept here to be put back after
    // the test has raised it.
    const int32_t limit = CanvasPaintLayer::maxTextureSize();
    layer.setSize(limit + 100, 5, 0, 1);
    EXPECT_EQ(layer.pixelWidth, limit);
    // The area budget shrinks both sides alike.
    CanvasPaintLayer::setMaxTextureSize(100000);
    // Both sides are below the raised limit of 100000, so only the area budget can reduce these
    // 1.6 billion pixels. The limit is restored before the checks, which read nothing but the
    // layer's stored size.
    layer.setSize(40000, 40000, 0, 1);
    CanvasPaintLayer::setMaxTextureSize(limit);
    // The product is taken in 64 bits because two sides at the raised limit would give 10 billion,
    // more than 32 bits hold.
    EXPECT_LE(int64_t(layer.pixelWidth) * layer.pixelHeight, CanvasPaintLayer::MaxPixelArea);
    EXPECT_EQ(layer.pixelWidth, layer.pixelHeight);

    // No layer for sizes that make no pixel, and no GL error.
    begin(50, 50);
    // The arguments are width, height, scale, flags and content callback. A refused layer must not
    // enter the script's frame layers either, or executing the frame would try to allocate it.
    EXPECT_EQ(canvas->recorder().painter().newLayer(nan, 10, 1, 0, nullptr), nullptr);
    EXPECT_EQ(canvas->recorder().painter().newLayer(10, -1, 1, 0, nullptr), nullptr);
    EXPECT_EQ(canvas->recorder().painter().newLayer(10, 10, inf, 0, nullptr), nullptr);
    EXPECT_TRUE(script->frameLayers().empty());
    execute();
    EXPECT_EQ(kgl().glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Layers, AnIncompleteFramebufferTriesTheOtherDepthStencilThenDropsTheLayer)
{
    // The table is a copy of the driver's with one entry replaced. The other calls still reach the
    // driver, so the object names tested below are real ones.
    GLApi table = GLApi::driver();
    table.glCheckFramebufferStatus = forcedCheckFramebufferStatus;
    R recorder(table);

    // One refusal: the first check fails, the second finds the list empty and succeeds. The
    // storage calls show the order, first the packed depth-stencil buffer, then separate depth and
    // stencil buffers of the same size.
    forcedStatus = {GL_FRAMEBUFFER_UNSUPPORTED};
    CanvasPaintLayer retried;
    retried.setSize(16, 16, 0, 1);
    EXPECT_TRUE(retried.allocateTarget(nullptr));
    EXPECT_EQ(recorder.callsOf("glRenderbufferStorage"),
        (std::vector<std::string>{R::call("glRenderbufferStorage", GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 16, 16),
            R::call("glRenderbufferStorage", GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 16, 16),
            R::call("glRenderbufferStorage", GL_RENDERBUFFER, GL_STENCIL_INDEX8, 16, 16)}));
    EXPECT_NE(retried.texture(), 0u);
    EXPECT_NE(retried.target->stencil, 0u);

    recorder.clear();
    // Two refusals use up both combinations, so no third attempt rescues the layer.
    forcedStatus = {GL_FRAMEBUFFER_UNSUPPORTED, GL_FRAMEBUFFER_UNSUPPORTED};
    CanvasPaintLayer dropped;
    dropped.setSize(16, 16, 0, 1);
    EXPECT_FALSE(dropped.allocateTarget(nullptr));
    EXPECT_FALSE(dropped.target);
    // Everything made for it is released again.
    EXPECT_EQ(recorder.count("glDeleteTextures"), 1);
    // One framebuffer goes for each of the two attempts. The three renderbuffers are the packed
    // one of the first attempt and the depth and stencil pair of the second.
    EXPECT_EQ(recorder.count("glDeleteFramebuffers"), 2);
    EXPECT_EQ(recorder.count("glDeleteRenderbuffers"), 3);
    // Answers left over by a failed expectation would otherwise be handed to the next user of the
    // forced check.
    forcedStatus.clear();
}

TEST_F(Layers, TheBindingBlendsAdditivelyForFlag4UntilItEnds)
{
    CanvasPaintLayer layer;
    layer.setSize(8, 8, CanvasPaintLayer::Additive | CanvasPaintLayer::AllocateAtOnce, 1);
    GLStateCache gl(&canvas->recorder(), nullptr);
    gl.reset();
    // The recorder starts after the layer was allocated and the state cache reset, so the lists
    // below hold the binding's own calls.
    R recorder;
    {
        LayerTargetBinding binding(&gl, &layer);
        EXPECT_EQ(recorder.callsOf("glBlendFunc"), std::vector<std::string>{R::call("glBlendFunc", GL_ONE, GL_ONE)});
        // Only the last bind matters: whatever was bound on the way, drawing must end up in the
        // layer's framebuffer.
        EXPECT_EQ(recorder.callsOf("glBindFramebuffer").back(),
            R::call("glBindFramebuffer", GL_FRAMEBUFFER, layer.target->framebuffer));
        // Clearing just before the scope closes leaves the calls of the binding's destructor alone
        // in the recorder. They must restore the usual premultiplied blending and framebuffer 0.
        recorder.clear();
    }
    EXPECT_EQ(recorder.callsOf("glBlendFunc"),
        std::vector<std::string>{R::call("glBlendFunc", GL_ONE, GL_ONE_MINUS_SRC_ALPHA)});
    EXPECT_EQ(recorder.callsOf("glBindFramebuffer"),
        std::vector<std::string>{R::call("glBindFramebuffer", GL_FRAMEBUFFER, 0)});
}

// --- painter calls ---

TEST_F(Layers, ACachedLayerRecordsItsContentOnceUntilItIsDestroyed)
{
    CanvasPainter::CachedLayer cache;
    int calls = 0;
    auto paint = [&](CanvasPainter& p) {
        // The cache outlives the frames and keeps the layer between them. The content callback
        // runs when the cache holds no layer, so the counter tells recording apart from reuse: 1
        // after two frames, 2 after a reset.
        CanvasPaintLayer* layer = p.newLayer(cache, 20, 20, 1, [&](const CanvasPainter& lp, CanvasPaintLayer*) {
            ++calls;
            lp.fillRect(Red, 0, 0, 20, 20);
        });
        p.drawLayer(KRect(0, 0, 20, 20), layer);
    };
    PixelImage first = frame(20, 20, 1, paint);
    PixelImage second = frame(20, 20, 1, paint);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(first.at(10, 10), 0xFF0000FFu);
    EXPECT_EQ(second.at(10, 10), 0xFF0000FFu); // reused unchanged
    cache.reset();
    frame(20, 20, 1, paint);
    EXPECT_EQ(calls, 2);
    cache.reset();
    // A recorded frame runs the release posted for the GL side.
    RecordedFrame last = canvas->recorder().recordFrame(&root, KRecti{0, 0, 20, 20}, true, nullptr);
    canvas->gl().executeFrame(nullptr, last);
}

TEST_F(Layers, ScreenSpaceLayersCoverTheWholePixelsUnderTheRectangle)
{
    begin(100, 50);
    CanvasPainter& p = canvas->recorder().painter();
    // The frame is 100 x 50. The first rectangle begins at x 200, past the right edge, and the
    // second ends at y -5, above the top, so neither touches a pixel and no layer is made.
    EXPECT_EQ(p.newScreenSpaceLayer(KRect(200, 0, 210, 10), nullptr), nullptr);
    EXPECT_EQ(p.newScreenSpaceLayer(KRect(0, -30, 10, -5), nullptr), nullptr);
    CanvasPaintLayer* layer = p.newScreenSpaceLayer(KRect(3.5f, 10, 13.7f, 20), nullptr);
    ASSERT_NE(layer, nullptr);
    // The edges 3.5 and 13.7 fall within whole pixels 3 to 14; one spare pixel on either side
    // gives 2 to 15, a width of 13.
    EXPECT_EQ(layer->pixelWidth, 13); // pixels 2 to 15
    EXPECT_EQ(layer->pixelRect().x0, -2);
    // Its corners put the rectangle back on the same pixels.
    EXPECT_NEAR(layer->corners()[0], 1.5f / 13, 1e-5);
    EXPECT_NEAR(layer->corners()[2], 11.7f / 13, 1e-5);
}

TEST_F(Layers, ScaledCopiesHalveAtMostTwoToOnePerStep)
{
    begin(100, 100);
    CanvasPainter& p = canvas->recorder().painter();
    CanvasPaintLayer* source = p.newLayer(1000, 800, 1, 0, nullptr);
    ASSERT_NE(source, nullptr);
    // A zero side or a missing source yields null rather than an empty layer, so callers can pass
    // the result straight to drawLayer, which takes null.
    EXPECT_EQ(p.newScaledLayerPx(0, 100, source), nullptr);
    EXPECT_EQ(p.newScaledLayerPx(100, 100, nullptr), nullptr);
    CanvasPaintLayer* result = p.newScaledLayerPx(100, 100, 2, source);
    ASSERT_NE(result, nullptr);
    std::vector<std::pair<int, int>> sizes;
    for (auto& layer : script->frameLayers())
        sizes.emplace_back(layer->pixelWidth, layer->pixelHeight);
    // The source comes first, then the steps in the order they are made. Halving ends at 125 x
    // 100, as another step would fall below the 100 wanted. The final 104 is 100 plus twice the 2
    // passed as margin.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{1000, 800}, {500, 400}, {250, 200}, {125, 100}, {104, 104}}));
}

TEST_F(Layers, ScaledCopiesAverageEverySourcePixel)
{
    // A 40 x 32 checker of single pixels scaled to 10 x 8: each result pixel
    // is the mean of a 4 x 4 block, half white.
    begin(10, 8);
    CanvasPainter& p = canvas->recorder().painter();
    CanvasPaintLayer* source = p.newLayer(40, 32, 1, 0, [](const CanvasPainter& lp, CanvasPaintLayer*) {
        // Starting at x = y % 2 shifts every other row by one pixel, so any 4 x 4 block holds 8
        // white pixels and 8 untouched ones.
        for (int y = 0; y < 32; ++y)
            for (int x = (y % 2); x < 40; x += 2)
                lp.fillRect(Color::fromArgb(0xFFFFFFFF), float(x), float(y), 1, 1);
    });
    p.drawLayer(KRect(0, 0, 10, 8), p.newScaledLayerPx(10, 8, source));
    PixelImage image = execute();
    int far = 0;
    // Half of 255 is about 128, and 3 steps of rounding are allowed. A copy that skipped source
    // pixels would land on white or empty ones and give values near 255 or 0.
    for (uint32_t pixel : image.pixels)
        far += std::abs(int(pixel & 0xFF) - 128) > 3 ? 1 : 0;
    EXPECT_EQ(far, 0);
}

TEST_F(Layers, DrawLayerTakesThePlainQuadOrAClampedRadius)
{
    begin(100, 100);
    CanvasPainter& p = canvas->recorder().painter();
    CanvasPaintLayer* layer = p.newLayer(40, 60, 1, 0, nullptr);
    const PaintOp* plain = p.drawLayer(KRect(0, 0, 40, 60), layer);
    CornerShape zero;
    zero.kind = CornerShape::Corners;
    const PaintOp* zeroRadii = p.drawLayer(KRect(0, 0, 40, 60), layer, zero, 0);
    ASSERT_NE(plain, nullptr);
    // Corner radii that are all zero must fall back to the plain quad's callback, since the
    // outline geometry would gain nothing.
    EXPECT_EQ(zeroRadii->drawCallback(), plain->drawCallback());
    CornerShape nanRadius = zero;
    nanRadius.radii[2] = std::numeric_limits<float>::quiet_NaN();
    // A NaN radius must not pass for zero, or a broken shape would quietly take the plain path.
    EXPECT_FALSE(nanRadius.isPlain());
    EXPECT_EQ(p.drawLayer(KRect(0, 0, 40, 60), nullptr), nullptr);

    // A radius of 100 cannot fit a 40 x 60 rectangle, so it is clamped to half the shorter side,
    // 20.
    const PaintOp* rounded = p.drawLayer(KRect(0, 0, 40, 60), layer, 100.0f);
    ASSERT_NE(rounded, nullptr);
    EXPECT_NE(rounded->drawCallback(), plain->drawCallback());
    // The outline starts at the top-left corner's left end: (0, r) with r 20,
    // half a pixel inward; n = ceil(20 pi / 6) = 11 segments per corner.
    struct Shape {
        GLIndexRange indices;
        GLBufferRef vertices;
    };
    // The local struct mirrors the start of the payload the painter writes for a rounded layer.
    // Its fields and their order must follow that layout, or the checks below read the wrong
    // bytes.
    const auto* shape = static_cast<const Shape*>(rounded->payload);
    // A vertex is three floats, 12 bytes. With 11 segments a corner has 12 points, and two
    // vertices per point over four corners make 96.
    EXPECT_EQ(shape->vertices.byteSize / 12, 2 * 4 * 12);
    const float* v =
        reinterpret_cast<const float*>(canvas->recorder().vertexData().bytes() + shape->vertices.byteOffset);
    EXPECT_NEAR(v[0], 0.5f, 1e-4);
    EXPECT_NEAR(v[1], 20, 1e-4);
    EXPECT_EQ(v[2], 1);
}

TEST_F(Layers, ALayerMadeInsideALayersCallbackRendersFirst)
{
    PixelImage image = frame(20, 20, 1, [](CanvasPainter& p) {
        CanvasPaintLayer* outer = p.newLayer(20, 20, 1, 0, [](const CanvasPainter& lp, CanvasPaintLayer*) {
            // The inner layer is created while the outer one's content is being recorded. It must
            // be rendered before the outer layer samples it, otherwise the green would be missing
            // from the final pixel.
            CanvasPaintLayer* inner = lp.newLayer(
                20, 20, 1, 0, [](const CanvasPainter& ip, CanvasPaintLayer*) { ip.fillRect(Green, 0, 0, 20, 20); });
            lp.drawLayer(KRect(0, 0, 20, 20), inner);
        });
        p.drawLayer(KRect(0, 0, 20, 20), outer);
    });
    EXPECT_EQ(image.at(10, 10), 0xFF00C000u);
}

// --- layer operations ---

namespace {

// Paints its rectangle and marks the operation as one that may cover a pixel
// twice (as vector drawings do).
class OverlappingTestItem : public FilledTestItem {
public:
    void paint(const CanvasPainter& painter) override
    {
        // The flag is set on the recorded op itself, and fillRect may return null when it records
        // nothing. Folding the opacity into such an op would blend twice where it covers a pixel
        // twice.
        if (PaintOp* op = painter.fillRect(fill, 0, 0, width(), height()))
            op->kind |= PaintOp::NoOpacityFold;
    }
};

} // namespace

TEST_F(Layers, AGroupOfOneOperationTakesTheOpacityElseALayer)
{
    begin(100, 100);
    ItemPaintData half = data;
    half.opacity = 0.5f;
    FilledTestItem* one = make<FilledTestItem>(nullptr, 0, 0, 30, 30);
    canvas->paintItemLayer(0x02, half, &root, one, nullptr);
    // Op 0 shows how the group was resolved: Done when the single op took the opacity, Jump when a
    // layer was needed. The assertion stops the test before op(1) is read from a script of another
    // shape.
    ASSERT_EQ(kinds(), (std::vector<uint32_t>{PaintOp::Done, PaintOp::Draw}));
    EXPECT_FLOAT_EQ(script->op(1)->state.opacity, 0.5f);
    EXPECT_TRUE(script->frameLayers().empty());

    // Mode 0x04 and an operation that cannot take the opacity make a layer.
    for (Item* item : {static_cast<Item*>(one), static_cast<Item*>(make<OverlappingTestItem>(nullptr, 0, 0, 30, 30))}) {
        // Ops and layers of the previous round are dropped so that indices and counts start from
        // zero again.
        script->truncate(0);
        script->frameLayers().clear();
        // The foldable item gets 0x06, which is 0x02 plus 0x04, to force a layer. The overlapping
        // item keeps 0x02 and needs a layer because of its flag. In both cases op 2 draws the
        // finished layer and carries the 0.5.
        canvas->paintItemLayer(item == one ? 0x06 : 0x02, half, &root, item, nullptr);
        ASSERT_EQ(kinds(), (std::vector<uint32_t>{PaintOp::Jump, PaintOp::Draw, PaintOp::Draw}));
        EXPECT_EQ(script->frameLayers().size(), 1u);
        EXPECT_FLOAT_EQ(script->op(2)->state.opacity, 0.5f);
    }

    // An empty group leaves nothing.
    script->truncate(0);
    // A plain Item paints nothing, so even the op put in front of the group must be taken back.
    canvas->paintItemLayer(0x02, half, &root, make(nullptr, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(script->opCount(), 0);
}

TEST_F(Layers, ATranslucentGroupBlendsItsOverlapOnce)
{
    for (float scale : {1.0f, 2.0f}) {
        Item* top = make(nullptr, 0, 0, 60, 40);
        Item* group = make(top, 5, 5, 50, 30);
        group->setOpacity(0.5f);
        // In the top item's coordinates red spans x 5 to 35 and blue 25 to 55, so they overlap
        // from 25 to 35. Fading the items one by one would let red shine through blue there.
        make<FilledTestItem>(group, 0, 0, 30, 30)->fill = Red;
        make<FilledTestItem>(group, 20, 0, 30, 30)->fill = Blue;
        begin(60, 40, scale);
        canvas->paintItem(data, &root, top, nullptr);
        PixelImage image = execute();
        EXPECT_TRUE(matchesGolden(image, "layer-translucent-group", int(scale)));

        // cairo's group of the same drawing is the oracle.
        const int pw = image.width, ph = image.height;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        cairo_push_group(cr);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 5, 5, 30, 30);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, 25, 5, 30, 30);
        cairo_fill(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, 0.5);
        cairo_surface_flush(surface);
        const unsigned char* bytes = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        double sum = 0;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                // Cairo packs ARGB with red in bits 16 to 23, so red and blue are swapped when
                // compared with the image. Rows are stepped by the stride, which may exceed four
                // bytes times the width. Green is left out because neither colour has any.
                const uint32_t argb = *reinterpret_cast<const uint32_t*>(bytes + y * stride + x * 4);
                const uint32_t ours = image.at(x, y);
                sum += std::abs(int(argb >> 16 & 0xFF) - int(ours & 0xFF)) +
                    std::abs(int(argb & 0xFF) - int(ours >> 16 & 0xFF)) + std::abs(int(argb >> 24) - int(ours >> 24));
            }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        EXPECT_LE(sum / (3.0 * pw * ph), 1.0) << "scale " << scale;
        // In the overlap only blue shows, at half alpha.
        const uint32_t mid = image.at(int(30 * scale), int(20 * scale));
        EXPECT_NEAR(int(mid & 0xFF), 0, 2);
        EXPECT_NEAR(int(mid >> 16 & 0xFF), 128, 2);
    }
}

TEST_F(Layers, GroupsShareAnAtlasAndTargetsServeTheNextFrame)
{
    Item* top = make(nullptr, 0, 0, 60, 40);
    Item* group = make(top, 5, 5, 50, 30);
    group->setOpacity(0.5f);
    make<FilledTestItem>(group, 0, 0, 30, 30)->fill = Red;
    make<FilledTestItem>(group, 20, 0, 30, 30)->fill = Blue;
    auto paint = [&] {
        begin(60, 40);
        canvas->paintItem(data, &root, top, nullptr);
        return execute();
    };
    // Depth-stencil buffers made this frame: of the atlas, and of others.
    struct Made {
        int atlas = 0, other = 0;
    };
    auto made = [](const R& recorder) {
        Made out;
        // The atlas is recognised by its 1024 x 1024 storage; the items here are far smaller, so a
        // target of their own cannot be mistaken for it.
        for (const std::string& call : recorder.callsOf("glRenderbufferStorage")) {
            bool atlas = false;
            for (GLenum format : {GLenum(GL_DEPTH24_STENCIL8), GLenum(GL_DEPTH_COMPONENT16)})
                atlas = atlas || call == R::call("glRenderbufferStorage", GL_RENDERBUFFER, format, 1024, 1024);
            (atlas ? out.atlas : out.other) += 1;
        }
        return out;
    };
    // A frame without layers empties the pool of earlier tests' targets.
    begin(60, 40);
    execute();
    // The counts below mean something only from an empty pool: an atlas left by an earlier test
    // would be reused and the first frame would make none.
    ASSERT_EQ(CanvasPaintLayer::pooledTargetCount(), 0u);
    PixelImage first;
    {
        R recorder;
        first = paint();
        EXPECT_EQ(made(recorder).atlas, 1);
        EXPECT_EQ(made(recorder).other, 0);
    }
    EXPECT_EQ(CanvasPaintLayer::pooledTargetCount(), 1u);
    {
        // The next frame's group draws into the same atlas: nothing is made.
        R recorder;
        const PixelImage again = paint();
        EXPECT_EQ(made(recorder).atlas + made(recorder).other, 0);
        EXPECT_EQ(again.pixels, first.pixels);
    }
    EXPECT_EQ(CanvasPaintLayer::pooledTargetCount(), 1u);
    {
        // Cut by the target's edge, the group gets a target of its own; the
        // atlas no layer took goes.
        group->setX(30);
        // The group now spans x 30 to 80 in a target 60 wide.
        R recorder;
        paint();
        EXPECT_EQ(made(recorder).atlas, 0);
        EXPECT_GE(made(recorder).other, 1);
        // The single pooled target is now the group's own, since the atlas was dropped when the
        // frame left it unused.
        EXPECT_EQ(CanvasPaintLayer::pooledTargetCount(), 1u);
    }
    // A frame without a group empties the pool.
    group->setOpacity(1);
    paint();
    EXPECT_EQ(CanvasPaintLayer::pooledTargetCount(), 0u);
}

TEST_F(Layers, ARoundedClipPaintsTheSubtreeThroughAShapedLayer)
{
    Item* top = make(nullptr, 0, 0, 60, 40);
    KRectangle* clip = make<KRectangle>(top, 10, 5, 40, 30);
    // A fully transparent fill keeps the rectangle itself out of the picture, so the alpha tested
    // below comes from its children alone.
    clip->setColor(Color::fromArgb(0x00000000));
    clip->setRadius(12);
    clip->setClip(true);
    make<FilledTestItem>(clip, -10, -10, 60, 50)->fill = Green;
    make<FilledTestItem>(clip, 20, 0, 30, 15)->fill = Red;
    begin(60, 40);
    EXPECT_EQ(canvas->paintMode(clip, 1), 0x01);
    canvas->paintItem(data, &root, top, nullptr);
    PixelImage image = execute();
    EXPECT_TRUE(matchesGolden(image, "layer-rounded-clip", 1));
    EXPECT_EQ(image.at(30, 20) >> 24, 0xFFu); // inside
    // The corner's circle has its centre at (22, 17) and radius 12. The middle of this pixel is
    // about 14.8 away from it, so it is cut although it lies inside the rectangle.
    EXPECT_EQ(image.at(11, 6) >> 24, 0u); // cut corner
    EXPECT_EQ(image.at(5, 20), 0u); // outside the item
}

TEST_F(Layers, AnEllipticShapeClipsTheLayer)
{
    PixelImage image = frame(60, 40, 2, [](CanvasPainter& p) {
        CanvasPaintLayer* layer = p.newLayer(50, 30, 2, 0, [](const CanvasPainter& lp, CanvasPaintLayer*) {
            lp.fillRect(Blue, 0, 0, 50, 30);
            lp.fillRect(Red, 0, 0, 25, 15);
        });
        CornerShape ellipse;
        ellipse.kind = CornerShape::Ellipse;
        p.drawLayer(KRect(5, 5, 55, 35), layer, ellipse, 0);
    });
    EXPECT_TRUE(matchesGolden(image, "layer-elliptic-clip", 2));
    // The frame has scale 2, so pixel (60, 40) is point (30, 20), the middle of the rectangle from
    // (5, 5) to (55, 35). Pixel (14, 14) is near point (7, 7), inside that rectangle but beyond
    // the ellipse with half axes 25 and 15.
    EXPECT_EQ(image.at(60, 40) >> 24, 0xFFu); // centre
    EXPECT_EQ(image.at(14, 14), 0u); // outside the ellipse
}

TEST_F(Layers, ACachedItemReusesItsLayerUntilSomethingInsideChanges)
{
    Item* top = make(nullptr, 0, 0, 40, 30);
    Item* cached = make(top, 5, 5, 30, 20);
    cached->setRenderHints(1);
    FilledTestItem* inside = make<FilledTestItem>(cached, 0, 0, 30, 20);
    inside->fill = Red;
    // This test records frames directly instead of through begin, so it sets up the root's size,
    // scale and item itself.
    root.setSize(40, 30);
    root.setScale(1);
    root.setItem(top);
    EXPECT_EQ(canvas->paintMode(cached, 1), 0x10);
    auto paint = [&](int expectedTargets) {
        GLPixelTarget target(40, 30);
        // Starting the recorder after the pixel target limits the count to framebuffers made by
        // the frame. A count of 1 means the cached layer was rendered afresh, 0 that it was reused
        // or not used at all.
        R recorder;
        RecordedFrame frame = canvas->recorder().recordFrame(&root, KRecti{0, 0, 40, 30}, true, nullptr);
        canvas->gl().executeFrame(nullptr, frame);
        EXPECT_EQ(recorder.count("glGenFramebuffers"), expectedTargets);
        return target.read();
    };
    EXPECT_EQ(paint(1).at(20, 15), 0xFF0000FFu);
    EXPECT_EQ(paint(0).at(20, 15), 0xFF0000FFu); // the same layer, not rendered again
    inside->fill = Blue;
    // Assigning the fill only changes the stored colour; the update call marks the item for
    // repainting and thereby makes the enclosing cached layer stale.
    inside->update(Item::UpdateRepaint);
    EXPECT_EQ(paint(1).at(20, 15), 0xFFFF0000u);
    EXPECT_EQ(paint(0).at(20, 15), 0xFFFF0000u);

    // Larger than a texture can be: painted straight.
    const int32_t limit = CanvasPaintLayer::maxTextureSize();
    CanvasPaintLayer::setMaxTextureSize(16);
    // Marking the item again keeps the frame from passing by reusing the layer made under the old
    // limit. With 16 as the limit a 30 x 20 layer is too large, so no framebuffer is made and the
    // blue still appears.
    inside->update(Item::UpdateRepaint);
    EXPECT_EQ(paint(0).at(20, 15), 0xFFFF0000u);
    CanvasPaintLayer::setMaxTextureSize(limit);
    root.setItem(nullptr);
    paint(0); // the layer of an item no longer painted is released
}
