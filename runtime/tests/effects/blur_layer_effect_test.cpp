/*
 * Checks the backdrop blur behind BlurLayerEffect, from the size of the shrunken copy to the
 * finished pixels. One fixture only records a frame and looks at the layers that
 * BlurLayerBase::blur creates, while the other paints a striped scene with GL and a panel on top.
 * The painted result is compared with a Gaussian computed on the CPU, and the uniforms and texture
 * calls show how the blur was reached.
 */
#include "runtime/effects/blur_layer_effect.h"

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/effect_scene.h"
#include "support/gl_pixel_target.h"
#include "support/gl_recorder.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A frame being recorded for a 200 x 100 root at a scale.
class BlurLayerRecording : public ::testing::Test {
protected:
    Canvas canvas;
    Canvas::Root root;
    ItemPaintData data;
    CanvasPaintScript* script = nullptr;

    // Starts a frame by hand and gives the painter a state whose transform is the root target's
    // projection. The frame stays open until TearDown ends it, so layers made in between belong to
    // it.
    void begin(float scale)
    {
        root.setSize(200, 100);
        root.setScale(scale);
        script = canvas.recorder().beginFrame(&root, KRecti{0, 0, int(200 * scale), int(100 * scale)});
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas.recorder().painter().state = &data;
    }
    void TearDown() override
    {
        if (script)
            canvas.recorder().endFrame();
        // data is destroyed before canvas, being declared after it, so the painter must not keep
        // its address.
        canvas.recorder().painter().state = nullptr;
    }
    // The layer's paint callback is empty because only sizes are checked and nothing is executed.
    CanvasPaintLayer* source(int w, int h)
    {
        return canvas.recorder().painter().newLayer(
            float(w), float(h), 1, 2, [](const CanvasPainter&, CanvasPaintLayer*) {});
    }
};

TEST_F(BlurLayerRecording, TheCopyShrinksUntilFiveTexelsCoverTheRadius)
{
    // The radius in pixels divided by five gives the shrink factor: 20 at scale 2 is 40 pixels,
    // factor 8, so 400 x 200 becomes 50 x 25. Four pixels need no shrinking. A radius of 250 would
    // ask for factor 50 but stops at 20 x 10, the size that 100 gives. Zero, negative and NaN
    // radii give no layer.
    const struct {
        float scale, radius;
        int width, height; // 0: nothing drawn
    } cases[] = {{2, 20, 50, 25}, {2, 2, 400, 200}, {1, 250, 20, 10}, {1, 100, 20, 10}, {1, 0, 0, 0}, {1, -4, 0, 0},
        {1, std::numeric_limits<float>::quiet_NaN(), 0, 0}};
    for (const auto& c : cases) {
        // Closes the previous case's frame before the next one begins. On the first pass script is
        // still null, so no frame is ended.
        TearDown();
        begin(c.scale);
        CanvasPaintLayer* blurred =
            BlurLayerBase::blur(canvas.recorder().painter(), source(400, 200), 400, 200, c.radius);
        if (c.width == 0) {
            EXPECT_EQ(blurred, nullptr) << c.radius;
            continue;
        }
        ASSERT_TRUE(blurred) << c.radius;
        EXPECT_EQ(blurred->pixelWidth, c.width) << c.radius << " at " << c.scale;
        EXPECT_EQ(blurred->pixelHeight, c.height) << c.radius << " at " << c.scale;
    }
}

// Stripes and blocks under a panel that covers the whole root.
class BlurLayerPixels : public ::testing::Test {
protected:
    std::unique_ptr<Canvas> canvas;
    Canvas::Root root;
    RootedItems items;
    Item* top = nullptr;
    BlurLayerEffect* panel = nullptr;
    static constexpr int W = 200, H = 100;

    void SetUp() override
    {
        if (!pixelTestContext())
            GTEST_SKIP() << "no GL";
        canvas = std::make_unique<Canvas>();
        ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
        root.setSize(W, H);
        root.setScale(1);
        top = rectangle(nullptr, 0, 0, W, H, Color(0xFFFFFFu));
        const uint32_t colors[] = {0xCC2222u, 0x2244CCu, 0x22AA44u, 0xEEBB22u};
        // The bands have edges that only the vertical pass softens, and the dark column has edges
        // for the horizontal one, so an error in either direction shows.
        for (int i = 0; i < 4; ++i)
            rectangle(top, 0, float(i * 25), W, 25, Color(colors[i]));
        rectangle(top, 60, 0, 30, H, Color(0x111111u));
        root.setItem(top);
    }
    // This also runs when SetUp skipped; the canvas is then null and resetting it does nothing.
    // Otherwise the root drops its item first, then the items go, and the canvas last.
    void TearDown() override
    {
        root.setItem(nullptr);
        items.release();
        canvas.reset();
    }
    Item* rectangle(Item* container, float x, float y, float w, float h, Color color)
    {
        return makeRectangle(items, container, x, y, w, h, color);
    }
    PixelImage paint() { return paintFrame(*canvas, root, W, H); }
};

