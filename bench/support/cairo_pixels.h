#pragma once

// The pixels of a cairo image surface as the GL benchmarks read theirs
// (RGBA in memory order, premultiplied), and the mean channel difference of
// two such images, for the check that both sides drew the same picture.

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace KivoBench {

// The top-left w × h pixels of an ARGB32 surface.
inline std::vector<uint32_t> cairoPixels(cairo_surface_t* surface, int w, int h)
{
    std::vector<uint32_t> out;
    out.reserve(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0));
    const unsigned char* bytes = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = *reinterpret_cast<const uint32_t*>(bytes + y * stride + x * 4);
            out.push_back(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16) | (p & 0xFF000000u));
        }
    return out;
}

inline std::vector<uint32_t> cairoPixels(cairo_surface_t* surface)
{
    return cairoPixels(surface, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
}

// The mean absolute difference per channel, in 1/255 units.
inline double meanDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            sum += std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
    return a.empty() ? 0 : sum / (4.0 * double(a.size()));
}

} // namespace KivoBench
