/*
 * Recognises TIFF data in memory, reads its size and converts it to PNG. tiffLibrary loads libtiff
 * once and hands out its entry points; open wraps the caller's bytes in a Source and gives libtiff
 * callbacks that read and seek in it. toPng has libtiff render the image into a pixel buffer and
 * passes that to ImageCodec::encodePng. If the library cannot be loaded, both readSize and toPng
 * answer false.
 */
#include "core/image/platform/tiff_codec.h"

#include "core/image/platform/image_codec.h"

#include "core/log/kdebug.h"

#include <dlfcn.h>
#include <tiffio.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// libtiff is opened on the first TIFF read rather than at process start: it
// and the codec libraries it needs cost every program's start-up, and only
// pasted TIFF images read it.
struct TiffLibrary {
    // The types are taken from tiffio.h with decltype, which names the functions without linking
    // to them.
    decltype(&TIFFClientOpen) clientOpen = nullptr;
    decltype(&TIFFClose) close = nullptr;
    decltype(&TIFFGetField) getField = nullptr;
    decltype(&TIFFReadRGBAImageOriented) readRGBAImageOriented = nullptr;
    decltype(&TIFFSetErrorHandler) setErrorHandler = nullptr;
    decltype(&TIFFSetWarningHandler) setWarningHandler = nullptr;
};

template <class F>
void findEntry(void* handle, const char* name, F& entry)
{
    entry = reinterpret_cast<F>(dlsym(handle, name));
}

// The library when it opened with every entry, else null (said once on the
// error channel).
const TiffLibrary* tiffLibrary()
{
    // A function's static is initialised once, even with several threads calling. A failure is
    // kept as well: null is returned from then on without another attempt.
    static const TiffLibrary* library = []() -> const TiffLibrary* {
        void* handle = dlopen("libtiff.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            KDebug::error(std::string("TIFF: cannot open libtiff: ") + (why ? why : "unknown error"));
            return nullptr;
        }
        auto* t = new TiffLibrary;
        findEntry(handle, "TIFFClientOpen", t->clientOpen);
        findEntry(handle, "TIFFClose", t->close);
        findEntry(handle, "TIFFGetField", t->getField);
        findEntry(handle, "TIFFReadRGBAImageOriented", t->readRGBAImageOriented);
        findEntry(handle, "TIFFSetErrorHandler", t->setErrorHandler);
        findEntry(handle, "TIFFSetWarningHandler", t->setWarningHandler);
        // Checked all together here, so that the callers can use any entry without testing it.
        if (!t->clientOpen || !t->close || !t->getField || !t->readRGBAImageOriented || !t->setErrorHandler ||
            !t->setWarningHandler) {
            KDebug::error("TIFF: libtiff lacks an entry the codec needs");
            delete t;
            return nullptr;
        }
        // Decoding errors are answered as a failed read, not printed.
        t->setErrorHandler(nullptr);
        t->setWarningHandler(nullptr);
        return t;
    }();
    return library;
}

// A read position over the caller's bytes, which are neither copied nor owned. It must outlive the
// TIFF handle that points to it.
struct Source {
    const unsigned char* data;
    toff_t length;
    toff_t at;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size)
{
    Source* source = static_cast<Source*>(handle);
    if (size <= 0 || source->at >= source->length)
        return 0;
    // Cut to what is left: with length 100 and position 90, a request for 64 bytes gets 10. The
    // check above keeps the subtraction from wrapping.
    const toff_t count = std::min<toff_t>(toff_t(size), source->length - source->at);
    std::memcpy(buffer, source->data + source->at, size_t(count));
    source->at += count;
    return tmsize_t(count);
}

// The data is opened for reading only, so nothing is ever written.
tmsize_t writeProc(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    Source* source = static_cast<Source*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = source->at;
    else if (whence == SEEK_END)
        base = source->length;
    // Offsets come from the file: a position past the end only makes later reads short.
    if (offset > ~toff_t(0) - base)
        return toff_t(-1);
    source->at = base + offset;
    return source->at;
}

// Nothing to close: the bytes belong to the caller.
int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t handle)
{
    return static_cast<Source*>(handle)->length;
}

// 0 says that mapping is not available, so libtiff goes through readProc.
int mapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapProc(thandle_t, void*, toff_t)
{
}

struct TiffCloser {
    // tiffLibrary cannot be null here, since a handle exists only if the library opened, and
    // unique_ptr does not call this for a null handle.
    void operator()(TIFF* tiff) const { tiffLibrary()->close(tiff); }
};

std::unique_ptr<TIFF, TiffCloser> open(Source& source)
{
    const TiffLibrary* tiff = tiffLibrary();
    if (!tiff)
        return nullptr;
    // The name only serves libtiff's messages; the m in the mode turns memory mapping off.
    return std::unique_ptr<TIFF, TiffCloser>(tiff->clientOpen(
        "pasteboard", "rm", &source, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc));
}

} // namespace

bool TiffCodec::isTiff(const void* data, size_t length)
{
    if (length < 4)
        return false;
    const unsigned char* b = static_cast<const unsigned char*>(data);
    // II marks little-endian and MM big-endian files, so the number's two bytes swap places. 42 is
    // classic TIFF, 43 is BigTIFF.
    return (b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
        (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42) ||
        (b[0] == 'I' && b[1] == 'I' && b[2] == 43 && b[3] == 0) ||
        (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 43);
}

// Gives the size as the file states it, without applying ImageCodec's limits.
bool TiffCodec::readSize(const void* data, size_t length, uint32_t& width, uint32_t& height)
{
    width = height = 0;
    if (!isTiff(data, length))
        return false;
    Source source{static_cast<const unsigned char*>(data), toff_t(length), 0};
    // Declared after source, so the handle is closed before source goes away.
    auto tiff = open(source);
    if (!tiff)
        return false;
    // Read into locals so that width and height stay 0 if only one of the tags is found.
    uint32_t w = 0, h = 0;
    if (!tiffLibrary()->getField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w) ||
        !tiffLibrary()->getField(tiff.get(), TIFFTAG_IMAGELENGTH, &h))
        return false;
    width = w;
    height = h;
    return true;
}

bool TiffCodec::toPng(const void* data, size_t length, std::string& png)
{
    png.clear();
    if (!isTiff(data, length))
        return false;
    Source source{static_cast<const unsigned char*>(data), toff_t(length), 0};
    auto tiff = open(source);
    if (!tiff)
        return false;
    uint32_t width = 0, height = 0;
    if (!tiffLibrary()->getField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !tiffLibrary()->getField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return false;
    // Comes before the allocation, since the tags can claim any size; it caps the buffer at 2^28
    // pixels, 1 GiB.
    if (!ImageCodec::sizeAllowed(width, height))
        return false;
    std::vector<uint32_t> pixels;
    // Running out of memory becomes a plain false, like the other failures.
    try {
        pixels.resize(size_t(width) * height);
    } catch (...) {
        return false;
    }
    // The raster's words hold red in the low byte: in memory red, green,
    // blue, alpha, the codec's pixel layout.
    if (!tiffLibrary()->readRGBAImageOriented(tiff.get(), width, height, pixels.data(), ORIENTATION_TOPLEFT, 0))
        return false;
    return ImageCodec::encodePng(pixels.data(), width, height, ImageCodec::Alpha::Straight, png);
}
