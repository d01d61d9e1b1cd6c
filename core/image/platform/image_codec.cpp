/*
 * Turns PNG and JPEG bytes into 32-bit pixels and back, and reads and writes whole files. The
 * leading bytes decide the format; decode and readSize then go to decodePng or decodeJpeg, which
 * stop after the header when sizeOnly is set. Both answer with a Decoded value, which asResult
 * turns into the KResult that decode returns. libpng reports a failure by its return value, while
 * libjpeg must not return from an error and leaves through longjmp, so the JPEG functions arm a
 * JpegError first and release their memory by hand. The functions here keep no state between
 * calls.
 */
#include "core/image/platform/image_codec.h"

#include "core/fs/platform/fd_io.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace {

// Undoes premultiplication for encodePng. The division truncates, so a round trip can lose a step:
// alpha 128 with colour 64 gives 64 * 255 / 128 = 127.
inline uint32_t unpremultiplyWord(uint32_t p)
{
    const uint32_t a = p >> 24;
    if (a == 255)
        return p;
    // Without this, div would divide by zero; the colour of a fully transparent pixel is gone
    // anyway.
    if (a == 0)
        return 0;
    auto div = [a](uint32_t c) {
        const uint32_t v = c * 255 / a;
        // A colour above its alpha is not valid premultiplied data, but may come in. Colour 200
        // with alpha 128 gives 398, which would spill into the neighbouring channel if it were not
        // capped at 255.
        return v > 255 ? 255u : v;
    };
    return (a << 24) | (div((p >> 16) & 0xFF) << 16) | (div((p >> 8) & 0xFF) << 8) | div(p & 0xFF);
}

// How a decode ended. Plain values, not results: the JPEG reader leaves
// through longjmp, which must not skip destructors.
enum class Decoded {
    Ok,
    Malformed,
    Truncated,
    // The header was readable: width and height are already written when this is returned, and
    // claimedSize and the error text rely on that.
    TooLarge,
    NoMemory
};

// --- JPEG -------------------------------------------------------------------

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to this part, and the two handlers
    // cast it to the whole JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    bool truncated = false;
};

// libjpeg requires that error_exit does not return. The jump lands in the setjmp branch of
// whichever function armed this JpegError, which must still be running.
void jpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Warnings are not printed; running out of data marks the image as truncated,
// which fails the decode instead of handing out a partly grey image.
void jpegQuiet(j_common_ptr cinfo, int level)
{
    // Level -1 is a warning, 0 and above are trace messages. Other warnings are dropped, so a JPEG
    // with slightly damaged data still decodes.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegError*>(cinfo->err)->truncated = true;
}

// The length test comes first because png_sig_cmp reads all 8 signature bytes.
bool isPng(const void* data, size_t length)
{
    return length >= 8 && png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) == 0;
}

