#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reading TIFF data (libtiff) from memory. The first image of the file only;
// the header's size is checked against ImageCodec's limits before any pixel
// is allocated. libtiff's own messages are silenced: failures are results.
class TiffCodec {
public:
    static bool isTiff(const void* data, size_t length);
    // The first image's size from its directory, without decoding pixels.
    static bool readSize(const void* data, size_t length, uint32_t& width, uint32_t& height);
    // The first image re-encoded as PNG (straight alpha); false when the data
    // is not a decodable TIFF, has a zero side, or is above the limits.
    static bool toPng(const void* data, size_t length, std::string& png);
};
