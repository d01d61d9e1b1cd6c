#pragma once

// The link step: segments joined into one module image. The pieces of all
// segments are placed step by step, compounds in order within a step (the
// given order on a tie), each at the next position with its offset's
// remainder by 8; every relocated word gets the position its target's data
// offset lands at (data offsets; a relative word the distance between two
// such positions; a function or exported place, where the place in the
// target's list lands), its target's native base (native indices) or
// debug-location base (debug locations) or where the target's stretch of
// the static object lands (static members).

#include "compiler/link/segment.h"

#include <optional>
#include <string>
#include <vector>

namespace Helium {

struct LinkedModule {
    std::string image;
    // Where each segment's first piece lies, in the order given (0 without
    // pieces).
    std::vector<uint64_t> positions;
    // Every segment's native instances, at their positions in the image.
    std::vector<Segment::Native> natives;
    uint32_t debugLocationCount = 0;
    // Where the static object's last stretch of static members ends (its
    // size as the segments' stretches give it).
    uint64_t staticEnd = Segment::StaticMembersStart;
};

// Links the segments. Refused with one log line and no
// module: two segments of one name, segments of different link digests, an
// import that no segment of the list provides or whose interface is not the
// one the importer was compiled against, and a relocated word whose value
// lies outside its target (a data offset outside the target's pieces, a
// native or debug index or a function or exported place past its count), a piece outside its data, and a
// relocated word or native outside the segment's pieces.
std::optional<LinkedModule> linkSegments(const std::vector<const Segment*>& segments);

} // namespace Helium