bool isJpeg(const void* data, size_t length)
{
    const auto* b = static_cast<const unsigned char*>(data);
    return length >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

// On Ok with sizeOnly false, pixels receives a block the caller must release with free. In every
// other case pixels is left alone. With sizeOnly nothing is allocated for pixels, and data missing
// after the header goes unnoticed.
Decoded decodeJpeg(const void* data, size_t length, uint32_t*& pixels, uint32_t& width, uint32_t& height, bool sizeOnly)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // jpeg_std_error fills in the whole table, so the two handlers are replaced after it, and
    // before any call that could raise an error.
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegQuiet;
    // Volatile: changed between setjmp and a possible longjmp.
    uint32_t* volatile out = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(out);
        return Decoded::Malformed;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, static_cast<const unsigned char*>(data), static_cast<unsigned long>(length));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded::Malformed;
    }
    // Written before the limit check, so that a TooLarge answer still carries the size.
    width = cinfo.image_width;
    height = cinfo.image_height;
    if (!ImageCodec::sizeAllowed(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded::TooLarge;
    }
    if (sizeOnly) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded::Ok;
    }
    // libjpeg converts YCCK to CMYK but neither of them to RGB, so these files are read as CMYK
    // and converted in the row loop. All others come out as RGBA with alpha 255.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // Has to be set before jpeg_start_decompress, which allocates the large working arrays, such
    // as the coefficients of a progressive image.
    cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_start_decompress(&cinfo);
    // The buffer and the row offsets count on exactly width * 4 bytes a row; a differing output
    // would be written past its row.
    if (cinfo.output_width != width || cinfo.output_height != height || cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded::Malformed;
    }
    // sizeAllowed caps the count at 2^28 pixels, so this asks for at most 1 GiB. The block comes
    // from calloc because ownership is handed on as a plain pointer for free.
    out = static_cast<uint32_t*>(std::calloc(size_t(width) * height, 4));
    if (!out) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded::NoMemory;
    }
    // Files with an Adobe marker store CMYK inverted, 255 meaning no ink. Others are flipped to
    // that form first, so that one formula serves both.
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        // Worked out before the read, because jpeg_read_scanlines advances output_scanline.
        unsigned char* dest = reinterpret_cast<unsigned char*>(out) + size_t(cinfo.output_scanline) * width * 4;
        JSAMPROW rows[1] = {dest};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (cmyk) {
            for (uint32_t x = 0; x < width; ++x) {
                unsigned char* p = dest + 4 * x;
                uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    y = 255 - y;
                    k = 255 - k;
                }
                // With 255 as no ink, each colour is scaled by the black channel. Plain inks 0,
                // 255, 255, 0 flip to 255, 0, 0, 255 and give pure red.
                p[0] = (unsigned char)(c * k / 255);
                p[1] = (unsigned char)(m * k / 255);
                p[2] = (unsigned char)(y * k / 255);
                p[3] = 255;
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Checked only after jpeg_finish_decompress, which reads on to the end marker and can itself
    // run out of data. A file that lacks just that marker is therefore refused as well.
    if (err.truncated) {
        std::free(out);
        return Decoded::Truncated;
    }
    pixels = out;
    return Decoded::Ok;
}

// --- PNG --------------------------------------------------------------------

// libpng's own text for a failure goes to message.
Decoded decodePng(const void* data, size_t length, uint32_t*& pixels, uint32_t& width, uint32_t& height, bool& hasAlpha,
    bool sizeOnly, std::string* message = nullptr)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // The message is an array inside the struct, so it can still be copied after png_image_free.
    auto failed = [&](Decoded why) {
        if (message)
            *message = image.message;
        return why;
    };
    if (!png_image_begin_read_from_memory(&image, data, length))
        return failed(Decoded::Malformed);
    width = image.width;
    height = image.height;
    if (!ImageCodec::sizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return Decoded::TooLarge;
    }
    // Must be read before format is overwritten below, since that field first describes the file
    // and then the wanted output. Transparency given by a palette or colour key counts as alpha
    // too.
    hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if (sizeOnly) {
        png_image_free(&image);
        return Decoded::Ok;
    }
    image.format = PNG_FORMAT_RGBA;
    auto* out = static_cast<uint32_t*>(std::calloc(size_t(width) * height, 4));
    if (!out) {
        png_image_free(&image);
        return Decoded::NoMemory;
    }
    // The stride is counted in components, here one byte each; positive means the top row comes
    // first. At the widest it is 32768 * 4 = 131072.
    if (!png_image_finish_read(&image, nullptr, out, png_int_32(width * 4), nullptr)) {
        png_image_free(&image);
        std::free(out);
        return failed(Decoded::Malformed);
    }
    if (hasAlpha) {
        const size_t n = size_t(width) * height;
        for (size_t i = 0; i < n; ++i)
            out[i] = ImageCodec::premultiply(out[i]);
    }
    pixels = out;
    return Decoded::Ok;
}

