#pragma once

#include "core/result/kresult.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Tile images for the map engine: decoded once into premultiplied RGBA bytes
// (rows packed), and PNG encoding of such pixels.
namespace Platform {

struct MapImage {
    struct FreeDeleter {
        void operator()(uint32_t* pixels) const;
    };
    uint32_t width = 0;
    uint32_t height = 0;
    std::unique_ptr<uint32_t, FreeDeleter> pixels;

    bool isNull() const { return !pixels; }
    size_t byteCount() const { return size_t(width) * height * 4; }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(pixels.get()); }
};

// Largest side of a tile image the engine decodes; larger ones are refused
// from their header, before any pixel is allocated.
constexpr uint32_t MapImageMaxSide = 4096;

// Fails with "Unsupported image type" (Unsupported) when the bytes are no
// image the decoder reads, TooLarge beyond maxSide, Corrupt for a damaged
// file.
KResult<MapImage> decodeMapImage(const void* data, size_t length, uint32_t maxSide = MapImageMaxSide);
// A PNG file of premultiplied pixels; empty when the image is null.
std::string encodeMapImagePng(const MapImage& image);

} // namespace Platform
