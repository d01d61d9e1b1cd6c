/*
 * Gives the pixel tests a GL context, an offscreen target to draw into and a comparison with
 * stored pictures. The context is created once per process and made current again on request;
 * targets and canvases need it current. A test paints into a GLPixelTarget, reads it back as a
 * PixelImage and passes that to matchesGolden, which either compares it or, when asked by the
 * environment, stores it as the new golden. Item tests can use paintRootItem, which draws through
 * a canvas shared within one test.
 */
#include "support/gl_pixel_target.h"

#include "core/gl/platform/gl_context.h"
#include "core/image/platform/image_codec.h"
#include "runtime/canvas/canvas.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#ifndef KIVO_GOLDEN_DIR
#error "KIVO_GOLDEN_DIR names runtime/tests/golden"
#endif

#if defined(__SANITIZE_ADDRESS__)
namespace {

// A process that drew through Mesa ends without the leak checker's exit
// pass: its thread tracer faults (signal 11) in such processes under CTest,
// failing runs whose tests passed. The address and undefined-behaviour
// checks stay on; the tests on the recording GL table keep the leak check
// over the same canvas code.
struct EndWithoutLeakPass : ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override
    {
        // _Exit runs no destructors or exit handlers and flushes nothing, so buffered output is
        // written first and the test result is turned into the exit status by hand.
        std::fflush(nullptr);
        std::_Exit(unit.Passed() ? 0 : 1);
    }
};

} // namespace
#endif

// Tries to create the context on the first call only. A failure is remembered, so later calls
// return null at once and the reason is printed a single time.
GLContext* pixelTestContext()
{
    static GLContext context;
    static bool tried = false;
    static bool ok = false;
    if (!tried) {
        tried = true;
#if defined(__SANITIZE_ADDRESS__)
        ::testing::UnitTest::GetInstance()->listeners().Append(new EndWithoutLeakPass);
#endif
        ok = GLContext::create(context, false, 0) && GLApi::load();
        if (ok) {
            const GLubyte* renderer = GLApi::driver().glGetString(GL_RENDERER);
            printf("GL_RENDERER: %s\n", renderer ? reinterpret_cast<const char*>(renderer) : "(none)");
        } else {
            printf("pixel tests: no GL context on this machine\n");
        }
    }
    if (!ok)
        return nullptr;
    // A test may have made another context current since the last call.
    if (GLContext::current() != &context)
        context.makeCurrent();
    return &context;
}

// Leaves its framebuffer bound and the viewport set, so painting can start without a call to bind.
// isComplete should be checked first, since a driver may refuse the combination.
GLPixelTarget::GLPixelTarget(int width, int height) : m_width(width), m_height(height)
{
    const GLApi& gl = GLApi::driver();
    gl.glGenFramebuffers(1, &m_framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    gl.glGenRenderbuffers(1, &m_color);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, m_color);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
    gl.glGenRenderbuffers(1, &m_depthStencil);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    m_complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.glViewport(0, 0, width, height);
}

GLPixelTarget::~GLPixelTarget()
{
    const GLApi& gl = GLApi::driver();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteRenderbuffers(1, &m_depthStencil);
    gl.glDeleteRenderbuffers(1, &m_color);
    gl.glDeleteFramebuffers(1, &m_framebuffer);
}

// Needed when something else was bound since construction, such as a second target.
void GLPixelTarget::bind()
{
    GLApi::driver().glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    GLApi::driver().glViewport(0, 0, m_width, m_height);
}

PixelImage GLPixelTarget::read()
{
    const GLApi& gl = GLApi::driver();
    PixelImage image;
    image.width = m_width;
    image.height = m_height;
    std::vector<uint32_t> rows(size_t(m_width) * size_t(m_height));
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    gl.glFinish();
    // Pixels are four bytes wide, so with this alignment rows have no padding and fit the vector
    // exactly.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    image.pixels.resize(rows.size());
    // GL delivers the bottom row first, while the image starts at the top: with height 40, row 0
    // is copied from row 39.
    for (int y = 0; y < m_height; ++y)
        std::copy_n(
            &rows[size_t(m_height - 1 - y) * size_t(m_width)], m_width, &image.pixels[size_t(y) * size_t(m_width)]);
    return image;
}

// Returns false with image untouched when the file cannot be read or decoded.
bool readPng(const std::string& path, PixelImage& image)
{
    KResult<std::string> data = ImageCodec::readFile(path.c_str());
    if (!data)
        return false;
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    bool hasAlpha = false;
    if (!ImageCodec::decode(data.value().data(), data.value().size(), pixels, width, height, hasAlpha))
        return false;
    image.width = int(width);
    image.height = int(height);
    image.pixels.assign(pixels, pixels + size_t(width) * height);
    // The decoder's buffer belongs to this function once decode succeeds, and its pixels have been
    // copied by now.
    free(pixels);
    return true;
}

bool writePng(const std::string& path, const PixelImage& image)
{
    std::string out;
    if (!ImageCodec::encodePng(
            image.pixels.data(), uint32_t(image.width), uint32_t(image.height), ImageCodec::Alpha::Premultiplied, out))
        return false;
    return ImageCodec::writeFileAtomically(path.c_str(), out.data(), out.size());
}