// Maps each ending to an error code and text. The size is used only for TooLarge and the detail
// only for Malformed, so the JPEG path can pass an empty one.
KResult<void> asResult(Decoded how, const char* format, uint32_t width, uint32_t height, const std::string& detail)
{
    switch (how) {
    case Decoded::Ok:
        return {};
    case Decoded::TooLarge:
        return KError(KErrorCode::TooLarge,
            KString(format) + KString(": image too large (") + KString::number(width) + KString("x") +
                KString::number(height) + KString(")"));
    case Decoded::NoMemory:
        return KError(KErrorCode::OutOfMemory, KString(format) + KString(": out of memory"));
    case Decoded::Truncated:
        return KError(KErrorCode::Corrupt, KString(format) + KString(": the data ends early"));
    case Decoded::Malformed:
        break;
    }
    KString message = KString(format) + KString(": malformed data");
    if (!detail.empty())
        message += KString(" (") + KString(detail.c_str()) + KString(")");
    return KError(KErrorCode::Corrupt, message);
}

} // namespace

// The null check guards both tests, which look at the length but not at the pointer.
ImageCodec::Kind ImageCodec::sniff(const void* data, size_t length)
{
    if (!data)
        return Kind::Unknown;
    if (isPng(data, length))
        return Kind::Png;
    if (isJpeg(data, length))
        return Kind::Jpeg;
    return Kind::Unknown;
}

// False for an image beyond the limits too, though width and height then hold its size. For an
// unknown format they are not touched.
bool ImageCodec::readSize(const void* data, size_t length, uint32_t& width, uint32_t& height)
{
    uint32_t* none = nullptr;
    bool alpha = false;
    switch (sniff(data, length)) {
    case Kind::Png:
        return decodePng(data, length, none, width, height, alpha, true) == Decoded::Ok;
    case Kind::Jpeg:
        return decodeJpeg(data, length, none, width, height, true) == Decoded::Ok;
    case Kind::Unknown:
        break;
    }
    return false;
}

bool ImageCodec::claimedSize(const void* data, size_t length, uint32_t& width, uint32_t& height)
{
    width = 0;
    height = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    switch (sniff(data, length)) {
    case Kind::Png: {
        // The IHDR chunk comes first, at a fixed place: {length 13, "IHDR",
        // width, height} after the signature.
        if (length < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
            return false;
        // PNG numbers are big-endian: the bytes 0, 0, 4, 0 read as 1024.
        auto be32 = [&](size_t at) {
            return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                uint32_t(bytes[at + 3]);
        };
        width = be32(16);
        height = be32(20);
        break;
    }
    case Kind::Jpeg: {
        // libjpeg's own header read: it skips what its decoder skips.
        uint32_t* none = nullptr;
        const Decoded how = decodeJpeg(data, length, none, width, height, true);
        // TooLarge passes here, unlike in readSize, because the claimed size is what the caller
        // asked for.
        if (how != Decoded::Ok && how != Decoded::TooLarge)
            return false;
        break;
    }
    case Kind::Unknown:
        return false;
    }
    return width > 0 && height > 0;
}

KResult<void> ImageCodec::decode(
    const void* data, size_t length, uint32_t*& pixels, uint32_t& width, uint32_t& height, bool& hasAlpha)
{
    // Cleared first so that every failure leaves pixels null. hasAlpha is not reset: it keeps the
    // caller's value when the format is unknown or the PNG header is refused.
    pixels = nullptr;
    width = 0;
    height = 0;
    std::string detail;
    switch (sniff(data, length)) {
    case Kind::Png: {
        const Decoded how = decodePng(data, length, pixels, width, height, hasAlpha, false, &detail);
        return asResult(how, "PNG", width, height, detail);
    }
    case Kind::Jpeg: {
        hasAlpha = false;
        const Decoded how = decodeJpeg(data, length, pixels, width, height, false);
        return asResult(how, "JPEG", width, height, detail);
    }
    case Kind::Unknown:
        break;
    }
    return KError(KErrorCode::Unsupported, KString("image data is neither PNG nor JPEG"));
}

bool ImageCodec::encodePng(const uint32_t* pixels, uint32_t width, uint32_t height, Alpha alpha, std::string& out)
{
    out.clear();
    if (!pixels || !sizeAllowed(width, height))
        return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    const void* source = pixels;
    size_t stride = size_t(width) * 4;
    // Holds the rewritten pixels when a conversion is needed. source points into it, so it has to
    // live until the write is done; straight pixels are passed on without a copy.
    std::string converted;
    const size_t n = size_t(width) * height;
    if (alpha == Alpha::None) {
        image.format = PNG_FORMAT_RGB;
        converted.resize(n * 3);
        auto* d = reinterpret_cast<unsigned char*>(converted.data());
        const auto* s = reinterpret_cast<const unsigned char*>(pixels);
        for (size_t i = 0; i < n; ++i) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d += 3;
            s += 4;
        }
        source = converted.data();
        stride = size_t(width) * 3;
    } else {
        image.format = PNG_FORMAT_RGBA;
        // PNG stores straight alpha, so premultiplied colours are divided back first.
        if (alpha == Alpha::Premultiplied) {
            converted.resize(n * 4);
            auto* d = reinterpret_cast<uint32_t*>(converted.data());
            for (size_t i = 0; i < n; ++i)
                d[i] = unpremultiplyWord(pixels[i]);
            source = converted.data();
        }
    }
    // An upper bound for the compressed size, worked out from width, height and format, which must
    // be set by now. The write puts the real size into the same variable, and the second resize
    // cuts the string to it.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, source, png_int_32(stride), nullptr)) {
        png_image_free(&image);
        out.clear();
        return false;
    }
    out.resize(size);
    return true;
}

