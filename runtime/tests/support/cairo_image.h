#pragma once

#include "support/gl_pixel_target.h"

#include <cairo.h>

#include <cstdint>

namespace KivoTest {

// A cairo ARGB32 image surface as a PixelImage: premultiplied, bytes R G B A
// as the GL read-back gives them.
inline PixelImage cairoImage(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    PixelImage image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    const unsigned char* bytes = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(bytes + y * stride);
        for (int x = 0; x < image.width; x++) {
            const uint32_t argb = row[x];
            image.pixels[size_t(y) * size_t(image.width) + size_t(x)] =
                (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16);
        }
    }
    return image;
}

} // namespace KivoTest
