// Blurs of one generated 1920 x 1080 picture (coloured blocks drawn by the
// canvas): "$GaussianBlur1D"'s program at sigma 10 in two passes (texture
// upload excluded, glFinish included) against vips_gaussblur sigma 10, and
// an "Effect.BlurLayer" of radius 20 over the whole root (the frame with the
// panel minus the frame without it) against vips_gaussblur sigma 20 and
// against vips doing the layer's own work (two halvings, sigma 5 at a
// quarter of the size, a bilinear upscale); the vips blurs with a minimum
// amplitude of 1/256 and vips's own threads. The
// outputs are compared first: mean difference within 2/255, and a PSNR of
// 35 dB for the downscaled blur of the layer. "Effect.Sepia" over the whole
// picture (the frame with the effect minus the frame without) against
// vips_recomb with the same matrix, compared within a mean of 1/255; and 20
// drop shadows (the frame with them minus the frame with them disabled)
// against the blur layer.

#include "bench/support/bench_report.h"
#include "bench/support/gl_framebuffer.h"
#include "core/color/color.h"
#include "runtime/canvas/canvas.h"
#include "runtime/effects/blur_layer_effect.h"
#include "runtime/effects/color_matrices.h"
#include "runtime/effects/drop_shadow.h"
#include "runtime/effects/sepia_effect.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/draw_ops/gaussian_blur.h"
#include "runtime/paint/gl_api.h"
#include "vm/object/gc.h"

#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both sides divide by 4, so the blur layer's quarter size, 480 x 270, is exact. They also divide
// by Block: 48 columns by 27 rows, 1296 blocks with none cut at the edges.
constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Block = 40;

