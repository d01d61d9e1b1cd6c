#pragma once

#include "core/geometry/inline_one_array.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"

#include <functional>
#include <iosfwd>
#include <vector>

// An area as a set of axis-aligned float rectangles kept in horizontal bands:
// top to bottom by band, left to right within a band; the rectangles of a
// band share y0 and y1, bands do not overlap, and rectangles of one band
// neither overlap nor touch. Rectangles that are not proper (NaN corners,
// inverted or without area) are ignored by construction, unite and subtract.
class KRegion {
public:
    KRegion() = default;
    explicit KRegion(const KRect& rect);

    bool isEmpty() const { return m_rects.count() == 0; }
    int32_t count() const { return m_rects.count(); }
    int32_t capacity() const { return m_rects.capacity(); }
    std::vector<KRect> rects() const;

    void unite(const KRect& rect);
    void unite(const KRegion& other);
    void subtract(const KRect& rect);

    // The smallest squared distance from p to a rectangle, where a point on
    // the right or bottom edge is 1 away; the largest finite float when empty.
    float squaredDistance(_Vector2<float> p) const;
    // Calls f with each free rectangle around p (the region is unchanged);
    // an empty f or a point outside the region makes no call.
    void forEachRectAround(_Vector2<float> p, const std::function<void(const KRect&)>& f) const;

    // Steps of the algorithms, public for the tests.
    void splitBandAt(float y);
    void reduceToColumn(_Vector2<float> p);
    bool insertAt(int32_t index, const KRect& rect);
    void eraseAt(int32_t index) { m_rects.erase(index); }

    // Whether the band structure holds.
    bool checkInvariant() const;

private:
    bool append(const KRect& rect);
    int32_t firstEndingBelow(float y) const;

    KInlineOneArray<KRect> m_rects;
};

std::ostream& operator<<(std::ostream& out, const KRegion& region);