// A separable Gaussian with edge pixels repeated, per channel.
std::vector<double> gaussian(const PixelImage& image, double sigma)
{
    // The kernel stops at three sigma, where the weights are close to 0; sigma 20 gives 60 pixels
    // to either side.
    const int w = image.width, h = image.height, radius = int(std::ceil(sigma * 3));
    std::vector<double> weights(size_t(radius) + 1);
    double total = 0;
    for (int i = 0; i <= radius; ++i) {
        weights[size_t(i)] = std::exp(-double(i) * i / (2 * sigma * sigma));
        // Only half of the symmetric kernel is stored, so weights other than the middle one count
        // twice. Dividing by this total keeps a flat area at its own brightness.
        total += i ? 2 * weights[size_t(i)] : weights[size_t(i)];
    }
    std::vector<double> in(size_t(w) * size_t(h) * 4), pass(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                in[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = double((image.at(x, y) >> (8 * c)) & 255);
    // Positions outside the image read the nearest edge pixel: with n = 200, -3 becomes 0 and 205
    // becomes 199.
    const auto clampTo = [](int v, int n) { return v < 0 ? 0 : v >= n ? n - 1 : v; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += weights[size_t(std::abs(i))] *
                        in[(size_t(y) * size_t(w) + size_t(clampTo(x + i, w))) * 4 + size_t(c)];
                pass[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = sum / total;
            }
    // The vertical pass reads the horizontal pass's result, kept as doubles so that nothing is
    // rounded between the two.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += weights[size_t(std::abs(i))] *
                        pass[(size_t(clampTo(y + i, h)) * size_t(w) + size_t(x)) * 4 + size_t(c)];
                out[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = sum / total;
            }
    return out;
}

TEST_F(BlurLayerPixels, ThePanelShowsTheBackdropBlurredLikeAGaussian)
{
    // Painted before the panel exists, since this image is the input for the reference blur.
    const PixelImage backdrop = paint();
    ASSERT_FALSE(backdrop.empty());
    panel = items.make<BlurLayerEffect>();
    panel->setContainer(top);
    panel->setWidth(W);
    panel->setHeight(H);
    panel->setBlurRadius(20);

    GLRecorder recorder;
    const PixelImage blurred = paint();
    // The copy blurred is a quarter of the capture along each axis.
    bool quarter = false;
    for (const std::string& call : recorder.callsOf("glTexImage2D"))
        quarter |= call.find(", 50, 25, ") != std::string::npos;
    EXPECT_TRUE(quarter);

    // At root scale 1 the blur radius serves directly as the Gaussian's sigma in pixels.
    const std::vector<double> expected = gaussian(backdrop, 20);
    double squared = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double((blurred.at(x, y) >> (8 * c)) & 255) -
                    expected[(size_t(y) * size_t(W) + size_t(x)) * 4 + size_t(c)];
                squared += d * d;
            }
    // 35 dB corresponds to a root mean square error of about 4.5 of 255 levels, which leaves room
    // for the blur working on a smaller copy. The mean covers the three colour channels and leaves
    // out alpha.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (W * H * 3)));
    EXPECT_GE(psnr, 35.0);
}

std::vector<std::pair<float, float>> g_steps;

TEST_F(BlurLayerPixels, SmallRadiiStepInFractionsOfATexel)
{
    // Radius 2 at root scale 2 over a 400 x 200 pixel capture: no downscale
    // (k = 1.25), so each step is 0.8 of a texel.
    root.setScale(2);
    panel = items.make<BlurLayerEffect>();
    panel->setContainer(top);
    panel->setWidth(W);
    panel->setHeight(H);
    panel->setBlurRadius(2);
    GLApi table = GLApi::driver();
    // A lambda can become a GL function pointer only without captures, so it writes to g_steps. It
    // passes the call on to the driver so that the frame is still drawn.
    table.glUniform2fv = [](GLint location, GLsizei count, const GLfloat* v) {
        if (count == 1)
            g_steps.emplace_back(v[0], v[1]);
        GLApi::driver().glUniform2fv(location, count, v);
    };
    g_steps.clear();
    {
        GLRecorder recorder(table);
        GLPixelTarget target(2 * W, 2 * H);
        // The frame is recorded and executed by hand because at scale 2 it needs 400 x 200 pixels,
        // while paint() works at W x H.
        RecordedFrame frame = canvas->recorder().recordFrame(&root, KRecti{0, 0, 2 * W, 2 * H}, true, nullptr);
        canvas->gl().executeFrame(nullptr, frame);
    }
    bool across = false, down = false;
    // Steps are in texture coordinates: 0.8 / 400 = 0.002 across and 0.8 / 200 = 0.004 down. Other
    // two-float uniforms may be among those recorded, so one match for each direction is enough.
    for (const auto& [x, y] : g_steps) {
        across |= y == 0 && std::fabs(x - 0.8f / 400) < 1e-7f;
        down |= x == 0 && std::fabs(y - 0.8f / 200) < 1e-7f;
    }
    EXPECT_TRUE(across);
    EXPECT_TRUE(down);
}

TEST_F(BlurLayerPixels, DefaultsDrawThePlainLayerAndNoRadiusDrawsNothing)
{
    panel = items.make<BlurLayerEffect>();
    panel->setContainer(top);
    panel->setX(20);
    panel->setY(20);
    panel->setWidth(60);
    panel->setHeight(40);
    EXPECT_EQ(panel->blurRadius(), 5.0f);
    EXPECT_EQ(panel->saturation(), 1.0f);
    EXPECT_EQ(panel->tintOpacity(), 0.5f);
    {
        GLRecorder recorder;
        paint();
        EXPECT_GE(recorder.count("glTexImage2D"), 3); // capture, copy and two passes
    }
    // With radius 0 the panel stays in the scene but no texture image is allocated, so not even
    // the capture is made. The lambda limits the recorder to this one frame.
    const PixelImage backdrop = [&] {
        panel->setBlurRadius(0);
        GLRecorder recorder;
        PixelImage image = paint();
        EXPECT_EQ(recorder.count("glTexImage2D"), 0);
        return image;
    }();
    // The frame without the panel must equal the one with radius 0, which shows that the panel
    // then adds nothing, not even a tint, although its tint opacity is still 0.5.
    panel->setContainer(nullptr);
    EXPECT_EQ(compareImages(backdrop, paint()), "");
}

} // namespace