// The fixed start value gives the same sequence of numbers in every run, so results from different
// runs are about the same kind of picture.
uint32_t g_seed = 5454;
uint32_t next()
{
    // Unsigned arithmetic wraps at 2^32, which is the modulus of this generator. Its lowest bits
    // repeat after short periods, so they are shifted out before callers take the value modulo
    // 256.
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

struct Scene {
    Canvas canvas;
    Canvas::Root root;
    // Holds every item and extension made below as a garbage collector root for as long as the
    // scene lives. The raw pointers in panel, sepia, shadows and cards rely on it. A list never
    // moves its elements as it grows.
    std::list<GC::Root<Object>> keep;
    BenchFramebuffer target;
    BlurLayerEffect* panel = nullptr;
    SepiaEffect* sepia = nullptr;
    std::vector<DropShadow*> shadows;
    std::vector<Item*> cards;

    // Creates an item and roots it before any other call on it, so a collection during the setters
    // cannot take it. A null container is for the topmost item, which the canvas root receives
    // instead.
    template <class T>
    T* make(Item* container, float x, float y, float w, float h)
    {
        auto* item = static_cast<T*>(createComponentInstance<T>(nullptr, 0, 0));
        keep.emplace_back(item);
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }

    // The counterpart of make for objects that attach to an item instead of having a place and
    // size of their own. The parameter hides the scene's framebuffer member of the same name.
    template <class T>
    T* extension(Item* target)
    {
        auto* e = static_cast<T*>(createComponentInstance<T>(nullptr, 0, 0));
        keep.emplace_back(e);
        e->attach(target);
        return e;
    }
    // Which of the measured things the frame holds.
    void show(bool blurLayer, bool sepiaOn, bool cardsShown, bool shadowsOn)
    {
        // Each call sets all four switches, so a frame never depends on what an earlier benchmark
        // or comparison left on. Cards and shadows are switched apart so that the cards alone can
        // serve as the baseline for the shadows.
        panel->setVisible(blurLayer);
        sepia->setEnabled(sepiaOn);
        for (Item* card : cards)
            card->setVisible(cardsShown);
        for (DropShadow* shadow : shadows)
            shadow->setEnabled(shadowsOn);
    }

    bool setUp()
    {
        // The framebuffer comes first: if it fails, no item has been created and the caller must
        // not paint.
        if (!target.setUp(canvas, Width, Height))
            return false;
        auto* top = make<KRectangle>(nullptr, 0, 0, Width, Height);
        top->setColor(Color::fromRgbF(1, 1, 1, 1));
        for (int y = 0; y < Height; y += Block)
            for (int x = 0; x < Width; x += Block)
                make<KRectangle>(top, float(x), float(y), Block, Block)
                    ->setColor(Color::fromRgbF(
                        float(next() % 256) / 255, float(next() % 256) / 255, float(next() % 256) / 255, 1));
        // Covers the whole root, so the blur is measured over all 1920 x 1080 pixels.
        panel = make<BlurLayerEffect>(top, 0, 0, Width, Height);
        panel->setBlurRadius(20);
        sepia = extension<SepiaEffect>(top);
        sepia->setEnabled(false);
        // Twenty cards of 240 x 120 in a 5 x 4 grid, each with a shadow.
        for (int i = 0; i < 20; ++i) {
            // Column is i % 5 and row is i / 5. Card 7 is in column 2, row 1, at x = 80 + 720 =
            // 800 and y = 80 + 240 = 320. The last card ends at 1760 x 920, and neighbours are 120
            // apart both ways, which leaves room for the shadows.
            auto* card = make<KRectangle>(top, float(80 + (i % 5) * 360), float(80 + (i / 5) * 240), 240, 120);
            card->setColor(Color::fromRgbF(1, 1, 1, 1));
            // Hidden from the start, because the reference picture and the blur and sepia frames
            // must hold the blocks without cards.
            card->setVisible(false);
            cards.push_back(card);
            DropShadow* shadow = extension<DropShadow>(card);
            shadow->setY(6);
            shadow->setBlurRadius(16);
            shadows.push_back(shadow);
        }
        root.setItem(top);
        // Root size, scale 1 and the viewport in paint agree, so one item unit is one pixel of the
        // framebuffer and of the picture given to vips.
        root.setSize(Width, Height);
        root.setScale(1);
        return true;
    }
    void paint()
    {
        // Bound for every frame, since TwoPasses leaves its own framebuffer bound in the same
        // context.
        GLApi::driver().glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        GLApi::driver().glViewport(0, 0, Width, Height);
        canvas.gl().paintGL(&root, nullptr, KRecti{0, 0, Width, Height}, nullptr);
        // GL calls may return before the work is done. Waiting here puts the drawing itself into
        // the measured time and not just the queueing of commands.
        GLApi::driver().glFinish();
    }
    // RGBA8 rows, top first.
    std::vector<uint8_t> read()
    {
        // A row is 1920 * 4 = 7680 bytes, a multiple of GL's default pack alignment of 4, so the
        // rows follow one another without padding.
        std::vector<uint8_t> rows(size_t(Width) * Height * 4), out(rows.size());
        // Reads whichever framebuffer is bound, so this has to follow paint with no pass of
        // TwoPasses in between.
        GLApi::driver().glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        // GL delivers the bottom row first. Output row 0 is taken from row 1079, and output row
        // 1079 from row 0.
        for (int y = 0; y < Height; ++y)
            std::copy_n(&rows[size_t(Height - 1 - y) * Width * 4], Width * 4, &out[size_t(y) * Width * 4]);
        return out;
    }
};

// Benchmark functions receive only their state, so main hands them the scene through this pointer,
// which it sets before the benchmarks run.
Scene* g_scene = nullptr;
// The unfiltered picture and the common input of both sides. The vips images use this memory
// directly without copying it, so it must not be resized or freed while one of them exists.
std::vector<uint8_t> g_picture;

// --- the one-dimensional program, two passes ---

struct TwoPasses {
    GaussianBlur1DShader shader{10};
    std::shared_ptr<GLShaderProgram> program;
    // The picture is in source, the horizontal pass writes middle and the vertical pass writes
    // out. Separate textures are needed because a pass may not sample the texture it is drawing
    // into.
    GLuint source = 0, middle = 0, out = 0, middleTarget = 0, outTarget = 0;

    // Null pixels allocate storage with undefined contents, which is enough for a texture that a
    // pass fills completely before it is read.
    static GLuint texture(const void* pixels)
    {
        const GLApi& gl = GLApi::driver();
        GLuint name = 0;
        gl.glGenTextures(1, &name);
        gl.glBindTexture(GL_TEXTURE_2D, name);
        // The default minifying filter expects mipmaps. With only level 0 uploaded, the texture
        // would be incomplete and could not be sampled.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        // Linear filtering lets one sample between two texels return a weighted sum of both.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Samples beyond the border repeat the edge pixel instead of wrapping round to the
        // opposite side.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        return name;
    }
    static GLuint framebufferOf(GLuint texture)
    {
        const GLApi& gl = GLApi::driver();
        GLuint name = 0;
        gl.glGenFramebuffers(1, &name);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, name);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        return name;
    }
    // Needs a current GL context and a filled g_picture, so main calls it after the scene has been
    // painted and read. A missing program object or a zero program name makes it return false
    // before any texture is created.
    bool setUp()
    {
        program = shader.init();
        if (!program || !program->program)
            return false;
        // The rows go up top first, so texture row 0 is the top of the picture.
        source = texture(g_picture.data());
        middle = texture(nullptr);
        out = texture(nullptr);
        middleTarget = framebufferOf(middle);
        outTarget = framebufferOf(out);
        return true;
    }
    // Draws input over the whole framebuffer, with (sx, sy) as the distance between neighbouring
    // texels along the blur. It binds everything it draws with, because canvas frames use the same
    // context between calls.
    void pass(GLuint input, GLuint framebuffer, float sx, float sy)
    {
        const GLApi& gl = GLApi::driver();
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glViewport(0, 0, Width, Height);
        gl.glUseProgram(program->program);
        // The quad's corners are already in clip coordinates from -1 to 1, so no transformation is
        // wanted.
        GLMat4 identity;
        identity.v[0] = identity.v[5] = identity.v[10] = identity.v[15] = 1;
        shader.matrix.set(identity);
        // The number of the texture unit, which must agree with GL_TEXTURE0 below; it is not the
        // texture's name.
        shader.tex.set(0);
        shader.texelStep.set(GLVec2{{sx, sy}});
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, input);
        // Four corners in strip order, each as x, y, u, v. Corner (-1, -1) takes texture
        // coordinate (0, 0), so row 0 of the input lands in row 0 of the output and no pass flips
        // the picture.
        static const float quad[] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
        // With no buffer bound, the pointers given below are read as addresses in client memory,
        // which a compatibility context allows. With a buffer left bound they would be taken as
        // offsets into it.
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glEnableVertexAttribArray(0);
        gl.glEnableVertexAttribArray(1);
        // The stride of 16 bytes is one corner of four floats. Positions start at float 0, and the
        // texture coordinates at float 2.
        gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, quad);
        gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, quad + 2);
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    void run()
    {
        // Blending would mix each pass with what the target held from the previous run; without it
        // the pass overwrites.
        GLApi::driver().glDisable(GL_BLEND);
        // A Gaussian blur separates into a row blur followed by a column blur. The step is 1/1920
        // of the width here and 1/1080 of the height in the second pass, which reads what this one
        // wrote.
        pass(source, middleTarget, 1.0f / Width, 0);
        pass(middle, outTarget, 0, 1.0f / Height);
        GLApi::driver().glFinish();
    }
    // The blurred picture, top row first (the texture's rows run as the
    // picture's).
    std::vector<uint8_t> read()
    {
        std::vector<uint8_t> pixels(size_t(Width) * Height * 4);
        GLApi::driver().glBindFramebuffer(GL_FRAMEBUFFER, outTarget);
        GLApi::driver().glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

TwoPasses* g_passes = nullptr;

// --- vips ---

std::vector<uint8_t> vipsBlur(double sigma)
{
    // Wraps the picture's memory as four interleaved byte bands. Any failure from here on leaves
    // pixels empty, and that is what the caller gets.
    VipsImage* in = vips_image_new_from_memory(g_picture.data(), g_picture.size(), Width, Height, 4, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    std::vector<uint8_t> pixels;
    // The minimum amplitude ends the mask where the Gaussian falls below 1/256 of its peak, at
    // about 3.33 sigma: some 33 pixels each way for sigma 10 and 67 for sigma 20.
    if (in && vips_gaussblur(in, &out, sigma, "min_ampl", 1.0 / 256, nullptr) == 0) {
        size_t size = 0;
        // vips builds its operations lazily, so the blur is computed during this call. The
        // returned buffer is allocated by vips and has to be released with g_free.
        void* data = vips_image_write_to_memory(out, &size);
        if (data && size == g_picture.size())
            pixels.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        g_free(data);
    }
    if (out)
        g_object_unref(out);
    if (in)
        g_object_unref(in);
    return pixels;
}

// The blur layer's own work on the CPU: two halvings (1920 x 1080 to
// 480 x 270, the layer's downscale for radius 20; a bilinear sample halfway
// between texels is the 2 x 2 box vips_shrink takes), a Gaussian blur of
// sigma 5 there and a bilinear upscale by 4 back to the full size, pixel
// centres on pixel centres and the edges clamped, as GL samples.
std::vector<uint8_t> vipsBlurLayerSteps()
{
    VipsImage* in = vips_image_new_from_memory(g_picture.data(), g_picture.size(), Width, Height, 4, VIPS_FORMAT_UCHAR);
    VipsImage *half = nullptr, *quarter = nullptr, *blurred = nullptr, *up = nullptr, *out = nullptr;
    VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
    // Left, top, width and height of the area the upscale has to deliver, so that its result has
    // exactly the picture's size.
    VipsArrayInt* area = vips_array_int_newv(4, 0, 0, Width, Height);
    std::vector<uint8_t> pixels;
    // The chain stops at the first step that fails, and the images after it stay null. Sigma 5 is
    // 20 / 4, the same blur measured in quarter-size pixels. The offset of 1.5 aligns the centres:
    // small pixel 0 covers large pixels 0 to 3, whose middle is 1.5, and small pixel 1 lands on 4
    // + 1.5 = 5.5.
    if (in && vips_shrink(in, &half, 2.0, 2.0, nullptr) == 0 && vips_shrink(half, &quarter, 2.0, 2.0, nullptr) == 0 &&
        vips_gaussblur(quarter, &blurred, 5.0, "min_ampl", 1.0 / 256, nullptr) == 0 &&
        vips_affine(blurred, &up, 4.0, 0.0, 0.0, 4.0, "interpolate", bilinear, "odx", 1.5, "ody", 1.5, "oarea", area,
            "extend", VIPS_EXTEND_COPY, nullptr) == 0 &&
        vips_cast(up, &out, VIPS_FORMAT_UCHAR, nullptr) == 0) {
        size_t size = 0;
        void* data = vips_image_write_to_memory(out, &size);
        if (data && size == g_picture.size())
            pixels.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        g_free(data);
    }
    // Results are released before their inputs, and steps that were not reached are skipped as
    // null.
    for (VipsImage* image : {out, up, blurred, quarter, half, in})
        if (image)
            g_object_unref(image);
    // A VipsArrayInt is a reference-counted area and not a GObject, so g_object_unref does not
    // apply to it.
    vips_area_unref(VIPS_AREA(area));
    g_object_unref(bilinear);
    return pixels;
}

// The picture through the sepia matrix (alpha kept), rounded to bytes.
std::vector<uint8_t> vipsSepia()
{
    const Matrix4 m = sepiaColorMatrix(1);
    // One matrix row holds the weights of one output band. VIPS_MATRIX takes the column before the
    // row, the reverse of Matrix4's call operator.
    VipsImage* matrix = vips_image_new_matrix(4, 4);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            *VIPS_MATRIX(matrix, column, row) = double(m(row, column));
    VipsImage* in = vips_image_new_from_memory(g_picture.data(), g_picture.size(), Width, Height, 4, VIPS_FORMAT_UCHAR);
    VipsImage *recombined = nullptr, *out = nullptr;
    std::vector<uint8_t> pixels;
    // The recombination yields floats, four bytes a sample. Casting back to bytes clips to 0..255
    // and brings the result to the picture's size, which the check below demands. With shift off,
    // the values are converted as they are.
    if (in && vips_recomb(in, &recombined, matrix, nullptr) == 0 &&
        vips_cast(recombined, &out, VIPS_FORMAT_UCHAR, "shift", FALSE, nullptr) == 0) {
        size_t size = 0;
        void* data = vips_image_write_to_memory(out, &size);
        if (data && size == g_picture.size())
            pixels.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        g_free(data);
    }
    for (VipsImage* image : {out, recombined, in, matrix})
        if (image)
            g_object_unref(image);
    return pixels;
}

// Averages over all four channels. Where alpha agrees it adds nothing but still counts, so a
// difference of 2 in each colour channel gives a mean of 1.5.
double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::fabs(double(a[i]) - double(b[i]));
    return a.empty() || a.size() != b.size() ? 1e9 : sum / double(a.size());
}

// Squaring makes a few large errors count for more than many small ones. The limit of 35 dB used
// in main is a mean squared error of about 20.6, or roughly 4.5 steps of 255. Empty or unequal
// inputs give 0, below that limit, and identical ones give 99 in place of a division by zero.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.empty() || a.size() != b.size())
        return 0;
    double squared = 0;
    for (size_t i = 0; i < a.size(); ++i)
        squared += (double(a[i]) - double(b[i])) * (double(a[i]) - double(b[i]));
    return squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (squared / double(a.size())));
}

