#pragma once

// A compound's compiled data as a relocatable segment: its bytes (the
// pieces each step of the compile wrote for it, in one data block), the words of that block that name data of this or another
// segment, the native instances it holds, and what it was compiled from
// (the parsed unit's text digest and the interface digests of the compounds
// it imports). The link step (module_link.h) joins segments into one module
// image.

#include "compiler/cache/stored_digest.h"
#include "core/string/kstring.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Helium {

struct Segment {
    // A stretch of the data block written by one step of the compile: the
    // link places the pieces of all segments by step, then by compound
    // (order), each at the next position with its offset's remainder by 8.
    struct Piece {
        uint32_t step = 0;
        uint32_t order = 0;
        uint64_t offset = 0; // in the data block
        uint64_t length = 0;
    };

    // What a relocated word counts from in its target segment.
    enum class RelocationKind : uint32_t {
        // A 64-bit word holding an offset into the target's data block,
        // tagged or not: the target's position in the module is added (the
        // block is placed 8-aligned, so the two tag bits stay).
        DataOffset = 1,
        // A 32-bit index into the target's native instances.
        NativeIndex = 2,
        // A 32-bit 1-based index into the target's debug locations (0, no
        // location, stays 0).
        DebugLocation = 3,
        // A 32-bit word holding an untagged offset into the target's data
        // block (the source-text offsets of context records): as DataOffset;
        // a result past 32 bits is refused.
        DataOffset32 = 4,
        // A 64-bit word naming a target as DataOffset does, which the link
        // turns into the distance from `from` (an offset of this segment's
        // data) to it, tag bits kept: a meta-object's parent word.
        Relative = 5,
        // A 64-bit word naming the start of one of the target's functions by
        // its place in the target's function list (place << 2, tag bits
        // kept): the link writes the function's position. An importer's word
        // then holds the same value however the target's code moves.
        Function = 6,
        // A 64-bit word naming one of the target's exported places (place <<
        // 2, tag bits kept): the link writes the place's position.
        Export = 7,
        // The same as a 32-bit word (the packed words of unit images): a
        // result past 32 bits is refused.
        Export32 = 8,
        // A 32-bit word holding a 1-based number of one of the target's
        // units (the unit ids of context and binding records): the link adds
        // the target's unit base, the count of units of the segments before
        // it.
        UnitSerial = 9,
        // A 32-bit word whose low 16 bits hold 1, the target's source file
        // (a meta-object's component id): the link writes the number of the
        // target's file, files numbered from 1 as they first come in the
        // segments' order; the high 16 bits stay.
        SourceFile = 10,
        // A 64-bit word holding where a static member's storage lies in the
        // target's stretch of the module's static object, counted from the
        // stretch's start: the link adds where the stretch lands (the
        // segments' stretches follow each other in the link's order from
        // StaticMembersStart). A result at or past the stretch is refused.
        Static = 11,
        // A 32-bit word whose bits 9 to 31 hold a 1-based index into the
        // target's debug locations as DebugLocation does (a literal's
        // header word), its low 9 bits kept: a result past the field's 23
        // bits is refused.
        DebugLocationField = 12,
        // A property cell's 32-bit state word whose low bits
        // (CellLocationMask) hold a debug location: `from` holds its 1-based
        // index into the target's debug locations, the target being the
        // compound that added it (an importer's copy of an instance image
        // holds that compound's). The link writes the index it gets there
        // when it is at most CellLocationMax, else 0 (the cell's 16 bits),
        // and keeps the word's other bits.
        CellLocation = 13,
    };
    static constexpr uint32_t CellLocationMask = 0x3FFFFF;
    static constexpr uint32_t CellLocationMax = 0xFFFF;
    // Where a DebugLocationField word holds its index, and the largest one.
    static constexpr uint32_t DebugLocationFieldShift = 9;
    static constexpr uint32_t DebugLocationFieldMax = (1u << 23) - 1;
    // The bytes a relocated word of each kind takes (0: no such kind).
    static constexpr uint8_t widthOf(RelocationKind kind)
    {
        switch (kind) {
        case RelocationKind::DataOffset:
        case RelocationKind::Relative:
        case RelocationKind::Function:
        case RelocationKind::Export:
        case RelocationKind::Static:
            return 8;
        case RelocationKind::NativeIndex:
        case RelocationKind::DebugLocation:
        case RelocationKind::DataOffset32:
        case RelocationKind::Export32:
        case RelocationKind::UnitSerial:
        case RelocationKind::SourceFile:
        case RelocationKind::DebugLocationField:
        case RelocationKind::CellLocation:
            return 4;
        }
        return 0;
    }
    // Where the first stretch of static members lies in the module's static
    // object: after the object's own 32-byte header.
    static constexpr uint64_t StaticMembersStart = 32;
    // The target of a relocation that names the segment's own data.
    static constexpr uint32_t SelfTarget = 0xFFFFFFFFu;
    // 16 bytes: a data block, like the module it comes from, is shorter
    // than 4 GB (the reader refuses a longer one), so a word's place and a
    // relative word's base fit 32 bits. The stored form keeps 64-bit fields.
    struct Relocation {
        uint32_t at = 0; // offset of the word in the data block
        uint32_t target = SelfTarget; // an index into imports, or SelfTarget
        RelocationKind kind = RelocationKind::DataOffset;
        uint32_t from = 0; // Relative's place, CellLocation's index; else 0
    };
    // The largest data block a segment holds.
    static constexpr uint64_t MaxDataSize = UINT32_MAX;

