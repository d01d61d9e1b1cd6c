#pragma once

// The link step: segments joined, in a given order, into one module image.
// Each segment's data block is placed 8-aligned after the one before; every
// relocated word gets its target's position (data offsets), native base
// (native indices) or debug-location base (debug locations) added.

#include "compiler/link/segment.h"

#include <optional>
#include <string>
#include <vector>

namespace Helium {

struct LinkedModule {
    std::string image;
    // Where each segment's data block begins, in the order given.
    std::vector<uint64_t> positions;
    // Every segment's native instances, at their positions in the image.
    std::vector<Segment::Native> natives;
    uint32_t debugLocationCount = 0;
};

// Links the segments in their order. Refused with one log line and no
// module: two segments of one name, segments of different link digests, an
// import that no segment of the list provides or whose interface is not the
// one the importer was compiled against, and a relocated word whose value
// lies outside its target (a data offset past the target's data, a native
// or debug index past its count).
std::optional<LinkedModule> linkSegments(const std::vector<const Segment*>& segments);

} // namespace Helium
