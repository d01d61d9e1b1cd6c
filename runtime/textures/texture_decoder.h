#pragma once

#include "core/fs/pack_file.h"
#include "core/image/kimage.h"
#include "runtime/textures/texture.h"

#include <cstdint>
#include <vector>

struct TextureLoadLimits;

// One image ready for upload: 8-bit premultiplied RGBA in image, or 16-bit
// 4444 words in tight rows; width and height are the upload size (padded
// when mipmapped).
struct TexturePixels {
    KImage image;
    std::vector<uint16_t> words;
    int32_t width = 0;
    int32_t height = 0;
    bool tiled = false;

    bool isNull() const { return width <= 0 || height <= 0; }
    void* bits();
};

// Turns a fetched image file into texture data: picks the resolution,
// decodes (refusing headers above the pixel budget before allocating),
// applies the load limits, pads for mipmaps, decides on tiles, reads the
// nine-patch and accounts the memory; upload then makes the GL textures.
class TextureDecoder {
public:
    struct Options {
        bool remote = false;
        const TextureLoadLimits* limits = nullptr;
        bool highResolution = false;
        int maxTextureSize = 0;
        int64_t pixelBudget = 0; // 0: none
    };

    // Header flags (entry 2 of the content).
    static constexpr uint32_t HeaderNineGrid = 0x02;
    static constexpr uint32_t HeaderMipmaps = 0x04;
    static constexpr uint32_t Header4444 = 0x10;
    static constexpr uint32_t HeaderOpaque = 0x20;
    static constexpr uint32_t HeaderSmallTiles = 0x80;

    struct Decoded {
        Texture::Data data; // sizes, flags, extents, nine-grid, byte size
        TexturePixels main;
        TexturePixels second;
        int32_t tileSize = 0;
        bool mipmaps = false;
        // Why nothing was decoded (empty when something was, or when the
        // content was empty).
        KString error;
    };

    static Decoded decode(const PackFile::Content& content, const Options& options);
    // An image made in memory: premultiplied, opaque for RGB32, tiled at the
    // maximum texture size when larger, never mipmapped.
    static Decoded fromImage(const KImage& image, int maxTextureSize);
    // GL side: uploads the pixels into decoded.data (texture names or tiles).
    static void upload(Decoded& decoded);

    // 16-bit images stored two pixels per RGBA PNG pixel: the words in tight
    // rows; the width is twice the PNG width, less one when the first row ends
    // with the odd-width marker 4095. Empty on any libpng error, or when the
    // header is above the pixel budget (error says which).
    static std::vector<uint16_t> readPng4444(
        const void* bytes, size_t length, int64_t pixelBudget, int32_t* width, int32_t* height, KString* error);

    // Whether width x height x perPixel pixels fit a budget (> 0): an
    // unsigned product, false when it overflows.
    static bool withinPixelBudget(uint64_t width, uint64_t height, uint64_t perPixel, int64_t pixelBudget);
};
