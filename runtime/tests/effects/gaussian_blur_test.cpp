/*
 * Checks the blur on three levels: the kernel numbers and generated shader text, the cache that
 * shares built shaders, and real pixels drawn through GL. The first two levels work on plain data,
 * while the pixel tests first need a context from pixelTestContext. For the pixel comparison
 * testPicture supplies one image to both sides: drawPass runs the program across and then down
 * through an intermediate texture, and cpuBlur computes the same blur in doubles as the reference.
 */
#include "runtime/paint/draw_ops/gaussian_blur.h"

#include "runtime/paint/gl_api.h"

#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(GaussianBlur, SampleRadiusFollowsTheTapThreshold)
{
    // The radius is not monotonic: it climbs to 61 at sigma 60, then drops to 20 at 100 and 5 at
    // 102. Zero, 103, NaN and infinity all give radius 0.
    const struct {
        float sigma;
        unsigned radius;
    } cases[] = {{0.5f, 1}, {1, 3}, {2, 5}, {5, 12}, {10, 21}, {20, 36}, {50, 59}, {60, 61}, {100, 20}, {102, 5},
        {0, 0}, {103, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(gaussianSampleRadius(c.sigma), c.radius) << "sigma " << c.sigma;
}

TEST(GaussianBlur, KernelsSumToOneWithPairsAndExtraPairs)
{
    // A pair covers two texels on one side, and seven pairs at most go in the first list. Sigma 10
    // has radius 21: seven pairs cover texels 1 to 14, and the remaining seven need four extra
    // pairs.
    const struct {
        float sigma;
        size_t pairs, extra;
    } cases[] = {{2, 3, 0}, {5, 6, 0}, {10, 7, 4}, {64, 7, 24}, {0.5f, 1, 0}};
    for (const auto& c : cases) {
        const GaussianKernel k = gaussianKernel(c.sigma);
        EXPECT_EQ(k.pairs.size(), c.pairs) << c.sigma;
        EXPECT_EQ(k.extraPairs.size(), c.extra) << c.sigma;
        // The centre tap counts once and each pair twice, since it is read on both sides of the
        // centre. A sum of 1 keeps a flat colour unchanged by the blur.
        double sum = k.centre;
        for (const auto& p : k.pairs)
            sum += 2.0 * p.weight;
        for (const auto& p : k.extraPairs)
            sum += 2.0 * p.weight;
        EXPECT_NEAR(sum, 1.0, 1e-5) << c.sigma;
        // Each pair's offset lies between the two texels it merges.
        for (size_t i = 0; i < k.pairs.size(); ++i) {
            // Pair i merges texels 2i+1 and 2i+2, so pair 2 must sit between 5 and 6.
            EXPECT_GE(k.pairs[i].offset, float(2 * i + 1)) << c.sigma;
            EXPECT_LE(k.pairs[i].offset, float(2 * i + 2)) << c.sigma;
        }
        for (size_t i = 0; i < k.extraPairs.size(); ++i) {
            // The extra pairs carry on where seven full pairs end, at texel 14, so the first one
            // lies between 15 and 16.
            EXPECT_GE(k.extraPairs[i].offset, float(15 + 2 * i)) << c.sigma;
            EXPECT_LE(k.extraPairs[i].offset, float(16 + 2 * i)) << c.sigma;
        }
    }
    // Past the threshold the kernel is one tap of weight 1: a copy.
    const GaussianKernel copy = gaussianKernel(110);
    EXPECT_EQ(copy.centre, 1.0f);
    EXPECT_TRUE(copy.pairs.empty());
    EXPECT_NE(gaussianBlurProgramText(110).fragment.find("blurCoordinates[1]"), std::string::npos);
}

// Returns an empty string when the file cannot be opened, so a missing golden shows up as a text
// mismatch under its path.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

TEST(GaussianBlur, GeneratedTextsMatchTheirGoldens)
{
    // Only the variable's presence counts; even an empty value switches to rewriting the goldens.
    const bool update = std::getenv("KIVO_UPDATE_GOLDEN") != nullptr;
    for (int sigma : {2, 5, 10}) {
        const GaussianBlurProgramText text = gaussianBlurProgramText(float(sigma));
        const std::string base = std::string(KIVO_GOLDEN_DIR) + "/gaussian-blur-sigma-" + std::to_string(sigma);
        // The entries point into text, which has to outlive this array.
        const std::pair<std::string, const std::string*> files[] = {
            {base + ".vert", &text.vertex}, {base + ".frag", &text.fragment}};
        for (const auto& [path, generated] : files) {
            // The temporary stream closes at the end of its statement, so the new golden is on
            // disk before the comparison below reads it back.
            if (update)
                std::ofstream(path) << *generated;
            EXPECT_EQ(*generated, readText(path)) << path;
        }
    }
}

TEST(GaussianBlurShaderCache, SharesPinsAndEvictsTheOldestIdleSigma)
{
    CanvasPainter painter; // no canvas: shaders are records without programs
    GaussianBlurShaderCache cache;

    GaussianBlurShader first = cache.shader(painter, false, 5);
    GaussianBlurShader again = cache.shader(painter, false, 5);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.d(), again.d());
    EXPECT_EQ(first.description()->sigma, 5.0f);
    // Negative zero and NaN give a null shader and leave no entry behind, which is why the size
    // stays 1.
    EXPECT_EQ(cache.shader(painter, false, -0.0f).d(), nullptr);
    EXPECT_EQ(cache.shader(painter, false, std::numeric_limits<float>::quiet_NaN()).d(), nullptr);
    EXPECT_EQ(cache.size(), 1u);

    // Pinning an existing entry; asking without the pin never unpins it.
    EXPECT_GT(cache.stamp(5), 0);
    // The second argument asks for the pin, and a pinned entry is recognised by stamp 0.
    cache.shader(painter, true, 5);
    EXPECT_EQ(cache.stamp(5), 0);
    cache.shader(painter, false, 5);
    EXPECT_EQ(cache.stamp(5), 0);
    // With both handles released, only the pin still protects sigma 5 from eviction in the next
    // step.
    first.reset();
    again.reset();

    // Seven idle sigmas, each released before the next: the seventh finds
    // six idle entries and the oldest goes. The pinned one stays.
    for (float sigma : {1.f, 2.f, 3.f, 4.f, 6.f, 7.f, 8.f})
        cache.shader(painter, false, sigma);
    // The seven are the pinned 5 and the six idle ones 2, 3, 4, 6, 7 and 8.
    EXPECT_EQ(cache.size(), 7u);
    EXPECT_FALSE(cache.contains(1));
    EXPECT_TRUE(cache.contains(2));
    EXPECT_TRUE(cache.contains(5));

    // Entries in use elsewhere are not idle and never go.
    GaussianBlurShader held = cache.shader(painter, false, 2);
    // With 2 held, five idle entries remain. Adding 9 makes six, so 11 pushes out 3, now the
    // oldest, and 12 pushes out the next.
    for (float sigma : {9.f, 11.f, 12.f})
        cache.shader(painter, false, sigma);
    EXPECT_TRUE(cache.contains(2));
    EXPECT_FALSE(cache.contains(3));

    // Too strong a sigma is built at the strongest one the programs take.
    GaussianBlurShader strong = cache.shader(painter, false, 500);
    EXPECT_EQ(strong.description()->sigma, GaussianBlurMaxSigma);
}

// Premultiplied RGBA8 picture with hard edges and gradients.
std::vector<uint32_t> testPicture(int w, int h)
{
    // Both sides must be larger than 1, because the gradients divide by w - 1 and h - 1 to reach
    // 255 in the last column and row.
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t r = ((x / 8 + y / 8) & 1) ? 255 : 0;
            const uint32_t g = uint32_t(x * 255 / (w - 1));
            const uint32_t b = uint32_t(y * 255 / (h - 1));
            const uint32_t a = (x > w / 3 && x < 2 * w / 3) ? 128 : 255;
            // Adding 127 before the division rounds to nearest: 200 at alpha 128 is 25600 / 255 =
            // 100.4 and gives 100.
            const auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            // Red goes in the lowest byte, which on a little-endian machine is the byte order
            // GL_RGBA with GL_UNSIGNED_BYTE reads.
            pixels[size_t(y) * size_t(w) + size_t(x)] = pre(r) | pre(g) << 8 | pre(b) << 16 | a << 24;
        }
    return pixels;
}

