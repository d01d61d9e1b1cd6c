/*
 * Keeps 32-bit pixels in a counted record that image handles share, and builds decoding,
 * conversion, scaling, cropping, drawing and encoding on it. Copying a handle adds a reference; a
 * write first goes through detach(), which gives the handle its own record when others share it.
 * Operations that return an image allocate a new record, or hand back the same one when nothing
 * would change. A null record pointer is the null image, and it is also how a failed allocation, a
 * refused size or a bad format shows. Encoded bytes pass through ImageCodec in both directions,
 * and general scaling through pixman.
 */
#include "core/image/kimage.h"

#include "core/image/platform/image_codec.h"
#include "core/log/kdebug.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <pixman.h>

namespace {

// Null stands for std::calloc. Atomic, because images may be created on one thread while another
// changes the allocator.
std::atomic<void* (*)(size_t, size_t)> pixelAllocator{nullptr};

void* allocatePixels(size_t count, size_t size)
{
    // Loaded once into a local, so the test and the call below use the same pointer even if the
    // allocator is changed in between.
    void* (*allocate)(size_t, size_t) = pixelAllocator.load(std::memory_order_acquire);
    return allocate ? allocate(count, size) : std::calloc(count, size);
}

} // namespace

// The record behind one or more KImage handles. Size and format stay as they were at creation; the
// pixel words may be changed only by a handle that holds the sole reference.
struct KImagePrivate {
    KImage::Format format;
    uint32_t width;
    uint32_t height;
    // Rows follow each other without padding, so pixel (x, y) is at y * width + x and whole images
    // can be copied as one block. Released with std::free, so it must come from the malloc family.
    uint32_t* pixels;
    std::atomic<int32_t> refcount;

    // Widened before the multiplication, so the product is not cut to 32 bits where size_t is
    // wider.
    size_t count() const { return size_t(width) * height; }

    // Takes ownership of pixels (malloc'ed); frees them when it fails.
    static KImagePrivate* adopt(uint32_t* pixels, uint32_t width, uint32_t height, KImage::Format format)
    {
        // The count starts at 1: that reference belongs to the handle that receives the record.
        auto* p = new (std::nothrow) KImagePrivate{format, width, height, pixels, {1}};
        if (!p)
            std::free(pixels);
        return p;
    }

    // Gives a record with one reference, or null when the format, the size or the memory does not
    // allow one. With calloc as the allocator the pixels start as zero words.
    static KImagePrivate* create(int width, int height, KImage::Format format)
    {
        // Relies on the three usable formats being numbered without a gap, from Format_RGB32 to
        // Format_ARGB32_Premultiplied.
        if (format < KImage::Format_RGB32 || format > KImage::Format_ARGB32_Premultiplied)
            return nullptr;
        // The signs are tested before the casts, since -1 as uint64_t would be an enormous side.
        if (width <= 0 || height <= 0 || !ImageCodec::sizeAllowed(uint64_t(width), uint64_t(height)))
            return nullptr;
        auto* pixels = static_cast<uint32_t*>(allocatePixels(size_t(width) * size_t(height), 4));
        if (!pixels)
            return nullptr;
        return adopt(pixels, uint32_t(width), uint32_t(height), format);
    }

    // Relaxed order is enough: the caller already holds a handle to the record, so it cannot be
    // freed meanwhile.
    void ref() { refcount.fetch_add(1, std::memory_order_relaxed); }
    static void deref(KImagePrivate* p)
    {
        // fetch_sub gives the count before the decrement, so 1 means that the last reference has
        // just gone. Acquire-release order makes earlier accesses by other threads finish before
        // the memory is freed.
        if (p && p->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::free(p->pixels);
            delete p;
        }
    }
};

