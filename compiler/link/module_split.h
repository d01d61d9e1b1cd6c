#pragma once

// A written module image cut into segments: the module's own pieces (its
// header and the steps over the whole compile) and one segment per compound,
// each a list of the pieces the compound wrote in each step, with the noted
// offset words and relative words turned into relocations of the segment's
// own data. Linking the segments (module_link.h) in their order gives the
// image back.

#include "compiler/link/segment.h"
#include "vm/object/frozen_image_writer.h"

#include <optional>
#include <string_view>
#include <vector>

namespace Helium {

struct ModuleSplitInput {
    std::string_view image;
    // Where each piece begins (FrozenImageWriter::pieceMarks()); order 0 is
    // the module's own, order n the n-th compound.
    const std::vector<FrozenImageWriter::PieceMark>* marks = nullptr;
    const std::vector<uint64_t>* offsetWords = nullptr;
    const std::vector<FrozenImageWriter::RelativeWord>* relativeWords = nullptr;
    struct Compound {
        KString name;
        SegmentDigest textDigest{};
    };
    std::vector<Compound> compounds; // compound n at index n - 1
    // The steps whose pieces make a compound's interface (its meta-objects).
    std::vector<uint32_t> interfaceSteps;
    // Whether to take the interface digests (MD5 of the interface pieces):
    // without, every interface and import records a zero one, which links
    // just as well; only a kept segment has a reader for them.
    bool interfaceDigests = true;
    uint32_t linkDigest = 0;
};

// The module's segment first, then the compounds' in their order. Refused
// with one log line and nothing when the pieces are not in step order, or a
// noted word lies across two pieces, overlaps another, or names no data.
std::optional<std::vector<Segment>> splitModule(const ModuleSplitInput& input);

// The name of the module's own segment (no compound's name has a colon at
// its start).
inline constexpr const char* ModuleSegmentName = ":module";

} // namespace Helium
