/*
 * Checks the creation of EGL contexts and the upload of pixels to textures, against a real driver.
 * The attribute lists are examined as plain data; the other tests create contexts, and creating
 * one also makes it current on the calling thread. Texture tests depend on that current context:
 * they upload, read the pixels back with OpenGL and compare them word by word. Pixels are 32-bit
 * words with red in the lowest byte, as rgba() packs them.
 */
#include "core/color/color.h"
#include "core/gl/platform/gl_context.h"
#include "core/gl/platform/gl_texture.h"
#include "core/image/kimage.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// The list alternates keys and values, so the search moves in steps of two and never mistakes a
// value for a key. A final lone EGL_NONE is not visited, because it has no value after it. The
// first entry with the key decides.
bool hasPair(const std::vector<int>& list, int key, int value)
{
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        if (list[i] == key)
            return list[i + 1] == value;
    return false;
}

bool hasKey(const std::vector<int>& list, int key)
{
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        if (list[i] == key)
            return true;
    return false;
}

std::vector<uint32_t> readBack(uint32_t texture, int width, int height)
{
    // The filler makes a read that delivered nothing differ from the expected pixels. Width and
    // height must be those of the texture, since glGetTexImage writes the whole image into this
    // buffer, and a context must be current.
    std::vector<uint32_t> pixels(size_t(width) * height, 0xDEADBEEF);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return r | g << 8 | b << 16 | a << 24;
}

} // namespace

TEST(GLContextTest, AttributeListsFollowTheForms)
{
    // The minimal form drops depth and samples even though multisampling is requested.
    auto minimal = GLContext::configAttributes(true, GLContext::MultisampleOption);
    EXPECT_FALSE(hasKey(minimal, EGL_DEPTH_SIZE));
    EXPECT_FALSE(hasKey(minimal, EGL_SAMPLES));
    EXPECT_TRUE(hasPair(minimal, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT));
    EXPECT_EQ(minimal.back(), EGL_NONE);

    auto plain = GLContext::configAttributes(false, 0);
    EXPECT_TRUE(hasPair(plain, EGL_DEPTH_SIZE, 24));
    EXPECT_TRUE(hasPair(plain, EGL_STENCIL_SIZE, 8));
    // Without the option the keys are absent altogether, not present with the value 0.
    EXPECT_FALSE(hasKey(plain, EGL_SAMPLE_BUFFERS));
    EXPECT_FALSE(hasKey(plain, EGL_SAMPLES));

    auto multisampled = GLContext::configAttributes(false, GLContext::MultisampleOption);
    EXPECT_TRUE(hasPair(multisampled, EGL_SAMPLE_BUFFERS, 1));
    EXPECT_TRUE(hasPair(multisampled, EGL_SAMPLES, 8));
}

TEST(GLContextTest, CreatedContextIsCurrentWithItsLimits)
{
    GLContext context;
    // The limit is known only after creation; until then it is -1.
    EXPECT_EQ(context.maxTextureSize(), -1);
    ASSERT_TRUE(GLContext::create(context, true, nullptr, 0));
    EXPECT_EQ(GLContext::current(), &context);
    EXPECT_GE(context.maxTextureSize(), 2048);
    EXPECT_EQ(context.options(), 0);
    EXPECT_EQ(eglGetCurrentContext(), context.eglContext());

    // A compatibility context: fixed-function state and GLSL 1.20 are there.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Starts out non-null so that the check below passes only if the thread really stored a null.
    // The current context is a record per thread, so the new thread sees none although this one
    // has a context.
    GLContext* seenElsewhere = &context;
    std::thread([&] { seenElsewhere = GLContext::current(); }).join();
    EXPECT_EQ(seenElsewhere, nullptr);

    // Both the class's own record and EGL's must be cleared; if they differed, code asking one of
    // them would draw without a context.
    GLContext::doneCurrent();
    EXPECT_EQ(GLContext::current(), nullptr);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    context.makeCurrent();
    EXPECT_EQ(GLContext::current(), &context);
    GLContext::makeCurrent(nullptr);
    EXPECT_EQ(GLContext::current(), nullptr);
}

