/*
 * Draws ellipse meshes through the canvas recorder and the GL executor into a framebuffer, and
 * compares the pixels read back with cairo's drawing of the same shape; the fill and the quarter
 * arc are also held against a golden image. Each test hands the same size and scale to paintFrame
 * and cairoImage, since expectCloseToOracle can only compare images with equal pixel counts.
 * Meshes are painted at offset 5, 5 in a root ten units larger than the shape, so a 100 x 50
 * ellipse has its cairo centre at 55, 30.
 */
#include "core/color/color.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/ellipse_mesh.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/paint/shape_mesh.h"

#include "support/cairo_image.h"
#include "support/gl_pixel_target.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Records a frame of a w x h root at a scale through paint (meshes at the
// given offset), executes it into a framebuffer and reads it back. The
// canvas lives for this frame only.
PixelImage paintFrame(
    float w, float h, float scale, float x, float y, const std::function<void(ShapeMesh&, const ItemPaintData&)>& build)
{
    auto canvas = std::make_unique<Canvas>();
    // The fatal ASSERT macros of gtest need a function returning void. This one returns an image,
    // so a failed setup is recorded and the frame still runs.
    EXPECT_TRUE(canvas->gl().setupGL(pixelTestContext()));
    const int pw = int(std::lround(w * scale)), ph = int(std::lround(h * scale));
    GLPixelTarget target(pw, ph);
    EXPECT_TRUE(target.isComplete());
    Canvas::Root root;
    root.setSize(w, h);
    root.setScale(scale);
    CanvasPaintScript* script = canvas->recorder().beginFrame(&root, KRecti{0, 0, pw, ph});
    ItemPaintData data;
    data.target = script->rootTarget()->world;
    // The projection comes first and the offset is applied on top of it, in root units: 5 at scale
    // 2 moves the mesh by 10 pixels.
    data.transform = data.target->projection;
    data.transform.translate(x, y);
    // The painter only borrows the address of this local, so it has to be set before the mesh is
    // added and cleared again before the function returns.
    canvas->recorder().painter().state = &data;
    ShapeMesh mesh;
    build(mesh, data);
    EXPECT_NE(canvas->recorder().addMeshOp(canvas->recorder().painter(), mesh), nullptr);
    script->closeTarget(script->rootTarget());
    canvas->recorder().painter().state = nullptr;
    // The finished script is owned here and must stay alive until executeGL has run through it.
    std::unique_ptr<CanvasPaintScript> frame = canvas->recorder().endFrame();
    canvas->gl().executeGL(nullptr, frame.get());
    return target.read();
}

