#pragma once

#include "core/color/color.h"
#include "core/geometry/size.h"
#include "core/result/kresult.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KString;
class KStringRef;
struct KImagePrivate;

// The in-memory raster image: a shared, copy-on-write buffer of 32-bit
// pixels (bytes red, green, blue, alpha in memory), rows top to bottom.
class KImage {
public:
    enum Format : int32_t {
        Format_Invalid = 0,
        Format_RGB32 = 1,
        Format_ARGB32 = 2,
        Format_ARGB32_Premultiplied = 3,
    };
    enum FileFormat : int32_t {
        FileFormat_PNG = 0,
        FileFormat_JPEG = 1,
    };
    static const char* formatName(Format format);
    static const char* fileFormatName(FileFormat format);

    KImage() = default;
    // Null when the format is invalid, a side is 0 or the image would exceed
    // the size limits of the image layer.
    KImage(int width, int height, Format format);
    KImage(KSizei size, Format format);
    KImage(const uint32_t* pixels, int width, int height, Format format);
    KImage(const KImage& other);
    KImage(KImage&& other) noexcept;
    KImage& operator=(const KImage& other);
    KImage& operator=(KImage&& other) noexcept;
    ~KImage();

    bool isNull() const { return !d; }
    int width() const;
    int height() const;
    KSizei size() const { return {width(), height()}; }
    Format format() const;
    bool hasAlphaChannel() const;
    uint64_t byteCount() const;
    int bytesPerLine() const { return width() * 4; }
    const uint32_t* constBits() const;
    // Writable pixels, copied first when shared; null when that copy cannot
    // be made (the shared pixels stay as they are).
    uint32_t* bits();
    // Whether two handles share one record (for tests of sharing).
    bool isSharedWith(const KImage& other) const { return d && d == other.d; }

    uint32_t pixel(int x, int y) const;
    Color pixelColor(int x, int y) const;
    // Writes copy shared pixels first; when the copy cannot be made they do
    // nothing (one line on the error channel), so no other image changes.
    void setPixel(int x, int y, Color color);
    void fill(uint32_t word);
    void fill(Color color);

    // Decoding (PNG or JPEG). With width and height both non-zero the image
    // is brought to that size. The try forms say why nothing was decoded
    // (ImageCodec::decode, and the file's own errors for tryLoad); the
    // others give a null image on any failure.
    static KResult<KImage> tryFromData(
        const void* data, size_t length, int width = 0, int height = 0, bool deviceRgb = true);
    static KResult<KImage> tryLoad(const KString& path, bool deviceRgb = true);
    static KImage fromData(const void* data, size_t length, int width = 0, int height = 0, bool deviceRgb = true);
    static KImage fromBytes(const void* data, size_t length);
    static KImage fromBytes(const KString& bytes);
    static KImage fromBytes(const KStringRef& bytes);
    static KImage load(const KString& path, bool deviceRgb = true);
    bool loadFromData(const void* data, size_t length);
    bool loadFromData(const KString& bytes);
    static KSizei imageSize(const void* data, size_t length);
    static KSizei imageSize(const KStringRef& bytes);

    KImage convertToFormat(Format format) const;
    KImage swappedRedBlue() const;
    static void swapRedBlue(uint32_t* pixels, size_t count);
    KImage flippedVertically() const;

    KImage scaled(int width, int height) const;
    KImage copy(int x, int y, int w, int h) const;
    KImage copyClamped(int x, int y, int w, int h) const;
    bool isPowerOfTwo() const;
    KImage toPowerOfTwo() const;
    void draw(int x, int y, const KImage& source);

    // Encoded file bytes (8-bit); empty for a null image or when the encoder
    // fails, the null string (with one line) when they are longer than a string holds.
    KString encode(FileFormat format) const;
    // PNG, or JPEG when the path ends with ".jpg" or ".jpeg"; written atomically.
    bool save(const KString& path) const;
    static bool isJpegExtension(const KString& extension);

    // Icon and cursor files: every image stored as PNG. Images above 256
    // pixels a side are left out with a line on standard error.
    struct Hotspot {
        int32_t x = 0;
        int32_t y = 0;
    };
    static KString saveToIco(const std::vector<KImage>& images);
    static KString saveToCur(const std::vector<KImage>& images, const std::vector<Hotspot>& hotspots);
    // The image file at 128, 64, 48 and 32 pixels, with the hotspot given as
    // fractions of the size.
    static KString makeCursor(const KString& path, float hotspotX, float hotspotY);

    // Tests only: the allocator of pixel buffers (calloc's form); null
    // restores calloc. Lets a test make the copy of shared pixels fail.
    static void setPixelAllocatorForTesting(void* (*allocate)(size_t count, size_t size));

private:
    explicit KImage(KImagePrivate* p) : d(p) { }
    // Makes the pixels private; false (after one line) when shared pixels
    // cannot be copied, and the image still shares them.
    bool detach();

    KImagePrivate* d = nullptr;
};