TEST(GLContextTest, FullFormHasDepthStencilAndSamplesWhenAsked)
{
    GLContext share;
    ASSERT_TRUE(GLContext::create(share, true, nullptr, 0));
    GLContext view;
    ASSERT_TRUE(GLContext::create(view, false, &share, GLContext::MultisampleOption));
    EXPECT_EQ(view.options(), GLContext::MultisampleOption);
    // A display without multisampled configs (surfaceless llvmpipe) still
    // gives the context, without samples.
    EXPECT_TRUE(view.samples() == 8 || view.samples() == 0) << view.samples();
    EGLint depth = 0, stencil = 0;
    eglGetConfigAttrib(view.eglDisplay(), view.eglConfig(), EGL_DEPTH_SIZE, &depth);
    eglGetConfigAttrib(view.eglDisplay(), view.eglConfig(), EGL_STENCIL_SIZE, &stencil);
    // EGL treats the requested sizes as minimums, so a config with more bits is also valid.
    EXPECT_GE(depth, 24);
    EXPECT_GE(stencil, 8);

    GLContext single;
    ASSERT_TRUE(GLContext::create(single, false, &share, 0));
    EXPECT_EQ(single.samples(), 0);
    // The context created last is the current one, not the context it shares with.
    EXPECT_EQ(GLContext::current(), &single);
}

TEST(GLContextTest, DestroyedContextLeavesNoCurrentRecord)
{
    {
        GLContext context;
        ASSERT_TRUE(GLContext::create(context, true, 0));
        EXPECT_EQ(GLContext::current(), &context);
    }
    // The destructor has to clear the record, or current() would return a pointer to a destroyed
    // object.
    EXPECT_EQ(GLContext::current(), nullptr);
}

TEST(GLContextTest, ProcAddressesResolveByName)
{
    EXPECT_NE(GLContext::getProcAddress("glGenFramebuffers"), nullptr);
    EXPECT_EQ(GLContext::getProcAddress(nullptr), nullptr);
}

