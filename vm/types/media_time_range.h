#pragma once

// The value "Video.TimeRange": a stretch of media time in seconds, as a
// start and a length. A plain record copied by value.

#include "core/string/kstring.h"

#include <iosfwd>

namespace Ruda::VM {

struct MediaTimeRange {
    float start = 0;
    float length = 0;

    MediaTimeRange() = default;
    MediaTimeRange(float s, float l) : start(s), length(l) { }

    // "Video.TimeRange(start: 1.5, length: 2)".
    KString toString() const;

    // A NaN start (or length) is never equal, not even to itself.
    friend bool operator==(const MediaTimeRange& a, const MediaTimeRange& b)
    {
        return a.start == b.start && a.length == b.length;
    }
    friend bool operator!=(const MediaTimeRange& a, const MediaTimeRange& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const MediaTimeRange& range);
};
static_assert(sizeof(MediaTimeRange) == 8);

} // namespace Ruda::VM
