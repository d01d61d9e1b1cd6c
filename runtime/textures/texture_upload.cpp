/*
 * Shrinks pixels to their next mipmap level and hands them to TextureGpu as textures. One template
 * walks the blocks and passes pixel indices to a callback that knows the format, so the two
 * halving functions differ in that callback. texture() uploads and halves by turns in a single
 * buffer, so each level must be uploaded before the next overwrites it. tiles() sends copied
 * blocks through texture(), which leaves its source untouched.
 */
#include "runtime/textures/texture_upload.h"

#include "runtime/textures/texture_gpu.h"

#include <algorithm>
#include <cstring>

namespace {

// In the call, a and b are the upper pair of a block, c and e the lower. An odd side rounds down:
// width 5 gives 2, and column 4 is not read.
template <class Average>
void halveInPlace(int width, int height, Average average)
{
    const int w = std::max(1, width / 2);
    const int h = std::max(1, height / 2);
    // Writes go to index y * w + x, never past the reads of (2y, 2x) at
    // index 2y * width + 2x, so one buffer holds both levels.
    for (int y = 0; y < h; ++y) {
        const int y0 = std::min(2 * y, height - 1);
        // The clamp serves a side of 1: at height 1, y1 is 0 and the lower pair equals the upper.
        const int y1 = std::min(2 * y + 1, height - 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::min(2 * x, width - 1);
            const int x1 = std::min(2 * x + 1, width - 1);
            average(y * w + x, y0 * width + x0, y0 * width + x1, y1 * width + x0, y1 * width + x1);
        }
    }
}

} // namespace

void TextureUpload::halveRgba8(uint8_t* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0 || (width == 1 && height == 1))
        return;
    const bool pairs = width == 1 || height == 1;
    halveInPlace(width, height, [&](int out, int a, int b, int c, int e) {
        for (int k = 0; k < 4; ++k) {
            // A doubled pair can share the division by 4, which rounds down: 10 and 13 give 46 / 4
            // = 11.
            const int sum = pairs ? (pixels[4 * a + k] + pixels[4 * (width == 1 ? c : b) + k]) * 2
                                  : pixels[4 * a + k] + pixels[4 * b + k] + pixels[4 * c + k] + pixels[4 * e + k];
            pixels[4 * out + k] = uint8_t(sum / 4);
        }
    });
}

void TextureUpload::halve4444(uint16_t* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0 || (width == 1 && height == 1))
        return;
    const bool pairs = width == 1 || height == 1;
    halveInPlace(width, height, [&](int out, int a, int b, int c, int e) {
        // Stored only once complete: for the first block out equals a, whose other channels are
        // still to be read.
        uint16_t result = 0;
        for (int shift = 0; shift < 16; shift += 4) {
            auto at = [&](int i) { return (pixels[i] >> shift) & 0xF; };
            const int sum = pairs ? (at(a) + at(width == 1 ? c : b)) * 2 : at(a) + at(b) + at(c) + at(e);
            result = uint16_t(result | ((sum / 4) << shift));
        }
        pixels[out] = result;
    });
}

uint32_t TextureUpload::texture(void* pixels, int width, int height, bool mipmaps, bool is4444, bool linear)
{
    if (width <= 0 || height <= 0)
        return 0;
    TextureGpu* gpu = TextureGpu::get("a texture upload");
    if (!gpu)
        return 0;
    const uint32_t name = gpu->makeTexture(mipmaps, is4444, linear);
    if (!name)
        return 0;
    gpu->uploadLevel(0, width, height, is4444, pixels);
    if (mipmaps && pixels) {
        int w = width, h = height;
        // The halving takes the size before the step: 5 x 3 gives level 1 at 2 x 1, then level 2
        // at 1 x 1.
        for (int level = 1; w > 1 || h > 1; ++level) {
            if (is4444)
                halve4444(static_cast<uint16_t*>(pixels), w, h);
            else
                halveRgba8(static_cast<uint8_t*>(pixels), w, h);
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
            gpu->uploadLevel(level, w, h, is4444, pixels);
        }
    }
    gpu->endUpload();
    return name;
}

std::vector<Texture::Tile> TextureUpload::tiles(
    const void* pixels, int width, int height, bool is4444, bool linear, int tileSize)
{
    std::vector<Texture::Tile> out;
    if (!pixels || width <= 0 || height <= 0 || tileSize <= 0)
        return out;
    const size_t bpp = is4444 ? 2 : 4;
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    std::vector<uint8_t> block;
    for (int x = 0; x < width; x += tileSize) {
        // The last column takes the rest: width 2500 with a tileSize of 1024 gives 1024, 1024 and
        // 452.
        const int bw = std::min(tileSize, width - x);
        for (int y = 0; y < height; y += tileSize) {
            const int bh = std::min(tileSize, height - y);
            block.resize(size_t(bw) * size_t(bh) * bpp);
            for (int row = 0; row < bh; ++row) {
                std::memcpy(block.data() + size_t(row) * size_t(bw) * bpp,
                    bytes + (size_t(y + row) * size_t(width) + size_t(x)) * bpp, size_t(bw) * bpp);
            }
            Texture::Tile tile;
            // Fractions of the whole image, not of the tile: that first column ends at 1024 / 2500
            // = 0.4096.
            tile.uMin = float(x) / float(width);
            tile.uMax = float(x + bw) / float(width);
            tile.vMin = float(y) / float(height);
            tile.vMax = float(y + bh) / float(height);
            tile.texture = texture(block.data(), bw, bh, false, is4444, linear);
            out.push_back(tile);
        }
    }
    return out;
}
