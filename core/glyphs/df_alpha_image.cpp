/*
 * Implements a copy-on-write image: handles point to a heap record holding the size, the pixels
 * and an atomic reference count. Copying a handle only raises the count, and the last handle to
 * let go frees pixels and record. Writers pass through detach, which replaces a shared record by a
 * private copy first. An empty handle has no record and reports zero sizes and null pixels.
 */
#include "core/glyphs/df_alpha_image.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

struct DFAlphaImageRecord {
    std::atomic<int32_t> references{1};
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    uint8_t* bits = nullptr;
};

namespace {

// Images are glyph fields and atlas pages; 32,768 a side bounds the buffer
// well inside size_t and int.
constexpr int32_t MaxSide = 32768;

DFAlphaImageRecord* makeRecord(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
        return nullptr;
    // Rounds up to a multiple of 4: a width of 5 gives a stride of 8, a width of 8 stays 8.
    const int32_t stride = (width + 3) & ~3;
    auto* bits = static_cast<uint8_t*>(std::malloc(size_t(stride) * size_t(height)));
    if (!bits)
        return nullptr;
    auto* record = new (std::nothrow) DFAlphaImageRecord;
    if (!record) {
        std::free(bits);
        return nullptr;
    }
    record->width = width;
    record->height = height;
    record->stride = stride;
    record->bits = bits;
    return record;
}

void dropRecord(DFAlphaImageRecord* record)
{
    // The release half publishes this thread's writes and the acquire half lets the last owner see
    // them all before it frees the pixels.
    if (record && record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::free(record->bits);
        delete record;
    }
}

} // namespace

DFAlphaImage::DFAlphaImage(int32_t width, int32_t height) : d(makeRecord(width, height))
{
}

DFAlphaImage::DFAlphaImage(const DFAlphaImage& other) : d(other.d)
{
    if (d)
        d->references.fetch_add(1, std::memory_order_relaxed);
}

DFAlphaImage::DFAlphaImage(DFAlphaImage&& other) noexcept : d(std::exchange(other.d, nullptr))
{
}

DFAlphaImage& DFAlphaImage::operator=(const DFAlphaImage& other)
{
    // The new reference is taken before the old one is dropped; in a self-assignment the count
    // goes from 1 to 2 and back instead of reaching 0.
    if (other.d)
        other.d->references.fetch_add(1, std::memory_order_relaxed);
    dropRecord(d);
    d = other.d;
    return *this;
}

DFAlphaImage& DFAlphaImage::operator=(DFAlphaImage&& other) noexcept
{
    if (this != &other) {
        dropRecord(d);
        d = std::exchange(other.d, nullptr);
    }
    return *this;
}

DFAlphaImage::~DFAlphaImage()
{
    dropRecord(d);
}

int32_t DFAlphaImage::width() const
{
    return d ? d->width : 0;
}

int32_t DFAlphaImage::height() const
{
    return d ? d->height : 0;
}

int32_t DFAlphaImage::bytesPerLine() const
{
    return d ? d->stride : 0;
}

const uint8_t* DFAlphaImage::constBits() const
{
    return d ? d->bits : nullptr;
}

bool DFAlphaImage::detach()
{
    if (!d)
        return false;
    // A count of 1 means that this handle is the sole owner, so it can write in place.
    if (d->references.load(std::memory_order_acquire) == 1)
        return true;
    // If the copy fails, the handle keeps the shared record: bits() then returns null and fill()
    // changes nothing.
    DFAlphaImageRecord* copy = makeRecord(d->width, d->height);
    if (!copy)
        return false;
    std::memcpy(copy->bits, d->bits, size_t(d->stride) * size_t(d->height));
    dropRecord(d);
    d = copy;
    return true;
}

uint8_t* DFAlphaImage::bits()
{
    return detach() ? d->bits : nullptr;
}

void DFAlphaImage::fill(uint8_t value)
{
    if (detach())
        std::memset(d->bits, value, size_t(d->stride) * size_t(d->height));
}

void DFAlphaImage::release()
{
    dropRecord(std::exchange(d, nullptr));
}
