// Glyph outlines through the polygonizer and the distance-field builder. The
// first byte holds the switches (bit 0 fine scale, bits 1-2 the border, bit 3
// a path without element types, bit 4 bounds taken from the input instead of
// the points); the rest is records of nine bytes: an element kind and two
// raw floats (any bits, so non-finite and huge values come through).

#include "core/glyphs/df_distance_field.h"
#include "core/glyphs/df_polygonizer.h"
#include "core/vector_path/vector_path.h"
#include "support/fuzz_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using KivoFuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

namespace {

// The output guarantees that need no geometry: every index names a vertex
// and the list ends a contour.
void checkPolygons(const std::vector<DFFixedPoint>& vertices, const std::vector<uint32_t>& indices)
{
    for (uint32_t i : indices)
        check(i == DFContourEnd || i < vertices.size(), "every index names a vertex");
    check(indices.empty() || indices.back() == DFContourEnd, "the last contour is closed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const size_t records = std::min<size_t>((size - 1) / 9, 4096);
    std::vector<int32_t> kinds(records);
    std::vector<DFVectorPath::Point> points(records);
    for (size_t i = 0; i < records; ++i) {
        const uint8_t* r = data + 1 + 9 * i;
        kinds[i] = r[0] & 3;
        std::memcpy(&points[i].x, r + 1, 4);
        std::memcpy(&points[i].y, r + 5, 4);
    }
    DFVectorPath path;
    path.count = int32_t(records);
    path.points = records ? points.data() : nullptr;
    path.kinds = (control & 8) || !records ? nullptr : kinds.data();
    path.hints = DFVectorPath::ExternalDataHint;
    if ((control & 16) && records) {
        path.bounds = {0, 0, points[0].x, points[0].y};
    } else {
        // The finite points moved so that their box starts at the origin.
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
        bool any = false;
        for (const auto& p : points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            minX = any ? std::min(minX, p.x) : p.x;
            minY = any ? std::min(minY, p.y) : p.y;
            maxX = any ? std::max(maxX, p.x) : p.x;
            maxY = any ? std::max(maxY, p.y) : p.y;
            any = true;
        }
        for (auto& p : points) {
            p.x -= minX;
            p.y -= minY;
        }
        path.bounds = {0, 0, maxX - minX, maxY - minY};
    }

    std::vector<DFFixedPoint> vertices;
    std::vector<uint32_t> indices;
    const bool fine = control & 1;
    const double unit = fine ? 1.0 / 8 : 1.0 / 16;
    if (polygonizeOutline(path, {5, 5, unit, unit}, vertices, indices))
        checkPolygons(vertices, indices);
    else
        check(vertices.empty() && indices.empty(), "a refused outline leaves both lists empty");

    const int32_t border = (control >> 1) & 3;
    int32_t margin = 0;
    const DFFieldSize fieldSize = distanceFieldSize(path, fine, border, &margin);
    check(margin == 5, "the margin is written");
    check((fieldSize.width == 0) == (fieldSize.height == 0), "a size is both or neither");
    // Fields beyond a small area cost the fuzzer time without new paths.
    if (int64_t(fieldSize.width) * fieldSize.height > 512 * 512)
        return 0;
    const DFAlphaImage image = buildDistanceField(path, fine, border);
    if (fieldSize.width == 0) {
        check(image.isNull(), "nothing is built where the size says so");
        return 0;
    }
    if (image.isNull())
        return 0; // crossings beyond the polygonizer's budget
    check(image.width() == fieldSize.width && image.height() == fieldSize.height, "the size is the image's");
    const uint8_t* bits = image.constBits();
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            if (x < border || y < border || x >= image.width() - border || y >= image.height() - border)
                check(bits[size_t(y) * size_t(image.bytesPerLine()) + size_t(x)] == 0, "the border ring is zero");
        }
    }
    return 0;
}
