#pragma once

// With KIVO_BENCH_DUMP=<dir> set, a benchmark's pictures (premultiplied
// pixels) go to that folder as PNGs, to look at where its sides differ.

#include "core/image/platform/image_codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace KivoBench {

inline void dumpPng(const std::string& fileName, const std::vector<uint32_t>& image, uint32_t width, uint32_t height)
{
    const char* dir = std::getenv("KIVO_BENCH_DUMP");
    if (!dir)
        return;
    std::string png;
    ImageCodec::encodePng(image.data(), width, height, ImageCodec::Alpha::Premultiplied, png);
    if (FILE* file = std::fopen((std::string(dir) + "/" + fileName).c_str(), "wb")) {
        std::fwrite(png.data(), 1, png.size(), file);
        std::fclose(file);
    }
}

} // namespace KivoBench