TEST(GLTextureTest, UploadedImageReadsBackInASharingContext)
{
    GLContext share;
    ASSERT_TRUE(GLContext::create(share, true, nullptr, 0));
    GLContext other;
    ASSERT_TRUE(GLContext::create(other, true, &share, 0));

    // 3 x 2, straight alpha: the upload premultiplies.
    const std::vector<uint32_t> source = {
        rgba(255, 0, 0, 255),
        rgba(0, 255, 0, 255),
        rgba(0, 0, 255, 255),
        rgba(255, 255, 255, 128),
        rgba(200, 100, 50, 0),
        rgba(10, 20, 30, 51),
    };
    // Creating the second context made it current, so the upload has to switch back first.
    share.makeCurrent();
    Platform::GLTextureInfo info = Platform::textureFromPixels(source.data(), 3, 2, Platform::GLPixelAlpha::Straight);
    ASSERT_NE(info.name, 0u);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_FALSE(info.opaque);
    // The upload must be complete before another context reads the texture; sharing the name alone
    // does not order the commands of two contexts.
    glFinish();

    other.makeCurrent();
    EXPECT_TRUE(glIsTexture(info.name));
    std::vector<uint32_t> pixels = readBack(info.name, 3, 2);
    // Each colour is multiplied by alpha / 255: 255 * 128 / 255 = 128, and 10, 20, 30 with alpha
    // 51 become 2, 4, 6. Alpha 0 clears the colour.
    const std::vector<uint32_t> expected = {
        rgba(255, 0, 0, 255),
        rgba(0, 255, 0, 255),
        rgba(0, 0, 255, 255),
        rgba(128, 128, 128, 128),
        rgba(0, 0, 0, 0),
        rgba(2, 4, 6, 51),
    };
    EXPECT_EQ(pixels, expected);

    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, info.name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    // OpenGL's default minifying filter expects mipmaps, and a texture with a single level would
    // then be incomplete, so the upload has to set a filter of its own.
    EXPECT_EQ(filter, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint name = info.name;
    glDeleteTextures(1, &name);
}

TEST(GLTextureTest, OpaqueAndPremultipliedImagesKeepTheirPixels)
{
    GLContext context;
    ASSERT_TRUE(GLContext::create(context, true, 0));
    const std::vector<uint32_t> source = {
        rgba(1, 2, 3, 0), rgba(250, 128, 7, 99), rgba(9, 8, 7, 200), rgba(0, 0, 0, 17)};
    Platform::GLTextureInfo opaque = Platform::textureFromPixels(source.data(), 2, 2, Platform::GLPixelAlpha::None);
    ASSERT_NE(opaque.name, 0u);
    EXPECT_TRUE(opaque.opaque);
    std::vector<uint32_t> pixels = readBack(opaque.name, 2, 2);
    // With None the alpha of the source is ignored: (250, 128, 7, 99) keeps its colour
    // unmultiplied and gets alpha 255.
    for (size_t i = 0; i < source.size(); ++i)
        EXPECT_EQ(pixels[i], (source[i] & 0xFFFFFF) | 0xFF000000u) << i;

    const std::vector<uint32_t> premultiplied = {
        rgba(50, 40, 30, 60), rgba(0, 0, 0, 0), rgba(255, 255, 255, 255), rgba(1, 1, 1, 1)};
    Platform::GLTextureInfo kept =
        Platform::textureFromPixels(premultiplied.data(), 2, 2, Platform::GLPixelAlpha::Premultiplied);
    ASSERT_NE(kept.name, 0u);
    EXPECT_EQ(readBack(kept.name, 2, 2), premultiplied);
    GLuint names[] = {opaque.name, kept.name};
    glDeleteTextures(2, names);
}

TEST(GLTextureTest, RefusesBadSizesAndAMissingContext)
{
    uint32_t pixel = 0;
    // Drops any context that is still current on this thread, so the refusal below is due to the
    // missing context.
    GLContext::doneCurrent();
    EXPECT_EQ(Platform::textureFromPixels(&pixel, 1, 1, Platform::GLPixelAlpha::None).name, 0u);

    GLContext context;
    ASSERT_TRUE(GLContext::create(context, true, 0));
    EXPECT_EQ(Platform::textureFromPixels(&pixel, 0, 1, Platform::GLPixelAlpha::None).name, 0u);
    EXPECT_EQ(Platform::textureFromPixels(nullptr, 1, 1, Platform::GLPixelAlpha::None).name, 0u);
    // The buffer holds one pixel, so the width must be refused before any pixels are read.
    EXPECT_EQ(
        Platform::textureFromPixels(&pixel, context.maxTextureSize() + 1, 1, Platform::GLPixelAlpha::None).name, 0u);
}

TEST(GLTextureTest, ImagesUploadInTheirFormat)
{
    GLContext context;
    ASSERT_TRUE(GLContext::create(context, true, 0));
    KImage image(4, 3, KImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    // Gives each pixel its own colour, so swapped rows or columns would show: (2, 1) gets red 120,
    // green 100, blue 7. The largest values, 180 and 200, still fit in a byte.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, Color::fromArgb(0xFF000000u | uint32_t(x * 60) << 16 | uint32_t(y * 100) << 8 | 7));
    // The single translucent pixel, at index 2 * 4 + 3 = 11. It is checked apart because
    // premultiplying changes it, and the loop below stops before its column.
    image.setPixel(3, 2, Color::fromArgb(0x80FFFFFF));
    Platform::GLTextureInfo info = Platform::textureFromImage(image);
    ASSERT_NE(info.name, 0u);
    EXPECT_FALSE(info.opaque);
    std::vector<uint32_t> pixels = readBack(info.name, 4, 3);
    // The first row of the texture is the top row of the image.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixels[size_t(y * 4 + x)], image.constBits()[y * 4 + x]) << x << "," << y;
    EXPECT_EQ(pixels[11], rgba(128, 128, 128, 128));

    KImage opaque = image.convertToFormat(KImage::Format_RGB32);
    Platform::GLTextureInfo solid = Platform::textureFromImage(opaque);
    ASSERT_NE(solid.name, 0u);
    EXPECT_TRUE(solid.opaque);
    // RGB32 has no alpha, so the pixel that was translucent must read back with alpha 255.
    EXPECT_EQ(readBack(solid.name, 4, 3)[11] >> 24, 255u);
    EXPECT_EQ(Platform::textureFromImage(KImage()).name, 0u);
    GLuint names[] = {info.name, solid.name};
    glDeleteTextures(2, names);
}