namespace {

inline uint32_t premultiply(uint32_t p)
{
    return ImageCodec::premultiply(p);
}

// Divides the colour channels by alpha, rounding down: with alpha 128, a channel of 64 becomes 64
// * 255 / 128 = 127. Alpha 0 gives the zero word, which also avoids the division by zero. A
// channel above its alpha, such as 200 with alpha 100, would give 510 and is held at 255.
inline uint32_t unpremultiply(uint32_t p)
{
    const uint32_t a = p >> 24;
    if (a == 0)
        return 0;
    if (a == 255)
        return p;
    auto div = [a](uint32_t c) { return std::min<uint32_t>(c * 255 / a, 255); };
    return (p & 0xFF000000u) | (div((p >> 16) & 0xFF) << 16) | (div((p >> 8) & 0xFF) << 8) | div(p & 0xFF);
}

// Converts one row from the source format into the destination format.
void convertRow(uint32_t* dst, const uint32_t* src, size_t n, KImage::Format from, KImage::Format to)
{
    using F = KImage::Format;
    // These pairs need no arithmetic, so the words are copied unchanged. Past this point the two
    // formats differ and the source has an alpha channel.
    if (from == F::Format_RGB32 || from == to) {
        std::memcpy(dst, src, n * 4);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = src[i];
        // A premultiplied source is bound for straight or RGB32 pixels here, and both need the
        // division undone first. For example 0x80404040 becomes 0x807F7F7F, and then 0xFF7F7F7F if
        // the destination is RGB32.
        if (from == F::Format_ARGB32_Premultiplied)
            p = unpremultiply(p);
        else if (to == F::Format_ARGB32_Premultiplied)
            p = premultiply(p);
        if (to == F::Format_RGB32)
            p |= 0xFF000000u;
        dst[i] = p;
    }
}

// v & (v - 1) clears the lowest set bit, so a power of two leaves nothing: 8 & 7 is 0, while 12 &
// 11 is 8. Zero has no bit to clear and is excluded separately.
bool isPow2(uint32_t v)
{
    return v && !(v & (v - 1));
}

// The smallest power of two not below v: 5 gives 8, 8 stays 8 and 0 gives 1. v must be at most
// 2^31, the largest power that 32 bits hold.
uint32_t nextPow2(uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

} // namespace

const char* KImage::formatName(Format format)
{
    switch (format) {
    case Format_Invalid:
        return "Format_Invalid";
    case Format_RGB32:
        return "Format_RGB32";
    case Format_ARGB32:
        return "Format_ARGB32";
    case Format_ARGB32_Premultiplied:
        return "Format_ARGB32_Premultiplied";
    }
    // Reached by a value outside the enumeration, for instance one cast from an integer.
    return "Format_Invalid";
}

const char* KImage::fileFormatName(FileFormat format)
{
    return format == FileFormat_JPEG ? "FileFormat_JPEG" : "FileFormat_PNG";
}

KImage::KImage(int width, int height, Format format) : d(KImagePrivate::create(width, height, format))
{
}

KImage::KImage(KSizei size, Format format) : KImage(size.width, size.height, format)
{
}

// Copies width * height words from a buffer without row padding; the caller keeps that buffer.
// With null pixels the image is still created and keeps what the allocator gave it.
KImage::KImage(const uint32_t* pixels, int width, int height, Format format)
    : d(KImagePrivate::create(width, height, format))
{
    if (d && pixels)
        std::memcpy(d->pixels, pixels, d->count() * 4);
}

KImage::KImage(const KImage& other) : d(other.d)
{
    if (d)
        d->ref();
}

KImage::KImage(KImage&& other) noexcept : d(other.d)
{
    other.d = nullptr;
}

// The new reference is taken before the old one is dropped. On self-assignment the count goes from
// 1 to 2 and back, where the other order would free the record first.
KImage& KImage::operator=(const KImage& other)
{
    KImagePrivate* old = d;
    d = other.d;
    if (d)
        d->ref();
    KImagePrivate::deref(old);
    return *this;
}

KImage& KImage::operator=(KImage&& other) noexcept
{
    // Without this test a self-move would drop the image's own reference and then leave it null.
    if (this != &other) {
        KImagePrivate::deref(d);
        d = other.d;
        other.d = nullptr;
    }
    return *this;
}

KImage::~KImage()
{
    KImagePrivate::deref(d);
}

int KImage::width() const
{
    return d ? int(d->width) : 0;
}
int KImage::height() const
{
    return d ? int(d->height) : 0;
}
KImage::Format KImage::format() const
{
    return d ? d->format : Format_Invalid;
}
bool KImage::hasAlphaChannel() const
{
    return d && d->format != Format_RGB32;
}
uint64_t KImage::byteCount() const
{
    return d ? uint64_t(d->width) * d->height * 4 : 0;
}
const uint32_t* KImage::constBits() const
{
    return d ? d->pixels : nullptr;
}

// The pointer is private only until this image is copied: a later copy shares the same pixels, and
// writes through a kept pointer would show in both. Call it again after a copy.
uint32_t* KImage::bits()
{
    if (!detach())
        return nullptr;
    return d ? d->pixels : nullptr;
}

void KImage::setPixelAllocatorForTesting(void* (*allocate)(size_t count, size_t size))
{
    pixelAllocator.store(allocate, std::memory_order_release);
}

// Called before each write. True also for a null image, so callers that may hold one must test d
// themselves.
bool KImage::detach()
{
    // A count of 1 can only be this handle, and no other thread can raise it without using this
    // handle. The acquire load pairs with the decrement in deref(), so accesses through handles
    // already released are finished.
    if (!d || d->refcount.load(std::memory_order_acquire) == 1)
        return true;
    KImagePrivate* copy = KImagePrivate::create(int(d->width), int(d->height), d->format);
    if (!copy) {
        // Writing into the shared pixels would change every image that
        // shares them: the image keeps them and the write is not done.
        KDebug::errorFormat(
            "KImage: no memory to copy shared %ux%u pixels; the write is not done", d->width, d->height);
        return false;
    }
    // The old record is released only after the copy is complete, because this handle's reference
    // is what keeps the source pixels alive.
    std::memcpy(copy->pixels, d->pixels, d->count() * 4);
    KImagePrivate::deref(d);
    d = copy;
    return true;
}

// Gives the stored word in the image's own format, without conversion. The image must not be null
// and the point must lie inside it; neither is tested.
uint32_t KImage::pixel(int x, int y) const
{
    return d->pixels[size_t(y) * d->width + size_t(x)];
}

Color KImage::pixelColor(int x, int y) const
{
    uint32_t p = pixel(x, y);
    // At alpha 255 the premultiplied and straight values are equal, so opaque pixels skip the
    // division.
    if (d->format == Format_ARGB32_Premultiplied && (p >> 24) < 255)
        p = unpremultiply(p);
    // Red is the lowest byte of the word and alpha the highest. Color is built from the opposite
    // layout, with red above green above blue and the top byte holding 255 - alpha: the opaque red
    // word 0xFF0000FF becomes 0x00FF0000.
    const uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF, a = p >> 24;
    return Color(uint64_t(((255 - a) << 24) | (r << 16) | (g << 8) | b));
}

void KImage::setPixel(int x, int y, Color color)
{
    if (!detach())
        return;
    uint32_t v;
    // The colour is stored in the form the format calls for: multiplied by alpha, straight, or
    // with the alpha byte forced to 255 for RGB32.
    switch (d->format) {
    case Format_ARGB32_Premultiplied:
        v = color.premultiplied();
        break;
    case Format_ARGB32:
        v = color.toRgba8();
        break;
    default:
        v = color.toRgba8() | 0xFF000000u;
        break;
    }
    d->pixels[size_t(y) * d->width + size_t(x)] = v;
}

// Writes the word as it is, so the caller must supply it in this image's format.
void KImage::fill(uint32_t word)
{
    if (!d || !detach())
        return;
    std::fill(d->pixels, d->pixels + d->count(), word);
}

void KImage::fill(Color color)
{
    fill(color.premultiplied());
}

KResult<KImage> KImage::tryFromData(const void* data, size_t length, int width, int height, bool)
{
    // Decoding always yields device RGB here: there is no colour management
    // behind the image layer, so both choices read the same pixels.
    if (!data)
        return KError(KErrorCode::InvalidArgument, KString("image data: none given"));
    uint32_t* pixels = nullptr;
    uint32_t w = 0, h = 0;
    bool alpha = false;
    const KResult<void> decoded = ImageCodec::decode(data, length, pixels, w, h, alpha);
    if (!decoded)
        return decoded.error();
    // The decoder's buffer passes to the record here without a copy. Files with alpha become
    // premultiplied images, the others RGB32.
    KImage image(KImagePrivate::adopt(pixels, w, h, alpha ? Format_ARGB32_Premultiplied : Format_RGB32));
    // Both sides must be positive; if either is zero or negative the image keeps its decoded size.
    if (width > 0 && height > 0)
        return image.scaled(width, height);
    return image;
}

KImage KImage::fromData(const void* data, size_t length, int width, int height, bool deviceRgb)
{
    return tryFromData(data, length, width, height, deviceRgb).valueOr(KImage());
}

KImage KImage::fromBytes(const void* data, size_t length)
{
    return fromData(data, length, 0, 0, true);
}

// File bytes can only sit in a string of 8-bit units. A UTF-16 string is passed on as null data,
// which ends as a null image.
KImage KImage::fromBytes(const KString& bytes)
{
    return fromBytes(bytes.isUtf16() ? nullptr : bytes.constData(), size_t(bytes.length()));
}

KImage KImage::fromBytes(const KStringRef& bytes)
{
    return fromBytes(bytes.isUtf16() ? nullptr : bytes.latin1Data(), size_t(bytes.length()));
}

KResult<KImage> KImage::tryLoad(const KString& path, bool deviceRgb)
{
    // The temporary path string lives until the end of this full expression, so the pointer from
    // c_str() is valid throughout the read.
    KResult<std::string> bytes = ImageCodec::readFile(path.isEmpty() ? "" : path.toStdString().c_str());
    if (!bytes)
        return bytes.error();
    return tryFromData(bytes.value().data(), bytes.value().size(), 0, 0, deviceRgb);
}

KImage KImage::load(const KString& path, bool deviceRgb)
{
    return tryLoad(path, deviceRgb).valueOr(KImage());
}

bool KImage::loadFromData(const KString& bytes)
{
    *this = fromBytes(bytes);
    // The assignment has already replaced the previous image, so a failed decode leaves this image
    // null rather than unchanged.
    return !isNull();
}

KSizei KImage::imageSize(const KStringRef& bytes)
{
    return imageSize(bytes.isUtf16() ? nullptr : bytes.latin1Data(), size_t(bytes.length()));
}

bool KImage::loadFromData(const void* data, size_t length)
{
    *this = fromBytes(data, length);
    return !isNull();
}

KSizei KImage::imageSize(const void* data, size_t length)
{
    uint32_t w = 0, h = 0;
    if (!data || !ImageCodec::readSize(data, length, w, h))
        return {};
    return {int32_t(w), int32_t(h)};
}

KImage KImage::convertToFormat(Format f) const
{
    if (!d)
        return KImage();
    // The same format gives another handle to the same pixels; nothing is copied until one of the
    // two is written.
    if (f == d->format)
        return *this;
    if (f < Format_RGB32 || f > Format_ARGB32_Premultiplied)
        return KImage();
    KImage out(int(d->width), int(d->height), f);
    if (out.isNull())
        return out;
    const size_t n = d->count();
    // As rows have no padding, the whole image is handled as a single row of n pixels.
    if (d->format == Format_RGB32)
        std::memcpy(out.d->pixels, d->pixels, n * 4); // relabelled only
    else
        convertRow(out.d->pixels, d->pixels, n, d->format, f);
    return out;
}

// Exchanges the lowest byte with the third and keeps green and alpha: 0xFF112233 becomes
// 0xFF332211. A second call restores the pixels.
void KImage::swapRedBlue(uint32_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        pixels[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16);
    }
}

