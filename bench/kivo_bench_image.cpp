// PNG decoding and encoding of KImage against libpng's simplified API
// (png_image_*) used directly, on the same images. After the run, prints for
// each case the ratio of the medians: KImage time / libpng time. Encoding
// also runs the deflate step alone on the filtered rows KImage writes, once
// with zlib's default level and once with libdeflate, so that the share of
// zlib's default level in the encoder's time shows. Before timing, both
// decoders must give the same pixels, and each side's file must decode to
// the source pixels; a mismatch ends the run with a message.

#include "core/image/kimage.h"
#include "core/image/platform/image_codec.h"
#include "core/string/kstring.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRepetitions = 7;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// A photo-like image: smooth gradients with some noise.
KImage makeImage(KImage::Format format)
{
    KImage img(kWidth, kHeight, format);
    uint32_t* p = img.bits();
    // The fixed seed gives the same noise in each run, so results can be compared between runs.
    std::mt19937 rng(7);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t n = rng() % 16;
            // Red and green share one noise value, and blue has none. Near the right edge red can
            // pass 255 and wrap: at x = 1023 the gradient gives 254, and with n = 15 the sum 269
            // becomes 13.
            const uint32_t r = (x * 255 / kWidth + n) & 0xFF, g = (y * 255 / kHeight + n) & 0xFF,
                           b = ((x + y) / 8) & 0xFF;
            // Alpha falls from 255 to 128 over the first 512 columns and again over the next 512,
            // so no pixel is more than half transparent. The opaque format needs 255 throughout.
            const uint32_t a = format == KImage::Format_RGB32 ? 255 : 255 - ((x / 4) & 0x7F);
            // Red sits in the lowest byte, which on a little-endian machine puts the bytes in
            // memory in the order R, G, B, A that PNG_FORMAT_RGBA describes.
            p[y * kWidth + x] = r | g << 8 | b << 16 | a << 24;
        }
    return img;
}

const KImage& image(int which)
{
    // Index 0 is the opaque image and 1 the one with alpha, and the same numbering runs through
    // the whole benchmark. Both are made on the first call.
    static const KImage images[2] = {makeImage(KImage::Format_RGB32), makeImage(KImage::Format_ARGB32)};
    return images[which];
}

const KString& pngFile(int which)
{
    // Both decoders read these files, which KImage wrote. checkResults asks for them first, so the
    // encoding here does not fall into a timed loop.
    static const KString files[2] = {image(0).encode(KImage::FileFormat_PNG), image(1).encode(KImage::FileFormat_PNG)};
    return files[which];
}

const char* const kNames[2] = {"opaque 1024x768", "alpha 1024x768"};

void decodeKImage(benchmark::State& state, int which)
{
    const KString& file = pngFile(which);
    for (auto _ : state) {
        // For the image with alpha this time includes premultiplying the pixels, which the libpng
        // side does not do.
        KImage img = KImage::fromBytes(file);
        benchmark::DoNotOptimize(img);
    }
}