    // An imported compound, by its qualified name, with the digest of the
    // interface this segment was compiled against.
    struct Import {
        KString name;
        SegmentDigest interface {
        };
    };

    // A native instance of the data block: where it lies and its type (an
    // index of the type registry, which the link digest covers).
    struct Native {
        uint64_t position = 0;
        uint32_t type = 0;
    };

    // A function whose code this segment holds, with its declared types (the
    // default operations of its result's and positional parameters' types):
    // the link lists every segment's functions in the module's function list
    // and function-types table, in the order their pieces are placed, each
    // segment's in its own order.
    struct Function {
        uint64_t offset = 0; // in the data block
        int32_t result = 0;
        std::vector<int32_t> parameters;
    };

    // A static initialiser of this compound's statics: the link binds the
    // member at place (in this segment's stretch; its handle operations
    // dispatcher) to the function whose code starts at offset of the data.
    // The module's static part lists them in the segments' order, each
    // segment's in its own order.
    struct StaticInitialiser {
        uint64_t function = 0; // in the data block
        uint32_t place = 0;
        uint32_t dispatcher = 0;
    };

    // The compound's qualified name: the name importers' records use.
    KString name;
    // The link digest (LinkRecord::digest()) of the process that compiled it:
    // type and library indexes in the data mean that process's tables.
    uint32_t linkDigest = 0;
    // The digest of the parsed unit's text.
    SegmentDigest textDigest{};
    // The digest of this compound's own interface (its meta-objects,
    // layouts and the instance image importers copy, not its bodies):
    // what its importers' inputs record.
    SegmentDigest interface {
    };
    // How many debug locations the data's records number (1 to count): the
    // compound's run of the compile's debug locations, which the link
    // places after the runs of the segments before it.
    uint32_t debugLocationCount = 0;
    // The bytes its compound's static members take in the module's static
    // object (its stretch, which Static relocations count in).
    uint32_t staticSize = 0;
    // How many units the data's unit ids number (1 to count): a compound's
    // segment numbers its own unit, the module's none.
    uint32_t unitCount = 0;
    // The path of the compound's source file (empty for the module's): the
    // link numbers files as they first come in the segments' order, and
    // writes that number into the words naming a segment's file.
    KString file;
    std::vector<Import> imports;
    std::vector<Piece> pieces; // in the data's order, without overlap
    std::vector<Relocation> relocations;
    std::vector<Native> natives;
    std::vector<Function> functions;
    // The places of this segment's data that other segments name by their
    // index here (Export relocations): the data its compound's instance
    // image names, which an importer's copy of that image names too.
    // Ascending offsets, each once.
    std::vector<uint64_t> exports;
    std::vector<StaticInitialiser> staticInitialisers;
    // The module's segment only: the link writes the module's static part
    // (the static object with every segment's stretch and the bindings of
    // their initialisers) after the pieces, and the header's record naming it.
    bool writesStaticPart = false;
    std::string data;

    // The key of the inputs it was compiled from: its name, build, link
    // digest, text digest and every import's name and interface digest.
    SegmentDigest inputKey() const;
};

// A segment's data block left where a split in place found it (splitModule
// with ModuleSplitInput::inPlace): the bytes of piece p lie at sources[p] of
// the image split, the bytes between pieces are zeros, and the block is size
// bytes long. The segment's own data is empty.
struct SegmentDataInPlace {
    std::vector<uint64_t> sources;
    uint64_t size = 0;
};

// The stored form: a fixed header (magic, format version, this build's
// identifier, the counts), the tables, the data block, then
// storedSegmentDigestOf all that. Every number is little-endian. The
// relocations must be in position order (the split makes them so).
std::string encodeSegment(const Segment& segment);
// The same of a segment whose data lies in place in image: the bytes
// encodeSegment gives of the segment holding that data.
std::string encodeSegment(const Segment& segment, std::string_view image, const SegmentDataInPlace& data);

// Reads a stored segment, checked whole: the digest first, then the magic,
// version and build, every count against the bytes that are there, every
// piece, relocation, native and exported place against the data block, and
// every word naming a function or exported place of its own segment
// against that list. Anything else is
// refused with one log line naming why and what (origin), and no segment.
std::optional<Segment> decodeSegment(std::string_view bytes, std::string_view origin = "segment");

} // namespace Helium