// cairo's exact coverage of the path draw makes, premultiplied RGBA.
PixelImage cairoImage(int pw, int ph, float scale, const std::function<void(cairo_t*)>& draw)
{
    // A new cairo image surface starts fully transparent, so pixels outside the path count as zero
    // in the comparison.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    // With the scale set once here, draw can give its path in the same units as the mesh, at
    // either scale.
    cairo_scale(cr, scale, scale);
    draw(cr);
    PixelImage image = KivoTest::cairoImage(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return image;
}

// Cairo takes colour components that are not premultiplied, so the plain colour goes in here even
// where the mesh gets color.premultiplied().
void setSource(cairo_t* cr, Color c)
{
    cairo_set_source_rgba(cr, c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

// Mean channel difference within 2/255 and every pixel within 48/255.
void expectCloseToOracle(const PixelImage& image, const PixelImage& oracle, const char* what)
{
    // The loop indexes both images by the size of the first, so a mismatch must stop here. The
    // stop leaves this function only; the calling test goes on.
    ASSERT_EQ(image.pixels.size(), oracle.pixels.size());
    double sum = 0;
    int worst = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            // Channels are compared by bit position. For 0x80 against 0x7E the difference is 2,
            // whichever channel it is.
            const int d = std::abs(int((image.pixels[i] >> shift) & 0xFF) - int((oracle.pixels[i] >> shift) & 0xFF));
            sum += d;
            worst = std::max(worst, d);
        }
    // Four channels a pixel: 110 x 60 pixels have 26400 channels, so the sum may reach 52800. The
    // mean catches a small error spread widely, the worst value a large one in a few pixels.
    EXPECT_LE(sum / (4.0 * double(image.pixels.size())), 2.0) << what;
    EXPECT_LE(worst, 48) << what;
}

TEST(EllipsePixels, FilledEllipseMatchesGoldenAndCairo)
{
    ASSERT_TRUE(pixelTestContext());
    const Color black = Color::fromArgb(0xFF000000);
    for (int scale : {1, 2}) {
        PixelImage image = paintFrame(110, 60, float(scale), 5, 5, [&](ShapeMesh& mesh, const ItemPaintData& data) {
            EllipseMesh::filled(mesh, data, 100, 50, black.premultiplied(), true);
        });
        EXPECT_TRUE(matchesGolden(image, "ellipse-filled", scale));
        PixelImage oracle = cairoImage(110 * scale, 60 * scale, float(scale), [&](cairo_t* cr) {
            cairo_save(cr);
            cairo_translate(cr, 55, 30);
            // A unit circle scaled by 50 and 25 becomes the ellipse. Cairo keeps path points
            // already transformed, so restoring the matrix before the fill leaves the shape as it
            // is.
            cairo_scale(cr, 50, 25);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
            setSource(cr, black);
            cairo_fill(cr);
        });
        expectCloseToOracle(image, oracle, "ellipse");
    }
}

// The reference band is made of two discs: a blue one of radius 50, then a red one of radius 50 -
// 10 = 40 over it. The antialiased inner edge therefore blends red into blue, not into the
// background.
TEST(EllipsePixels, BorderBandMatchesCairo)
{
    ASSERT_TRUE(pixelTestContext());
    const Color red = Color::fromArgb(0xFFFF0000), blue = Color::fromArgb(0xFF0000FF);
    for (int scale : {1, 2}) {
        PixelImage image = paintFrame(110, 110, float(scale), 5, 5, [&](ShapeMesh& mesh, const ItemPaintData& data) {
            EllipseMesh::ring(mesh, data, 100, 100, 10, red, blue);
        });
        PixelImage oracle = cairoImage(110 * scale, 110 * scale, float(scale), [&](cairo_t* cr) {
            cairo_arc(cr, 55, 55, 50, 0, 2 * M_PI);
            setSource(cr, blue);
            cairo_fill(cr);
            // cairo_fill has cleared the path, so this arc starts a new one and is not joined to
            // the outer circle.
            cairo_arc(cr, 55, 55, 40, 0, 2 * M_PI);
            setSource(cr, red);
            cairo_fill(cr);
        });
        expectCloseToOracle(image, oracle, "border band");
    }
}

TEST(EllipsePixels, QuarterArcMatchesGoldenAndTheCairoSector)
{
    ASSERT_TRUE(pixelTestContext());
    const Color orange = Color::fromArgb(0xFFCC4400);
    for (int scale : {1, 2}) {
        PixelImage image = paintFrame(110, 110, float(scale), 5, 5, [&](ShapeMesh& mesh, const ItemPaintData& data) {
            EllipseMesh::arc(mesh, data, 100, 100, 90, 10, orange.premultiplied());
        });
        EXPECT_TRUE(matchesGolden(image, "ellipse-quarter-arc", scale));
        PixelImage oracle = cairoImage(110 * scale, 110 * scale, float(scale), [&](cairo_t* cr) {
            // Cairo measures angles from 3 o'clock, and with y pointing down they grow clockwise,
            // so -90 degrees is 12 o'clock. The outer edge runs from 55, 5 to 105, 55, the inner
            // edge returns from 95, 55 to 55, 15, and closing the path adds the last straight
            // side.
            cairo_arc(cr, 55, 55, 50, -M_PI / 2, 0);
            cairo_arc_negative(cr, 55, 55, 40, 0, -M_PI / 2);
            cairo_close_path(cr);
            setSource(cr, orange);
            cairo_fill(cr);
        });
        expectCloseToOracle(image, oracle, "quarter arc");
    }
}

} // namespace