// The format label stays the same; only the bytes change places.
KImage KImage::swappedRedBlue() const
{
    if (!d)
        return KImage();
    KImage out(d->pixels, int(d->width), int(d->height), d->format);
    if (!out.isNull())
        swapRedBlue(out.d->pixels, out.d->count());
    return out;
}

KImage KImage::flippedVertically() const
{
    if (!d || d->height == 1)
        return *this;
    KImage out(int(d->width), int(d->height), d->format);
    if (out.isNull())
        return out;
    for (uint32_t y = 0; y < d->height; ++y)
        std::memcpy(out.d->pixels + size_t(y) * d->width, d->pixels + size_t(d->height - 1 - y) * d->width,
            size_t(d->width) * 4);
    return out;
}

// Takes one of three routes: an exact half or quarter in both directions is averaged here with
// integers, and other sizes go through pixman. The first two keep the format, while the pixman
// route turns straight ARGB32 into a premultiplied result.
KImage KImage::scaled(int w, int h) const
{
    if (!d || w <= 0 || h <= 0)
        return KImage();
    if (uint32_t(w) == d->width && uint32_t(h) == d->height)
        return *this;
    const uint32_t sw = d->width;
    // Compared in 64 bits so that doubling w cannot overflow. Only exact halves match: a 101-pixel
    // side brought to 50 fails, as 50 * 2 is 100.
    if (uint64_t(w) * 2 == d->width && uint64_t(h) * 2 == d->height) {
        KImage out(w, h, d->format);
        if (out.isNull())
            return out;
        for (int y = 0; y < h; ++y) {
            const uint32_t* r0 = d->pixels + size_t(2 * y) * sw;
            const uint32_t* r1 = r0 + sw;
            uint32_t* o = out.d->pixels + size_t(y) * uint32_t(w);
            for (int x = 0; x < w; ++x) {
                const uint32_t a = r0[2 * x], b = r0[2 * x + 1], c = r1[2 * x], e = r1[2 * x + 1];
                // Two channels at a time: bytes 0 and 2, then 1 and 3.
                const uint32_t lo = ((a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) + (e & 0x00FF00FF)) >> 2;
                const uint32_t hi = (((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF) + ((c >> 8) & 0x00FF00FF) +
                                        ((e >> 8) & 0x00FF00FF)) >>
                    2;
                // Each sum is at most 4 * 255 = 1020 and stays inside its 16-bit lane. The shift
                // moves two bits of the upper lane into the lower one, and the masks remove them.
                // The average rounds down: 10, 11, 12 and 14 add up to 47 and give 11.
                o[x] = (lo & 0x00FF00FF) | ((hi & 0x00FF00FF) << 8);
            }
        }
        return out;
    }
    if (uint64_t(w) * 4 == d->width && uint64_t(h) * 4 == d->height) {
        KImage out(w, h, d->format);
        if (out.isNull())
            return out;
        for (int y = 0; y < h; ++y) {
            uint32_t* o = out.d->pixels + size_t(y) * uint32_t(w);
            for (int x = 0; x < w; ++x) {
                uint32_t lo = 0, hi = 0;
                for (int j = 0; j < 4; ++j) {
                    // Row j of the 4 x 4 source block for this output pixel: for x = 1, y = 0 the
                    // block covers columns 4 to 7 of rows 0 to 3.
                    const uint32_t* r = d->pixels + size_t(4 * y + j) * sw + size_t(4 * x);
                    for (int i = 0; i < 4; ++i) {
                        lo += r[i] & 0x00FF00FF;
                        hi += (r[i] >> 8) & 0x00FF00FF;
                    }
                }
                // Sixteen bytes of at most 255 fit in the 16 bits of each lane.
                o[x] = ((lo >> 4) & 0x00FF00FF) | (((hi >> 4) & 0x00FF00FF) << 8);
            }
        }
        return out;
    }
    // General scaling: premultiplied (or opaque) pixels through pixman.
    const bool alpha = d->format != Format_RGB32;
    KImage out(w, h, alpha ? Format_ARGB32_Premultiplied : Format_RGB32);
    if (out.isNull())
        return out;
    // Interpolation has to work on premultiplied colours, or the hidden colour of transparent
    // pixels would bleed into their neighbours. This handle also keeps the pixels alive while
    // pixman reads them.
    KImage source = d->format == Format_ARGB32 ? convertToFormat(Format_ARGB32_Premultiplied) : *this;
    if (source.isNull())
        return KImage();
    const pixman_format_code_t fmt = alpha ? PIXMAN_a8b8g8r8 : PIXMAN_x8b8g8r8;
    // pixman works directly in the two buffers given here and does not own them, so source and out
    // must outlive both pixman images. The last argument is the row length in bytes.
    pixman_image_t* src = pixman_image_create_bits(fmt, int(sw), int(d->height), source.d->pixels, int(sw * 4));
    pixman_image_t* dst = pixman_image_create_bits(fmt, w, h, out.d->pixels, w * 4);
    if (!src || !dst) {
        if (src)
            pixman_image_unref(src);
        if (dst)
            pixman_image_unref(dst);
        return KImage();
    }
    // pixman's transform leads from destination to source, so the factors are source over
    // destination: 200 pixels brought to 80 give 2.5.
    const double sx = double(sw) / w, sy = double(d->height) / h;
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(src, &t);
    // Samples that fall outside the source take the nearest edge pixel; otherwise the borders
    // would fade towards transparent.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    if (sx > 1 || sy > 1) {
        // Shrinking: average over the covered source area.
        int n = 0;
        // An axis that grows is held at 1 so that its filter is not narrowed. For 200 x 50 to 80 x
        // 100 the factors are 2.5 and 0.5, and the filter is built for 2.5 and 1.
        pixman_fixed_t* params = pixman_filter_create_separable_convolution(&n,
            pixman_double_to_fixed(std::max(sx, 1.0)), pixman_double_to_fixed(std::max(sy, 1.0)), PIXMAN_KERNEL_LINEAR,
            PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1);
        pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
        // pixman keeps its own copy of the parameters, so this array can go before the
        // compositing.
        std::free(params);
    } else {
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    // The SRC operator replaces the destination pixels instead of blending with them.
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return out;
}

// Cuts out the part of the rectangle that lies inside the image, so the result can be smaller than
// asked for; copyClamped() keeps the requested size instead.
KImage KImage::copy(int x, int y, int w, int h) const
{
    if (!d)
        return KImage();
    // A negative start shortens the rectangle by the part outside: x = -3 with w = 10 becomes x =
    // 0 with w = 7. This comes first because the unsigned comparison below needs a start that is
    // not negative.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (uint32_t(x) >= d->width || uint32_t(y) >= d->height)
        return KImage();
    w = int(std::min<int64_t>(w, int64_t(d->width) - x));
    h = int(std::min<int64_t>(h, int64_t(d->height) - y));
    if (w <= 0 || h <= 0)
        return KImage();
    // The whole image is shared rather than copied.
    if (x == 0 && y == 0 && uint32_t(w) == d->width && uint32_t(h) == d->height)
        return *this;
    KImage out(w, h, d->format);
    if (out.isNull())
        return out;
    for (int row = 0; row < h; ++row)
        std::memcpy(out.d->pixels + size_t(row) * uint32_t(w), d->pixels + size_t(y + row) * d->width + size_t(x),
            size_t(w) * 4);
    return out;
}

// Gives the full requested size and repeats the nearest edge pixel outside the image. On an image
// 3 wide, x = -2 with w = 5 reads columns 0, 0, 0, 1 and 2.
KImage KImage::copyClamped(int x, int y, int w, int h) const
{
    if (!d)
        return KImage();
    if (x >= 0 && y >= 0 && int64_t(x) + w <= int64_t(d->width) && int64_t(y) + h <= int64_t(d->height))
        return copy(x, y, w, h);
    KImage out(w, h, d->format);
    if (out.isNull())
        return out;
    const int64_t iw = d->width, ih = d->height;
    for (int i = 0; i < h; ++i) {
        const int64_t sy = std::clamp<int64_t>(int64_t(y) + i, 0, ih - 1);
        const uint32_t* src = d->pixels + size_t(sy) * d->width;
        uint32_t* dst = out.d->pixels + size_t(i) * uint32_t(w);
        for (int j = 0; j < w; ++j) {
            const int64_t sx = std::clamp<int64_t>(int64_t(x) + j, 0, iw - 1);
            dst[j] = src[sx];
        }
    }
    return out;
}

bool KImage::isPowerOfTwo() const
{
    return d && isPow2(d->width) && isPow2(d->height);
}

// Enlarges the canvas without scaling: a 100 x 60 image lands in the top left corner of a 128 x 64
// one, and the rest keeps the allocator's pixels. If the larger image cannot be made, draw() does
// nothing and the result is null.
KImage KImage::toPowerOfTwo() const
{
    if (!d)
        return KImage();
    if (isPowerOfTwo())
        return *this;
    KImage out(int(nextPow2(d->width)), int(nextPow2(d->height)), d->format);
    out.draw(0, 0, *this);
    return out;
}

// Replaces pixels without blending, converted to this image's format. Parts of the source that
// fall outside are clipped.
void KImage::draw(int x, int y, const KImage& source)
{
    if (!d || !source.d)
        return;
    if (int64_t(x) >= int64_t(d->width) || int64_t(y) >= int64_t(d->height))
        return;
    int64_t sx = 0, sy = 0, dx = x, dy = y;
    int64_t w = source.d->width, h = source.d->height;
    // A negative position skips the source columns that fall outside: x = -5 with a source 20 wide
    // starts at source column 5 and draws 15. The rows below follow the same rule.
    if (dx < 0) {
        sx = -dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy = -dy;
        h += dy;
        dy = 0;
    }
    w = std::min<int64_t>(w, int64_t(d->width) - dx);
    h = std::min<int64_t>(h, int64_t(d->height) - dy);
    if (w <= 0 || h <= 0)
        return;
    // Keep the source alive and unchanged if it is this image.
    const KImage src = source;
    if (!detach())
        return;
    for (int64_t row = 0; row < h; ++row) {
        const uint32_t* s = src.d->pixels + size_t(sy + row) * src.d->width + size_t(sx);
        uint32_t* t = d->pixels + size_t(dy + row) * d->width + size_t(dx);
        if (src.d == d)
            std::memmove(t, s, size_t(w) * 4);
        else
            convertRow(t, s, size_t(w), src.d->format, d->format);
    }
}

namespace {

// The encoded file in bytes; false (out empty) when the encoder failed.
bool encodeImage(const KImagePrivate* d, KImage::FileFormat fileFormat, std::string& out)
{
    out.clear();
    if (!d)
        return false;
    const ImageCodec::Alpha alpha = d->format == KImage::Format_RGB32 ? ImageCodec::Alpha::None
        : d->format == KImage::Format_ARGB32                          ? ImageCodec::Alpha::Straight
                                                                      : ImageCodec::Alpha::Premultiplied;
    const bool ok = fileFormat == KImage::FileFormat_JPEG
        ? ImageCodec::encodeJpeg(d->pixels, d->width, d->height, alpha, out)
        : ImageCodec::encodePng(d->pixels, d->width, d->height, alpha, out);
    if (!ok)
        out.clear();
    // Success without output counts as a failure too, so a true result always comes with bytes.
    return ok && !out.empty();
}

} // namespace

KString KImage::encode(FileFormat fileFormat) const
{
    std::string out;
    if (!encodeImage(d, fileFormat, out))
        return KString();
    // An encoding longer than the largest string is refused (null, one line).
    return KString::fromLatin1(out);
}

// The extension is given without its dot.
bool KImage::isJpegExtension(const KString& extension)
{
    return extension == "jpg" || extension == "jpeg";
}

bool KImage::save(const KString& path) const
{
    if (!d || path.isEmpty())
        return false;
    const bool jpeg = path.endsWith(KString::fromLiteral(".jpg")) || path.endsWith(KString::fromLiteral(".jpeg"));
    // The file is written from the encoder's bytes: a file has no string's
    // length limit, so nothing is cut short on the way.
    std::string bytes;
    // Encoding finishes before the path is touched, so a failed encoding leaves a file already
    // there as it was.
    if (!encodeImage(d, jpeg ? FileFormat_JPEG : FileFormat_PNG, bytes))
        return false;
    return ImageCodec::writeFileAtomically(path.toStdString().c_str(), bytes.data(), bytes.size());
}