// A separable Gaussian on the CPU with edge texels repeated.
std::vector<double> cpuBlur(const std::vector<uint32_t>& pixels, int w, int h, double sigma)
{
    // Four sigmas reach further than the shader does: 20 texels for sigma 5, against a sample
    // radius of 12.
    const int radius = int(std::ceil(sigma * 4));
    std::vector<double> weights(size_t(radius) + 1);
    double total = 0;
    for (int i = 0; i <= radius; ++i) {
        weights[size_t(i)] = std::exp(-double(i) * i / (2 * sigma * sigma));
        // Only half of the symmetric kernel is stored, so every weight but the centre enters the
        // total twice.
        total += i ? 2 * weights[size_t(i)] : weights[size_t(i)];
    }
    for (double& weight : weights)
        weight /= total;
    std::vector<double> in(pixels.size() * 4), pass(in.size()), out(in.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            in[i * 4 + size_t(c)] = double((pixels[i] >> (8 * c)) & 255);
    // Clamps an index into 0..n-1, the CPU counterpart of GL_CLAMP_TO_EDGE in makeTexture.
    const auto at = [](int v, int n) { return v < 0 ? 0 : v >= n ? n - 1 : v; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += weights[size_t(std::abs(i))] *
                        in[(size_t(y) * size_t(w) + size_t(at(x + i, w))) * 4 + size_t(c)];
                pass[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = sum;
            }
    // The vertical pass reads the finished horizontal one, so the two loops cannot be merged.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += weights[size_t(std::abs(i))] *
                        pass[(size_t(at(y + i, h)) * size_t(w) + size_t(x)) * 4 + size_t(c)];
                out[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = sum;
            }
    return out;
}

// One pass of a blur program from a texture into the bound framebuffer.
void drawPass(const GaussianBlur1DShader& shader, uint32_t program, uint32_t texture, float stepX, float stepY)
{
    const GLApi& gl = kgl();
    // The program must be current before the uniforms are set, because glUniform calls act on the
    // current program.
    gl.glUseProgram(program);
    GaussianBlur1DShader& uniforms = const_cast<GaussianBlur1DShader&>(shader);
    GLMat4 identity;
    identity.v[0] = identity.v[5] = identity.v[10] = identity.v[15] = 1;
    uniforms.matrix.set(identity);
    uniforms.tex.set(0);
    // The step is one texel along a single axis and 0 along the other, which is what makes the
    // same program blur across or down.
    uniforms.texelStep.set(GLVec2{{stepX, stepY}});
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // A full-viewport strip {x, y, s, t}.
    static const float quad[] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
    // With no buffer bound, the attribute pointers below are read as client memory addresses.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    // Position is attribute 0 and texture coordinate attribute 1. A vertex is four floats, hence
    // the stride of 16 bytes and the offset of two floats.
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, quad);
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, quad + 2);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl.glDisableVertexAttribArray(0);
    gl.glDisableVertexAttribArray(1);
}