// The upload happened in setUp and is not timed. main looks the medians up under the names of
// these functions, so renaming one means changing its lookup too.
void BM_GaussianBlur1DTwoPasses(benchmark::State& state)
{
    for (auto _ : state)
        g_passes->run();
}
// Real time is used because CPU time of the calling thread would leave out work done by the GPU
// and by vips's worker threads.
BENCHMARK(BM_GaussianBlur1DTwoPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsGaussblur10(benchmark::State& state)
{
    // Each iteration builds the pipeline anew and copies the 8,294,400 result bytes out, so both
    // are part of the vips time.
    for (auto _ : state)
        benchmark::DoNotOptimize(vipsBlur(10));
}
BENCHMARK(BM_VipsGaussblur10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWithBlurLayer(benchmark::State& state)
{
    // Set before the loop, so switching the scene is not timed.
    g_scene->show(true, false, false, false);
    for (auto _ : state)
        g_scene->paint();
}
BENCHMARK(BM_FrameWithBlurLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline with nothing but the blocks. main subtracts it from both the blur layer's frame and
// the sepia frame.
void BM_FrameWithoutBlurLayer(benchmark::State& state)
{
    g_scene->show(false, false, false, false);
    for (auto _ : state)
        g_scene->paint();
}
BENCHMARK(BM_FrameWithoutBlurLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsGaussblur20(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(vipsBlur(20));
}
BENCHMARK(BM_VipsGaussblur20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsBlurLayerSteps(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(vipsBlurLayerSteps());
}
BENCHMARK(BM_VipsBlurLayerSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWithSepia(benchmark::State& state)
{
    g_scene->show(false, true, false, false);
    for (auto _ : state)
        g_scene->paint();
}
BENCHMARK(BM_FrameWithSepia)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsRecombSepia(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(vipsSepia());
}
BENCHMARK(BM_VipsRecombSepia)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWith20Shadows(benchmark::State& state)
{
    g_scene->show(false, false, true, true);
    for (auto _ : state)
        g_scene->paint();
}
BENCHMARK(BM_FrameWith20Shadows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline for the shadows: the cards stay visible, so subtracting this frame leaves the
// shadows and not the drawing of the cards.
void BM_FrameWith20CardsNoShadows(benchmark::State& state)
{
    g_scene->show(false, false, true, false);
    for (auto _ : state)
        g_scene->paint();
}
BENCHMARK(BM_FrameWith20CardsNoShadows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "kivo_bench_effects: libvips did not start\n");
        return 1;
    }
    // Static storage keeps the object alive until the program exits, so g_scene stays valid
    // throughout the benchmarks.
    static Scene scene;
    g_scene = &scene;
    if (!scene.setUp()) {
        std::fprintf(stderr, "kivo_bench_effects: no GL canvas (EGL, a compatibility context, a framebuffer)\n");
        return 1;
    }
    // The picture: the canvas's blocks without the panel.
    scene.show(false, false, false, false);
    scene.paint();
    // Has to happen before passes.setUp, which uploads this picture, and before the first vips
    // call, which reads it.
    g_picture = scene.read();

    static TwoPasses passes;
    g_passes = &passes;
    if (!passes.setUp()) {
        std::fprintf(stderr, "kivo_bench_effects: the sigma-10 program did not build\n");
        return 1;
    }
    // Fills the out texture that passes.read fetches below.
    passes.run();
    const double oneDimensional = meanDifference(passes.read(), vipsBlur(10));
    std::printf("sigma 10, two passes: mean difference to vips %.3f / 255\n", oneDimensional);
    if (oneDimensional > 2)
        KivoBench::mismatch(
            "kivo_bench_effects", "the sigma-10 blur differs from vips's by " + std::to_string(oneDimensional));

    // Radius 20 of the layer is held against sigma 20 of vips. The mean catches an overall shift,
    // while the PSNR also catches strong errors confined to a small part of the picture.
    scene.show(true, false, false, false);
    scene.paint();
    const std::vector<uint8_t> layer = scene.read();
    const std::vector<uint8_t> vips20 = vipsBlur(20);
    const double layerMean = meanDifference(layer, vips20), layerPsnr = psnr(layer, vips20);
    std::printf("blur layer radius 20: mean difference to vips %.3f / 255, PSNR %.1f dB\n", layerMean, layerPsnr);
    if (layerMean > 2 || layerPsnr < 35)
        KivoBench::mismatch("kivo_bench_effects", "the blur layer differs from vips's sigma-20 blur");
    const std::vector<uint8_t> steps = vipsBlurLayerSteps();
    const double stepsMean = meanDifference(layer, steps), stepsPsnr = psnr(layer, steps);
    std::printf(
        "blur layer radius 20: mean difference to vips's downscale, blur and upscale %.3f / 255, PSNR %.1f dB\n",
        stepsMean, stepsPsnr);
    // Within 3/255: the two sides' kernels differ in their taps (the program's
    // sampled pairs, vips's integer mask) on a quarter-size picture that the
    // upscale then spreads over four pixels a side.
    if (stepsMean > 3 || stepsPsnr < 35)
        KivoBench::mismatch("kivo_bench_effects", "the blur layer differs from vips's downscale, blur and upscale");

    scene.show(false, true, false, false);
    scene.paint();
    // vipsSepia starts from g_picture, which still holds the unfiltered blocks, so the matrix is
    // applied once on each side.
    const double sepiaMean = meanDifference(scene.read(), vipsSepia());
    std::printf("sepia: mean difference to vips_recomb %.3f / 255\n", sepiaMean);
    if (sepiaMean > 1)
        KivoBench::mismatch(
            "kivo_bench_effects", "the sepia effect differs from vips_recomb's by " + std::to_string(sepiaMean));

    // The benchmarks start only after the comparisons above have been made on the same scene and
    // programs.
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::RealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double passesMs = reporter.medians["BM_GaussianBlur1DTwoPasses"];
    const double vips10 = reporter.medians["BM_VipsGaussblur10"];
    const double with = reporter.medians["BM_FrameWithBlurLayer"];
    const double without = reporter.medians["BM_FrameWithoutBlurLayer"];
    const double vips20ms = reporter.medians["BM_VipsGaussblur20"];
    // Both frames draw the same blocks, so the difference is the layer's cost: 5 ms with it and 2
    // ms without would give 3 ms.
    const double blurLayer = with - without;
    const double sepiaMs = reporter.medians["BM_FrameWithSepia"] - without;
    const double vipsSepiaMs = reporter.medians["BM_VipsRecombSepia"];
    const double shadowsMs =
        reporter.medians["BM_FrameWith20Shadows"] - reporter.medians["BM_FrameWith20CardsNoShadows"];
    // The bound is inclusive: 3 ms for the two passes against 2 ms for vips gives 1.5, just within
    // it.
    KivoBench::reportRatio(
        "kivo_bench_effects", "gaussian_blur_1d_sigma10", "vips_gaussblur", passesMs / vips10, "<=", 1.5);
    KivoBench::reportRatio(
        "kivo_bench_effects", "blur_layer_radius20", "vips_gaussblur", blurLayer / vips20ms, "<=", 0.5);
    const double vipsStepsMs = reporter.medians["BM_VipsBlurLayerSteps"];
    KivoBench::reportRatio(
        "kivo_bench_effects", "blur_layer_radius20", "vips_downscale_blur_upscale", blurLayer / vipsStepsMs, "<=", 1.5);
    KivoBench::reportRatio("kivo_bench_effects", "sepia", "vips_recomb", sepiaMs / vipsSepiaMs, "<=", 1.0);
    // All twenty shadows together are held to a twentieth of the layer's time, for example 0.1 ms
    // beside a layer of 2 ms.
    KivoBench::reportRatio(
        "kivo_bench_effects", "drop_shadows_20", "blur_layer_radius20", shadowsMs / blurLayer, "<=", 0.05);
    // From here on the values are plain times, passed without a comparison or a bound.
    KivoBench::reportRatio("kivo_bench_effects", "gaussian_blur_1d_ms", "-", passesMs);
    KivoBench::reportRatio("kivo_bench_effects", "blur_layer_ms", "-", blurLayer);
    KivoBench::reportRatio("kivo_bench_effects", "vips_sigma10_ms", "-", vips10);
    KivoBench::reportRatio("kivo_bench_effects", "vips_sigma20_ms", "-", vips20ms);
    KivoBench::reportRatio("kivo_bench_effects", "vips_blur_layer_steps_ms", "-", vipsStepsMs);
    KivoBench::reportRatio("kivo_bench_effects", "sepia_ms", "-", sepiaMs);
    KivoBench::reportRatio("kivo_bench_effects", "vips_recomb_ms", "-", vipsSepiaMs);
    KivoBench::reportRatio("kivo_bench_effects", "drop_shadows_20_ms", "-", shadowsMs);
    // Comes after the last use of vips, whose images each helper has released by then. Reaching
    // the end of main returns 0.
    vips_shutdown();
}
