/*
 * Compares recorded GL call strings, not pixels, for texture uploads and releases. The first test
 * gives the recorder a table with a made-up name generator and expects exact calls; the second
 * takes the GPU away and expects zero names and one log line. The installed GPU is global, so that
 * test puts an instance back.
 */
#include "runtime/paint/texture_gl.h"
#include "runtime/textures/texture.h"
#include "runtime/textures/texture_gpu.h"
#include "runtime/textures/texture_upload.h"
#include "support/gl_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

GLApi fakeTable()
{
    GLApi table;
    table.glGenTextures = [](GLsizei, GLuint* names) { *names = 5; };
    return table;
}

} // namespace

// Uploads and releases reach GL through the paint layer's implementation,
// which installing a table puts in place: the calls and their order are the
// uploads' own.
TEST(TextureGpu, UploadsAndReleasesGoThroughTheInstalledTable)
{
    const GLApi target = fakeTable();
    GLRecorder gl(target);
    uint8_t rgba[4 * 2 * 4] = {};
    EXPECT_EQ(TextureUpload::texture(rgba, 4, 2, true, false, true), 5u);
    // Level sizes halve and stop at 1: 4x2, then 2x1, then 1x1, where the height stays while the
    // width still shrinks.
    const std::vector<std::string> mipmapped = {
        "glGenTextures(1, ptr)",
        "glBindTexture(3553, 5)",
        "glTexParameteri(3553, 10241, 9985)",
        "glTexParameteri(3553, 10240, 9729)",
        "glTexParameteri(3553, 10242, 33071)",
        "glTexParameteri(3553, 10243, 33071)",
        "glPixelStorei(3317, 4)",
        "glTexImage2D(3553, 0, 6408, 4, 2, 0, 6408, 5121, ptr)",
        "glTexImage2D(3553, 1, 6408, 2, 1, 0, 6408, 5121, ptr)",
        "glTexImage2D(3553, 2, 6408, 1, 1, 0, 6408, 5121, ptr)",
        "glPixelStorei(3317, 4)",
    };
    EXPECT_EQ(gl.calls(), mipmapped);

    gl.clear();
    uint16_t words[3] = {};
    // A row of three 16-bit texels is 6 bytes, no multiple of 4, so the alignment drops to 2 for
    // the upload and returns to 4 after it.
    EXPECT_EQ(TextureUpload::texture(words, 3, 1, false, true, false), 5u);
    EXPECT_EQ(gl.callsOf("glTexParameteri").front(), "glTexParameteri(3553, 10241, 9728)");
    EXPECT_EQ(
        gl.callsOf("glPixelStorei"), (std::vector<std::string>{"glPixelStorei(3317, 2)", "glPixelStorei(3317, 4)"}));
    EXPECT_EQ(
        gl.callsOf("glTexImage2D"), std::vector<std::string>{"glTexImage2D(3553, 0, 6408, 3, 1, 0, 6408, 32819, ptr)"});

    gl.clear();
    Texture::Data data;
    data.texture = 5;
    data.texture2x = 6;
    data.tiles = std::make_unique<std::vector<Texture::Tile>>(1);
    data.tiles->front().texture = 7;
    data.uploadFence = reinterpret_cast<void*>(uintptr_t(0x10));
    data.releaseGPU();
    EXPECT_EQ(gl.callsOf("glDeleteSync"), std::vector<std::string>{"glDeleteSync(ptr)"});
    EXPECT_EQ(gl.callsOf("glDeleteTextures"), std::vector<std::string>{"glDeleteTextures(3, ptr)"});
    EXPECT_FALSE(data.texture || data.texture2x || data.tiles || data.uploadFence);
}

// With no GPU installed the calls fail instead of reaching a null table:
// no texture, GPU data dropped, and one line for all of them.
TEST(TextureGpu, WithoutAGpuUploadsFailWithOneLine)
{
    TextureGpu::install(nullptr);
    testing::internal::CaptureStderr();
    uint8_t rgba[4] = {};
    const uint32_t first = TextureUpload::texture(rgba, 1, 1, false, false, true);
    const std::vector<Texture::Tile> tiles = TextureUpload::tiles(rgba, 1, 1, false, true, 8);
    Texture::Data data;
    data.texture = 9;
    data.releaseGPU();
    const std::string log = testing::internal::GetCapturedStderr();
    // Put back before the checks, because a failing ASSERT leaves the test at once and would keep
    // the GPU uninstalled.
    TextureGpu::install(&TextureGL::instance());
    EXPECT_EQ(first, 0u);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles.front().texture, 0u);
    EXPECT_EQ(data.texture, 0u);
    EXPECT_NE(log.find("Texture: no GPU is set up for a texture upload"), std::string::npos) << log;
    // Searches from one past the first hit. The check above is needed too: with no hit, npos + 1
    // wraps to 0 and this one would pass.
    EXPECT_EQ(log.find("Texture: no GPU", log.find("Texture: no GPU") + 1), std::string::npos) << log;
}