// Null pixels allocate storage with undefined contents, fit only for a texture that is drawn over
// first. The caller deletes the texture.
uint32_t makeTexture(int w, int h, const void* pixels)
{
    const GLApi& gl = kgl();
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // Linear filtering lets one read between two texels return their weighted mix, which the
    // merged pairs depend on. The default minifying filter would also demand mipmaps.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return texture;
}

TEST(GaussianBlurPixels, EveryGeneratedProgramLinks)
{
    ASSERT_TRUE(pixelTestContext());
    for (float sigma : {0.5f, 2.f, 5.f, 10.f, 30.f, GaussianBlurMaxSigma, 110.f}) {
        GaussianBlur1DShader shader(sigma);
        std::shared_ptr<GLShaderProgram> program = shader.init();
        ASSERT_TRUE(program);
        EXPECT_NE(program->program, 0u) << "sigma " << sigma;
        // An unused uniform has location -1. The check leaves out the strongest sigmas, as the
        // copy at 110 has no neighbours to step to.
        if (sigma < 100) {
            EXPECT_GE(shader.texelStep.location, 0) << "sigma " << sigma;
        }
    }
}

TEST(GaussianBlurPixels, TwoPassesMatchASeparableGaussian)
{
    ASSERT_TRUE(pixelTestContext());
    const GLApi& gl = kgl();
    const int w = 96, h = 64;
    const std::vector<uint32_t> picture = testPicture(w, h);
    GaussianBlur1DShader shader(5);
    std::shared_ptr<GLShaderProgram> program = shader.init();
    ASSERT_TRUE(program && program->program);

    const uint32_t source = makeTexture(w, h, picture.data());
    // Horizontal pass into an intermediate texture, vertical into the target.
    const uint32_t middle = makeTexture(w, h, nullptr);
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, middle, 0);
    gl.glViewport(0, 0, w, h);
    // The picture is partly translucent, so blending would mix the result with what the target
    // held before.
    gl.glDisable(GL_BLEND);
    drawPass(shader, program->program, source, 1.0f / float(w), 0);

    GLPixelTarget target(w, h);
    ASSERT_TRUE(target.isComplete());
    // Binding the target also takes middle off the draw side, so the second pass does not sample
    // the texture it renders to.
    target.bind();
    gl.glViewport(0, 0, w, h);
    drawPass(shader, program->program, middle, 0, 1.0f / float(h));
    const PixelImage image = target.read();
    gl.glDeleteFramebuffers(1, &framebuffer);
    gl.glDeleteTextures(1, &source);
    gl.glDeleteTextures(1, &middle);

    // The texture's rows run bottom up, the read-back top down.
    const std::vector<double> expected = cpuBlur(picture, w, h, 5);
    double worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                const double got = double((image.at(x, h - 1 - y) >> (8 * c)) & 255);
                worst = std::max(worst, std::fabs(got - expected[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)]));
            }
    // Two steps of 255 leave room for the shader's shorter radius and for rounding to 8 bits after
    // each pass.
    EXPECT_LE(worst, 2.0);
}

} // namespace
