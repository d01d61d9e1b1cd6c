// PNG and JPEG decoding through KImage (header sizes, full decodes, decodes
// brought to a size), and icon and cursor files written from what decodes.
// The first byte holds the switches; the rest is the file.

#include "core/image/kimage.h"
#include "support/fuzz_support.h"

#include <vector>

using KivoFuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const uint8_t* file = data + 1;
    const size_t length = size - 1;

    const KSizei header = KImage::imageSize(file, length);
    // A decode brought to a small size picked by the control byte.
    const int width = (control & 2) ? 1 + ((control >> 2) & 7) * 5 : 0;
    const int height = (control & 2) ? 1 + ((control >> 5) & 7) * 3 : 0;
    KResult<KImage> decoded = KImage::tryFromData(file, length, width, height, control & 1);
    if (!decoded.ok())
        return 0;
    const KImage& image = decoded.value();
    check(!image.isNull(), "a decoded image is not null");
    if (width == 0)
        check(header.width == image.width() && header.height == image.height(), "header size matches the decode");
    else
        check(image.width() == width && image.height() == height, "the decode has the size asked for");

    // Icons and cursors: the image as it is (left out above 256 pixels) and a
    // small copy, each stored as PNG.
    std::vector<KImage> images{image, image.scaled(16, 16)};
    const KString ico = KImage::saveToIco(images);
    check(ico.length() >= 6, "an icon file has its header");
    const KString cur = KImage::saveToCur(images, {{image.width() / 2, image.height() / 2}, {-1, 100000}});
    check(cur.length() >= 6, "a cursor file has its header");

    // The PNG form decodes to the same size.
    if (image.width() <= 512 && image.height() <= 512) {
        const KString png = image.encode(KImage::FileFormat_PNG);
        const KImage back = KImage::fromBytes(png);
        check(back.width() == image.width() && back.height() == image.height(), "PNG round trip keeps the size");
    }
    return 0;
}