void decodeLibpng(benchmark::State& state, int which)
{
    const KString& file = pngFile(which);
    for (auto _ : state) {
        png_image img;
        // The simplified API expects a zeroed structure with its version set before the first
        // call.
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&img, file.constData(), size_t(file.length()));
        // Set after the begin call, which fills in the file's own format. Asking for RGBA here
        // makes libpng expand opaque files to four bytes per pixel as well.
        img.format = PNG_FORMAT_RGBA;
        std::vector<uint32_t> pixels(size_t(img.width) * img.height);
        png_image_finish_read(&img, nullptr, pixels.data(), png_int_32(img.width * 4), nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void encodeKImage(benchmark::State& state, int which)
{
    const KImage& img = image(which);
    for (auto _ : state) {
        KString png = img.encode(KImage::FileFormat_PNG);
        benchmark::DoNotOptimize(png);
    }
}

void encodeLibpng(benchmark::State& state, int which)
{
    // The same PNG format as KImage writes: RGB for opaque images, RGBA
    // otherwise. The opaque pixels are packed to RGB inside the timed loop,
    // as KImage packs its own rows inside its encoder.
    const KImage& src = image(which);
    // Lives outside the loop, so the memory is allocated in the first iteration and reused later.
    // The packing itself is repeated each time.
    std::vector<unsigned char> rgb;
    for (auto _ : state) {
        if (which == 0) {
            rgb.resize(size_t(kWidth) * kHeight * 3);
            const auto* s = reinterpret_cast<const unsigned char*>(src.constBits());
            // Copies the first three bytes of each four-byte pixel and leaves out alpha: pixel 2
            // goes from byte 8 of the source to byte 6 of the result.
            for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
                std::memcpy(&rgb[i * 3], s + i * 4, 3);
        }
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = kWidth;
        img.height = kHeight;
        img.format = which == 0 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
        // An upper bound for the file's size. The write call replaces it with the real size, so it
        // is computed again in each iteration.
        png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
        std::vector<char> out(size);
        const void* pixels =
            which == 0 ? static_cast<const void*>(rgb.data()) : static_cast<const void*>(src.constBits());
        png_image_write_to_memory(&img, out.data(), &size, 0, pixels, 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}

// The filtered rows of a PNG file: its IDAT data inflated.
std::vector<unsigned char> filteredRows(const KString& file, int which)
{
    const auto* p = reinterpret_cast<const unsigned char*>(file.constData());
    const size_t n = size_t(file.length());
    std::vector<unsigned char> idat;
    // Skips the 8-byte signature and then goes from chunk to chunk. A chunk has 4 bytes of length,
    // 4 of type, its data and a 4-byte checksum, hence the step of 12 + length. The data may be
    // split over several IDAT chunks, which together form one zlib stream and are joined before
    // inflating.
    for (size_t at = 8; at + 12 <= n;) {
        // The length is stored with its high byte first: the bytes 0, 0, 1, 44 give 300, and the
        // next chunk starts 312 bytes further on.
        const size_t length = size_t(p[at]) << 24 | size_t(p[at + 1]) << 16 | size_t(p[at + 2]) << 8 | p[at + 3];
        if (std::memcmp(p + at + 4, "IDAT", 4) == 0)
            idat.insert(idat.end(), p + at + 8, p + at + 8 + length);
        at += 12 + length;
    }
    // Each row has one filter byte in front of its pixels. That makes 768 * 3073 = 2,360,064 bytes
    // for the opaque image and 768 * 4097 = 3,146,496 for the other.
    uLongf size = uLongf(kHeight) * (1 + kWidth * (which == 0 ? 3 : 4));
    std::vector<unsigned char> rows(size);
    // uncompress puts the real size into size, so data that inflates to fewer bytes than expected
    // is caught as well.
    if (uncompress(rows.data(), &size, idat.data(), uLong(idat.size())) != Z_OK || size != rows.size()) {
        std::fprintf(stderr, "kivo_bench_image: the IDAT data of KImage's file does not inflate\n");
        std::exit(1);
    }
    return rows;
}

const std::vector<unsigned char>& rows(int which)
{
    // Made on the first call, which checkResults makes, so the inflating is done before the
    // deflate loops are timed.
    static const std::vector<unsigned char> sets[2] = {filteredRows(pngFile(0), 0), filteredRows(pngFile(1), 1)};
    return sets[which];
}

void deflateZlib(benchmark::State& state, int which)
{
    const std::vector<unsigned char>& in = rows(which);
    std::vector<unsigned char> out(compressBound(uLong(in.size())));
    for (auto _ : state) {
        // compress2 reads the buffer's capacity from size and overwrites it with the compressed
        // length. Without the reset, the next iteration would claim a smaller buffer.
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, in.data(), uLong(in.size()), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(size);
    }
}

void deflateLibdeflate(benchmark::State& state, int which)
{
    const std::vector<unsigned char>& in = rows(which);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    // Sized for the worst case, so the compression cannot fail for lack of room. The compressor
    // and the buffer are made once, outside the timed loop.
    std::vector<unsigned char> out(libdeflate_zlib_compress_bound(compressor, in.size()));
    for (auto _ : state) {
        size_t size = libdeflate_zlib_compress(compressor, in.data(), in.size(), out.data(), out.size());
        benchmark::DoNotOptimize(size);
    }
    libdeflate_free_compressor(compressor);
}

// Pixels of a PNG file through libpng, as RGBA bytes.
std::vector<uint32_t> libpngPixels(const void* file, size_t size)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&img, file, size);
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint32_t> pixels(size_t(img.width) * img.height);
    png_image_finish_read(&img, nullptr, pixels.data(), png_int_32(img.width * 4), nullptr);
    return pixels;
}

std::vector<uint32_t> kimagePixels(const KImage& img)
{
    std::vector<uint32_t> pixels;
    // An image of the wrong size gives an empty vector, which then compares as different. This
    // also keeps the copy below from reading past a smaller image.
    if (img.width() != kWidth || img.height() != kHeight)
        return pixels;
    const uint32_t* p = img.constBits();
    pixels.assign(p, p + size_t(kWidth) * kHeight);
    return pixels;
}

// KImage decodes images with alpha to premultiplied pixels.
std::vector<uint32_t> premultiplied(std::vector<uint32_t> pixels, int which)
{
    // Opaque pixels have alpha 255 and are left as they are; only the image with alpha is
    // converted.
    if (which == 1)
        for (uint32_t& p : pixels)
            p = ImageCodec::premultiply(p);
    return pixels;
}

void check(bool same, const char* what, int which)
{
    if (same)
        return;
    KivoBench::mismatch("kivo_bench_image", std::string(what) + " differ for the " + kNames[which] + " image");
}

void checkResults()
{
    for (int which = 0; which < 2; ++which) {
        const KString& file = pngFile(which);
        const std::vector<uint32_t> source = kimagePixels(image(which));
        const std::vector<uint32_t> ours = kimagePixels(KImage::fromBytes(file));
        const std::vector<uint32_t> theirs = libpngPixels(file.constData(), size_t(file.length()));
        // Three comparisons cover both directions: the two decoders on the same file, then
        // KImage's file read by libpng against the source, then libpng's file read by KImage.
        // Where KImage decodes, the expected pixels are premultiplied first.
        check(ours == premultiplied(theirs, which), "decoded pixels", which);
        check(theirs == source, "KImage's encoded pixels", which);
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = kWidth;
        img.height = kHeight;
        // Written as RGBA for both images. The opaque one carries alpha 255, so its pixels still
        // compare equal.
        img.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
        std::vector<char> out(size);
        png_image_write_to_memory(&img, out.data(), &size, 0, source.data(), 0, nullptr);
        const KImage back = KImage::fromBytes(KString(out.data(), int(size)));
        check(kimagePixels(back) == premultiplied(source, which), "libpng's encoded pixels", which);
        (void)rows(which);
    }
}

using KivoBench::MedianReporter;

} // namespace

int main(int argc, char** argv)
{
    checkResults();
    std::vector<std::string> cases;
    // The part of the name after the slash tells the two sides apart, and the summary below finds
    // the medians by these exact names, so both places must change together.
    auto reg = [](const std::string& name, void (*fn)(benchmark::State&, int), int which) {
        benchmark::RegisterBenchmark(name.c_str(), [fn, which](benchmark::State& s) { fn(s, which); })
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    };
    for (int which = 0; which < 2; ++which) {
        const std::string n = kNames[which];
        reg("PNG decode " + n + "/KImage", decodeKImage, which);
        reg("PNG decode " + n + "/libpng", decodeLibpng, which);
        reg("PNG encode " + n + "/KImage", encodeKImage, which);
        reg("PNG encode " + n + "/libpng", encodeLibpng, which);
        reg("deflate rows " + n + "/zlib", deflateZlib, which);
        reg("deflate rows " + n + "/libdeflate", deflateLibdeflate, which);
        cases.push_back("PNG decode " + n);
        cases.push_back("PNG encode " + n);
    }
    KivoBench::initializeInterleaved(argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nKImage time / libpng png_image_* time (medians of %d repetitions):\n", kRepetitions);
    for (const std::string& c : cases) {
        const auto ours = reporter.medians.find(c + "/KImage");
        const auto peer = reporter.medians.find(c + "/libpng");
        // A case left out by a command-line filter has no median and is skipped, as is a divisor
        // that is not positive.
        if (ours == reporter.medians.end() || peer == reporter.medians.end() || peer->second <= 0)
            continue;
        std::printf("  %-28s %6.3f\n", c.c_str(), ours->second / peer->second);
        KivoBench::reportRatio("kivo_bench_image", c, "libpng", ours->second / peer->second);
    }
    std::printf("Deflate of KImage's filtered rows alone (medians, ms), zlib default level against libdeflate 6:\n");
    for (const char* n : kNames) {
        const std::string c = std::string("deflate rows ") + n;
        const auto zlib = reporter.medians.find(c + "/zlib");
        const auto fast = reporter.medians.find(c + "/libdeflate");
        // Sets the whole of KImage's encoder beside libdeflate working on the same filtered rows.
        // A ratio of 1.5 would mean that encoding takes half as long again as that deflate step
        // alone.
        const auto encode = reporter.medians.find(std::string("PNG encode ") + n + "/KImage");
        if (zlib == reporter.medians.end() || fast == reporter.medians.end() || encode == reporter.medians.end() ||
            fast->second <= 0)
            continue;
        std::printf("  %-20s zlib %7.2f, libdeflate %7.2f, zlib / libdeflate %6.3f, KImage encode / libdeflate %6.3f\n",
            n, zlib->second, fast->second, zlib->second / fast->second, encode->second / fast->second);
        KivoBench::reportRatio(
            "kivo_bench_image", std::string("PNG encode ") + n, "libdeflate_rows_alone", encode->second / fast->second);
    }
    benchmark::Shutdown();
    return 0;
}
