// PNG decoding and encoding of KImage against libpng's simplified API
// (png_image_*) used directly, on the same images. After the run, prints for
// each case the ratio of the medians: KImage time / libpng time.

#include "core/image/kimage.h"
#include "core/string/kstring.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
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
    std::mt19937 rng(7);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t n = rng() % 16;
            const uint32_t r = (x * 255 / kWidth + n) & 0xFF, g = (y * 255 / kHeight + n) & 0xFF,
                           b = ((x + y) / 8) & 0xFF;
            const uint32_t a = format == KImage::Format_RGB32 ? 255 : 255 - ((x / 4) & 0x7F);
            p[y * kWidth + x] = r | g << 8 | b << 16 | a << 24;
        }
    return img;
}

const KImage& image(int which)
{
    static const KImage images[2] = {makeImage(KImage::Format_RGB32), makeImage(KImage::Format_ARGB32)};
    return images[which];
}

const KString& pngFile(int which)
{
    static const KString files[2] = {image(0).encode(KImage::FileFormat_PNG), image(1).encode(KImage::FileFormat_PNG)};
    return files[which];
}

const char* const kNames[2] = {"opaque 1024x768", "alpha 1024x768"};

void decodeKImage(benchmark::State& state, int which)
{
    const KString& file = pngFile(which);
    for (auto _ : state) {
        KImage img = KImage::fromBytes(file);
        benchmark::DoNotOptimize(img);
    }
}

void decodeLibpng(benchmark::State& state, int which)
{
    const KString& file = pngFile(which);
    for (auto _ : state) {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&img, file.constData(), size_t(file.length()));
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
    // The same PNG format as KImage writes: RGB for opaque images, RGBA otherwise.
    const KImage& src = image(which);
    std::vector<unsigned char> rgb;
    if (which == 0) {
        rgb.resize(size_t(kWidth) * kHeight * 3);
        const auto* s = reinterpret_cast<const unsigned char*>(src.constBits());
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
            std::memcpy(&rgb[i * 3], s + i * 4, 3);
    }
    for (auto _ : state) {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = kWidth;
        img.height = kHeight;
        img.format = which == 0 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
        png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
        std::vector<char> out(size);
        const void* pixels =
            which == 0 ? static_cast<const void*>(rgb.data()) : static_cast<const void*>(src.constBits());
        png_image_write_to_memory(&img, out.data(), &size, 0, pixels, 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}

using KivoBench::MedianReporter;

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> cases;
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
        cases.push_back("PNG decode " + n);
        cases.push_back("PNG encode " + n);
    }
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nKImage time / libpng png_image_* time (medians of %d repetitions):\n", kRepetitions);
    for (const std::string& c : cases) {
        const auto ours = reporter.medians.find(c + "/KImage");
        const auto peer = reporter.medians.find(c + "/libpng");
        if (ours == reporter.medians.end() || peer == reporter.medians.end() || peer->second <= 0)
            continue;
        std::printf("  %-28s %6.3f\n", c.c_str(), ours->second / peer->second);
    }
    benchmark::Shutdown();
    return 0;
}
