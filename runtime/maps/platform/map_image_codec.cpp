/*
 * Converts between image files and the map's pixel buffers. Decoding checks the type, then the
 * size in the header, then reads the pixels, so an oversized image is refused before the decoder
 * runs.
 */
#include "runtime/maps/platform/map_image_codec.h"

#include "core/image/platform/image_codec.h"

#include <cstdlib>

namespace Platform {

// The buffer is released with free, so pixels stored in a MapImage must come from malloc, not new.
void MapImage::FreeDeleter::operator()(uint32_t* pixels) const
{
    std::free(pixels);
}

KResult<MapImage> decodeMapImage(const void* data, size_t length, uint32_t maxSide)
{
    if (!data || length == 0 || ImageCodec::sniff(data, length) == ImageCodec::Kind::Unknown)
        return KError(KErrorCode::Unsupported, "Unsupported image type");
    uint32_t width = 0;
    uint32_t height = 0;
    if (!ImageCodec::claimedSize(data, length, width, height))
        return KError(KErrorCode::Corrupt, "Unreadable image header");
    // Each side is tested by itself: with the default limit 4096 x 4096 passes and 4097 x 1 is
    // refused.
    if (width > maxSide || height > maxSide)
        return KError(KErrorCode::TooLarge,
            "Image of " + KString::number(int64_t(width)) + " x " + KString::number(int64_t(height)) +
                " pixels is larger than the map takes");
    uint32_t* pixels = nullptr;
    bool hasAlpha = false;
    // The decoder writes premultiplied pixels (an opaque image's fourth byte
    // 255), so the pixels are taken as they are: one copy, from the file.
    KResult<void> decoded = ImageCodec::decode(data, length, pixels, width, height, hasAlpha);
    if (!decoded.ok())
        return decoded.error();
    MapImage image;
    image.width = width;
    image.height = height;
    // From here the image owns the decoder's buffer and frees it.
    image.pixels.reset(pixels);
    return image;
}

// A failed encoding also gives an empty string, dropping whatever was written to out.
std::string encodeMapImagePng(const MapImage& image)
{
    std::string out;
    if (image.isNull() ||
        !ImageCodec::encodePng(image.pixels.get(), image.width, image.height, ImageCodec::Alpha::Premultiplied, out))
        return {};
    return out;
}

} // namespace Platform