// The alpha kind is ignored: JPEG has no alpha and RGBX skips the fourth byte. Premultiplied
// pixels thus come out as if drawn over black.
bool ImageCodec::encodeJpeg(
    const uint32_t* pixels, uint32_t width, uint32_t height, Alpha, std::string& out, int quality)
{
    out.clear();
    if (!pixels || !sizeAllowed(width, height))
        return false;
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegQuiet;
    // Written by the library through its address, so it is current after a jump.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(mem);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;
    // Picks its defaults from in_color_space, so that must be set before, and the quality after,
    // or it would be overwritten.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {
            const_cast<JSAMPLE*>(reinterpret_cast<const JSAMPLE*>(pixels + size_t(cinfo.next_scanline) * width))};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // mem and size are final only after jpeg_finish_compress. The library allocated the block with
    // malloc, but releasing it is left to this function.
    out.assign(reinterpret_cast<const char*>(mem), size);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return true;
}

bool ImageCodec::writeFileAtomically(const char* path, const void* data, size_t length)
{
    if (!path || !*path)
        return false;
    // In the target's own folder, because rename cannot cross file systems.
    std::string temp = std::string(path) + ".tmp-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file with mode 0600; fchmod opens it for reading by others.
    bool ok = fchmod(fd, 0644) == 0 && Platform::writeAll(fd, data, length);
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed step; its own error also counts as a
    // failure.
    ok = (::close(fd) == 0) && ok;
    // Renamed only once the data is flushed. On any failure the target keeps its old content and
    // the temporary file is removed.
    ok = ok && ::rename(temp.c_str(), path) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

KResult<std::string> ImageCodec::readFile(const char* path)
{
    if (!path || !*path)
        return KError(KErrorCode::InvalidArgument, KString("image file: no path"));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return KError::fromErrno(errno, "image file: cannot open: ");
    struct stat st;
    // Refuses folders, pipes and devices, whose reads could fail or never end.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return KError(KErrorCode::Unsupported, KString("image file: not a regular file"));
    }
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = Platform::readSome(fd, buf, sizeof buf);
        if (n < 0) {
            // Saved because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return KError::fromErrno(error, "image file: read failed: ");
        }
        if (n == 0)
            break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}
