#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class Canvas;
class GLContext;
class Item;

// Pixel tests: a process-wide GL compatibility context on a surfaceless EGL
// display (llvmpipe in CI), offscreen framebuffers to draw into, read-back
// and comparison with the reviewed golden PNGs of runtime/tests/golden.

// The test context, made current (created on first use; the GL table is
// loaded and GL_RENDERER printed once). Null, with the reason printed, when
// the machine offers no GL.
GLContext* pixelTestContext();

// One canvas set up on the test context when a test first asks for it and
// destroyed when that test ends: the first canvas of a process is the one the
// VM's hooks reach, so a canvas left alive would capture later tests' frames.
Canvas& pixelTestCanvas();

// Premultiplied RGBA8 pixels (red in the lowest byte), top row first.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    bool empty() const { return pixels.empty(); }
};

// Paints item as the top item of a root w by h at scale 1 on the test
// canvas into a framebuffer of that size, and reads it back.
PixelImage paintRootItem(Item* item, int w, int h);

// A framebuffer of one size with an RGBA8 colour buffer and a
// DEPTH24_STENCIL8 buffer, bound while the object lives.
class GLPixelTarget {
public:
    GLPixelTarget(int width, int height);
    ~GLPixelTarget();
    GLPixelTarget(const GLPixelTarget&) = delete;
    GLPixelTarget& operator=(const GLPixelTarget&) = delete;

    bool isComplete() const { return m_complete; }
    unsigned framebuffer() const { return m_framebuffer; }
    void bind();
    // glFinish, glReadPixels, rows flipped to top first.
    PixelImage read();

private:
    int m_width;
    int m_height;
    unsigned m_framebuffer = 0;
    unsigned m_color = 0;
    unsigned m_depthStencil = 0;
    bool m_complete = false;
};

// Per channel within 2; at most 0.1 % of the pixels (at least 4) beyond,
// each within 64. On failure the actual, expected and difference (x8) PNGs
// are written to the test's scratch folder and named in the message.
testing::AssertionResult matchesGolden(const PixelImage& actual, const std::string& name, int scale);
// The comparison alone (no files): empty when within tolerance, else why.
std::string compareImages(const PixelImage& actual, const PixelImage& expected);

bool readPng(const std::string& path, PixelImage& image);
bool writePng(const std::string& path, const PixelImage& image);
std::string goldenPath(const std::string& name, int scale);
