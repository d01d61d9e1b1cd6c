#pragma once

#include "core/result/kresult.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Decoding and encoding of PNG and JPEG files (libpng and libjpeg-turbo).
// Pixels are 32-bit words with the bytes red, green, blue, alpha in memory.
// Every reader checks the header against the data and the size limits before
// it allocates; a failure is a false or failed result, never a line printed.
class ImageCodec {
public:
    // Images above these are refused before any allocation.
    static constexpr uint32_t maxSide = 32768;
    static constexpr uint64_t maxPixels = uint64_t(1) << 28;

    // Colour bytes times alpha / 255, rounded: (t + (t >> 8) + 0x80) >> 8 with
    // t = c * a, red and blue in one multiply. Alpha 255 leaves the pixel as it is.
    static uint32_t premultiply(uint32_t p)
    {
        const uint32_t a = p >> 24;
        uint32_t rb = (p & 0x00FF00FFu) * a;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
        uint32_t g = ((p >> 8) & 0xFFu) * a;
        g = (g + (g >> 8) + 0x80u) >> 8;
        return (p & 0xFF000000u) | rb | (g << 8);
    }

    static bool sizeAllowed(uint64_t width, uint64_t height)
    {
        return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
    }

    enum class Kind {
        Unknown,
        Png,
        Jpeg
    };
    static Kind sniff(const void* data, size_t length);

    // The size from the file's header, without decoding pixels.
    static bool readSize(const void* data, size_t length, uint32_t& width, uint32_t& height);
    // The size the header claims, within the limits above or not (a caller
    // with a smaller budget refuses it by that size): a PNG's first chunk, a
    // JPEG's frame as libjpeg's own header read finds it. False when no size
    // can be read.
    static bool claimedSize(const void* data, size_t length, uint32_t& width, uint32_t& height);

    // Allocates the pixels (malloc, zero-filled) and decodes into them. Images
    // with an alpha channel come out premultiplied (hasAlpha true); the others
    // with the fourth byte 255. Fails with Unsupported (neither PNG nor JPEG),
    // TooLarge (beyond the limits above), Corrupt (malformed or truncated) or
    // OutOfMemory; pixels stay null then.
    static KResult<void> decode(
        const void* data, size_t length, uint32_t*& pixels, uint32_t& width, uint32_t& height, bool& hasAlpha);

    enum class Alpha {
        None,
        Straight,
        Premultiplied
    };
    static bool encodePng(const uint32_t* pixels, uint32_t width, uint32_t height, Alpha alpha, std::string& out);
    static bool encodeJpeg(
        const uint32_t* pixels, uint32_t width, uint32_t height, Alpha alpha, std::string& out, int quality = 90);

    // Writes through a temporary file in the same folder, flushed to disk and
    // renamed over the target, so that readers never see half a file.
    static bool writeFileAtomically(const char* path, const void* data, size_t length);
    // The whole regular file at the path.
    static KResult<std::string> readFile(const char* path);
};
