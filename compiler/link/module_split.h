#pragma once

// A written module image cut into segments: the module's own pieces (its
// header and the steps over the whole compile) and one segment per compound,
// each a list of the pieces the compound wrote in each step, with the noted
// offset words and relative words turned into relocations of the segment's
// own data. A word naming another compound's function start or exported
// place names it by its place in that segment's list, so it holds the same
// value however that compound's code moves. Linking the segments (module_link.h) in their order gives the
// image back.

#include "compiler/link/segment.h"
#include "vm/object/context_record.h"
#include "vm/object/frozen_image_writer.h"

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Helium {

struct ModuleSplitInput {
    std::string_view image;
    // Where each piece begins (FrozenImageWriter::pieceMarks()); order 0 is
    // the module's own, order n the n-th compound.
    const std::vector<FrozenImageWriter::PieceMark>* marks = nullptr;
    const std::vector<uint64_t>* offsetWords = nullptr;
    // The functions the writer listed (FrozenImageWriter::functions()) and
    // their declared types, whose parameter lists the split moves into the
    // segments: given, the function tables at the image's end are checked to
    // be where the link writes them and to list as many functions, but their
    // entries are not read back.
    const std::vector<uint64_t>* functions = nullptr;
    std::vector<FrozenImageWriter::FunctionDeclaration>* functionDeclarations = nullptr;
    const std::vector<FrozenImageWriter::RelativeWord>* relativeWords = nullptr;
    // Positions of the 64-bit words holding a static member's place in the
    // static object: each becomes a Static relocation of the compound whose
    // stretch holds the place.
    const std::vector<uint64_t>* staticWords = nullptr;
    // The module's static part as the last step wrote it: the bindings of
    // the static initialisers, the static object's image and its member
    // list, from start to end, right before the function tables (or at the
    // image's end), and the header's record naming it. Given, it is the
    // link's to write: the module's segment ends where it begins, and each
    // initialiser (absolute place, dispatcher, the position of its code)
    // goes to the compound whose stretch holds the place, which must hold
    // the code too; they come in compound order.
    struct StaticPart {
        uint64_t start = 0;
        uint64_t end = 0;
        struct Initialiser {
            uint64_t place = 0;
            uint32_t dispatcher = 0;
            uint64_t function = 0;
        };
        std::vector<Initialiser> initialisers;
    };
    const StaticPart* staticPart = nullptr;
    // The words holding unit ids and component ids (numberWords()); with
    // them the unit of compound n must have id n and a component id must be
    // the place of its file among the compounds' files (the first
    // compound's file 1), as the link numbers them.
    const std::vector<uint64_t>* numberWords = nullptr;
    bool unitsInCompileOrder = true;
    // The words holding debug location indices (locationWords()), the runs
    // of the compile's locationCount debug locations by the order of the
    // piece that added them (locationRuns()) and how many locations were
    // written where no word notes them (unrelocatedLocations()). Each
    // compound's locations must be one run, the runs in compound order after
    // the module's, and a word must name a location of its own segment's
    // run: a segment stores the index counted from its run's start, which
    // the link adds back (its debugBase). Unrelocated locations refuse a
    // split whose segments are kept (interfaceDigests or namesPlaces).
    const std::vector<uint64_t>* locationWords = nullptr;
    const std::vector<std::pair<uint32_t, uint32_t>>* locationRuns = nullptr;
    // The state words of property cells holding a location
    // (cellLocationWords(): position, the index meant): each names the run
    // of the compound that added it, which need not be its own segment's
    // (an importer's copy of an instance image), and becomes a CellLocation
    // relocation of that compound.
    const std::vector<std::pair<uint64_t, uint32_t>>* cellLocationWords = nullptr;
    uint32_t locationCount = 0;
    size_t unrelocatedLocations = 0;
    struct Compound {
        KString name;
        KString file; // the path of its source file
        SegmentDigest textDigest{};
        // The module data the compound's instance image names (the image an
        // importer that instantiates it copies; instanceNamedData) and its
        // module record names (moduleRecordNamedData): those of its own
        // data are its segment's exported places.
        std::vector<uint64_t> named;
        // With the interface digests: that image, raw, with its noted
        // module words (position << 1, the low bit for 32-bit ones), its
        // type slots (offset, registry index) and its member records. Its
        // bytes (those words as places, type slots as indexes) are part of
        // the interface. The image, its words and its records are views of
        // the image writer's (2,000 files: 2.6 MB of copies at the split's
        // peak), which must outlive the split or instanceDigested.
        std::string_view instance;
        std::span<const uint64_t> instanceWords;
        std::vector<std::pair<uint32_t, uint32_t>> instanceTypes;
        std::span<const ContextMemberRecord> instanceRecords;
        // Its cells' locations (ContextImageWriter::cellLocations()): counted
        // in the interface by their compound and their place in its run,
        // not by the index the cell holds.
        std::vector<std::pair<uint64_t, uint32_t>> instanceCells;
        // The bytes its static members take in the static object: the
        // compounds' stretches follow each other in their order from
        // Segment::StaticMembersStart.
        uint32_t staticSize = 0;
    };
    std::vector<Compound> compounds; // compound n at index n - 1
    // The steps whose pieces make a compound's interface (its meta-objects).
    std::vector<uint32_t> interfaceSteps;
    // Whether to take the interface digests (a hash of the interface pieces):
    // without, every interface and import records a zero one, which links
    // just as well; only a kept segment has a reader for them.
    bool interfaceDigests = true;
    // Whether a word naming another compound's function start or exported
    // place names it by place (Function, Export, Export32): what makes an
    // importer's segment independent of the compound's code, worth it only
    // for kept segments; without, such words stay data offsets, and the
    // link gives the same bytes.
    bool namesPlaces = true;
    uint32_t linkDigest = 0;
    // Set by a caller that holds the image alone and reads it no more once it
    // is split (the command line's compile): the copy into the segments gives
    // the image's whole pages back to the system as it passes them, so that
    // the image and the segments' copy of it are never both resident. Those
    // pages then read as zeros: a split refused after the copy began leaves
    // no written module to fall back on.
    bool givesImageBack = false;
    // Told, on whichever of the split's threads digested it, that compound
    // n's instance image (compounds[n].instance) is read no more, so that a
    // caller dropping the images after the split may drop each one as soon
    // as it is digested (2,000 files: the main file's image, 6 MB, went at
    // the split's end, its resident peak). Called at most once a compound;
    // must be safe to call for different compounds at once.
    std::function<void(size_t)> instanceDigested;
};

// The module offsets (tag bits cleared) that an instance image names: its
// noted words' values, its construction records' code and its anchor
// records, in no order.
std::vector<uint64_t> instanceNamedData(
    std::string_view image, const std::vector<uint64_t>& words, const std::vector<ContextMemberRecord>& records);

// The module offsets (tag bits cleared) that a unit's module record at
// position names (CompiledContextRecord: its unit image, member list and
// source text), in no order; none when the record is not in the image.
std::vector<uint64_t> moduleRecordNamedData(std::string_view image, uint64_t position);

// The module's segment first, then the compounds' in their order. Refused
// with one log line and nothing when the pieces are not in step order, or a
// noted word lies across two pieces, overlaps another, or names no data (a
// static word: no compound's stretch; a location word: no location of its
// segment's run), or when the debug locations are not one run a compound.
// imageGivenBack, if given, tells whether givesImageBack gave any of the
// image's pages back (refused or not).
std::optional<std::vector<Segment>> splitModule(const ModuleSplitInput& input, bool* imageGivenBack = nullptr);

// The same segments, their data left in the image: image holds input.image's
// bytes, writable, and the split rewrites each relocated word where it lies to
// what the segment's data would hold there, copying nothing; every
// segment's data stays empty, and data gets where each one's pieces lie
// (what encodeSegment and linkSegmentsInPlace read). The image then holds no
// written module: imageChanged, if given, tells whether any byte of it was
// rewritten (refused or not; a refusal before that leaves it whole).
// givesImageBack is not read.
std::optional<std::vector<Segment>> splitModuleInPlace(
    const ModuleSplitInput& input, char* image, std::vector<SegmentDataInPlace>& data, bool* imageChanged = nullptr);

// The name of the module's own segment (no compound's name has a colon at
// its start).
inline constexpr const char* ModuleSegmentName = ":module";

} // namespace Helium