std::string goldenPath(const std::string& name, int scale)
{
    return std::string(KIVO_GOLDEN_DIR) + "/" + name + "@" + std::to_string(scale) + "x.png";
}

// An empty string means the images match; otherwise it says why they do not. The sizes are
// compared first because the loop uses one index for both.
std::string compareImages(const PixelImage& actual, const PixelImage& expected)
{
    if (actual.width != expected.width || actual.height != expected.height)
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", expected " +
            std::to_string(expected.width) + "x" + std::to_string(expected.height);
    size_t beyond = 0;
    int worst = 0;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        int d = 0;
        // A pixel's difference is that of its worst channel, alpha included.
        for (int shift = 0; shift < 32; shift += 8)
            d = std::max(
                d, std::abs(int((actual.pixels[i] >> shift) & 0xFF) - int((expected.pixels[i] >> shift) & 0xFF)));
        if (d > 2)
            ++beyond;
        worst = std::max(worst, d);
    }
    // One pixel in a thousand may be off, but at least four: 60 by 40 allows 4, 200 by 200 allows
    // 40.
    size_t allowed = std::max<size_t>(4, actual.pixels.size() / 1000);
    // Both limits must hold, so a single pixel off by 65 fails the picture even though its count
    // is allowed.
    if (beyond <= allowed && worst <= 64)
        return {};
    return std::to_string(beyond) + " pixels differ by more than 2 (allowed " + std::to_string(allowed) +
        "), the largest difference is " + std::to_string(worst);
}

testing::AssertionResult matchesGolden(const PixelImage& actual, const std::string& name, int scale)
{
    std::string path = goldenPath(name, scale);
    const char* update = getenv("KIVO_UPDATE_GOLDEN");
    // Just the value "1" rewrites goldens. In that mode nothing is compared, and the result
    // depends on the write alone.
    if (update && std::string(update) == "1") {
        if (!writePng(path, actual))
            return testing::AssertionFailure() << "could not write " << path;
        return testing::AssertionSuccess() << "wrote " << path;
    }
    PixelImage expected;
    if (!readPng(path, expected))
        return testing::AssertionFailure() << "no golden " << path << " (run with KIVO_UPDATE_GOLDEN=1 and review it)";
    std::string why = compareImages(actual, expected);
    if (why.empty())
        return testing::AssertionSuccess();
    const char* tmp = getenv("KIVO_TEST_TMP");
    std::string folder = std::string(tmp ? tmp : "/tmp") + "/pixel-failures";
    // mkdir makes one level at a time, so the outer folder comes first. Folders that exist already
    // make it fail, which is harmless here.
    mkdir(std::string(tmp ? tmp : "/tmp").c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    std::string base = folder + "/" + name + "@" + std::to_string(scale) + "x";
    writePng(base + ".actual.png", actual);
    writePng(base + ".expected.png", expected);
    // A difference picture needs equal sizes, as pixels are paired by index.
    if (actual.width == expected.width && actual.height == expected.height) {
        PixelImage diff = actual;
        for (size_t i = 0; i < diff.pixels.size(); ++i) {
            uint32_t word = 0xFF000000u;
            // Alpha is left out and the result is opaque, so a pixel that differs only in alpha
            // shows black. Differences are enlarged to be visible: 3 becomes 24, and 32 or more
            // becomes 255.
            for (int shift = 0; shift < 24; shift += 8) {
                int d = std::abs(int((actual.pixels[i] >> shift) & 0xFF) - int((expected.pixels[i] >> shift) & 0xFF));
                word |= uint32_t(std::min(255, d * 8)) << shift;
            }
            diff.pixels[i] = word;
        }
        writePng(base + ".diff.png", diff);
    }
    return testing::AssertionFailure() << name << "@" << scale << "x: " << why << "; see " << base << ".*.png";
}

namespace {

// Shared by the calls within one test and dropped when the test ends, so no canvas state passes to
// the next.
std::unique_ptr<Canvas> testCanvas;

struct TestCanvasReset : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { testCanvas.reset(); }
};

} // namespace

Canvas& pixelTestCanvas()
{
    static bool listening = false;
    // The listener is added once; googletest owns it from then on.
    if (!listening) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new TestCanvasReset);
        listening = true;
    }
    if (!testCanvas) {
        testCanvas = std::make_unique<Canvas>();
        EXPECT_TRUE(testCanvas->gl().setupGL(pixelTestContext()));
    }
    return *testCanvas;
}

PixelImage paintRootItem(Item* item, int w, int h)
{
    Canvas& canvas = pixelTestCanvas();
    Canvas::Root root;
    root.setItem(item);
    root.setSize(float(w), float(h));
    root.setScale(1);
    // Created before painting, because the canvas draws into whatever framebuffer and viewport are
    // current.
    GLPixelTarget target(w, h);
    EXPECT_TRUE(target.isComplete());
    canvas.gl().paintCurrentViewport(&root, nullptr);
    PixelImage image = target.read();
    // The item belongs to the caller, so it is detached before the local root goes away.
    root.setItem(nullptr);
    return image;
}
