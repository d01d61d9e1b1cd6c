#include "compiler/link/debug_join.h"

#include "compiler/components/debug_member_variable.h"
#include "core/fs/kurl.h"
#include "vm/debug/debug_data.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Helium {

namespace {

using namespace Debug;

std::string nameOf(const KString& text)
{
    return text.toUtf8().toStdString();
}

struct TextHash {
    size_t operator()(const KString& text) const { return text.hash(); }
};
using ByText = std::unordered_map<KString, uint32_t, TextHash>;

// Module offsets of records may carry the two tag bits of frozen words.
constexpr uint64_t TagBits = 3;

struct Span {
    uint64_t position = 0;
    uint64_t length = 0;
    uint32_t segment = 0;
    uint32_t piece = 0;
};

} // namespace

// The names of a link's segments in the forms the join asks for: its
// segments by name, its files in the order they first come, each file's
// states companion, and what a kept data's file ids were found to be.
struct DebugJoinNamesPrivate {
    // The segments' names and files these were made of, in the link's order.
    std::vector<KString> names;
    std::vector<KString> files;
    ByText byName;
    ByText rankOfFile;
    std::unordered_map<KString, KString, TextHash> companions; // states companion -> its file
    std::vector<uint32_t> segmentRanks; // by segment: its file's rank (UINT32_MAX: no file)
    // By file id of the kept data last joined in place: its path, its rank
    // (-1: of no linked compound's file) and the file whose share it is.
    std::vector<KString> keptPaths;
    std::vector<int32_t> keptRanks;
    std::vector<KString> keptShareFiles;

    // Whether these are the names of the link's segments.
    bool describes(const DebugPlacement& link) const
    {
        if (names.size() != link.segments.size())
            return false;
        for (size_t s = 0; s < names.size(); ++s) {
            if (!(link.segments[s]->name == names[s]) || !(link.segments[s]->file == files[s]))
                return false;
        }
        return true;
    }
    void make(const DebugPlacement& link)
    {
        *this = DebugJoinNamesPrivate();
        names.reserve(link.segments.size());
        files.reserve(link.segments.size());
        segmentRanks.reserve(link.segments.size());
        for (uint32_t s = 0; s < link.segments.size(); ++s) {
            const Segment& segment = *link.segments[s];
            names.push_back(segment.name);
            files.push_back(segment.file);
            byName.emplace(segment.name, s);
            uint32_t rank = UINT32_MAX;
            if (!segment.file.isEmpty()) {
                const auto [at, added] = rankOfFile.emplace(segment.file, uint32_t(rankOfFile.size()));
                rank = at->second;
                // A file's states companion (A.states.kivo beside A.kivo)
                // is compiled with its compounds.
                const KString& file = segment.file;
                if (added && file.length() > 5 && file.endsWith(KString::fromLiteral(".kivo")))
                    companions.emplace(file.left(file.length() - 5) + KString::fromLiteral(".states.kivo"), file);
            }
            segmentRanks.push_back(rank);
        }
    }
};

DebugJoinNames::DebugJoinNames() = default;
DebugJoinNames::~DebugJoinNames() = default;

DebugJoinNamesPrivate& DebugJoinNames::d()
{
    if (!m_d)
        m_d = std::make_unique<DebugJoinNamesPrivate>();
    return *m_d;
}

namespace {

// What the link of a compile holds, in the forms the join asks for.
struct Layout {
    const DebugPlacement* placement = nullptr;
    std::vector<Span> spans; // by position
    std::vector<std::pair<uint32_t, uint32_t>> units; // (base, segment) by base, segments with units
    // Only the new link's: the names of its segments (kept by the caller
    // between joins, or made for this one).
    DebugJoinNamesPrivate* names = nullptr;

    bool build(const DebugPlacement& from, std::string& why)
    {
        placement = &from;
        const auto& positions = *from.piecePositions;
        const auto& bases = *from.unitBases;
        if (positions.size() != from.segments.size() || bases.size() != from.segments.size()) {
            why = "the link's placements do not match its segments";
            return false;
        }
        for (uint32_t s = 0; s < from.segments.size(); ++s) {
            const Segment& segment = *from.segments[s];
            if (positions[s].size() != segment.pieces.size()) {
                why = "the link's placements do not match its segments";
                return false;
            }
            for (uint32_t p = 0; p < segment.pieces.size(); ++p) {
                // (A segment held as a layout only has no bytes.)
                const Segment::Piece& piece = segment.pieces[p];
                if (piece.offset > segment.data.size() || piece.length > segment.data.size() - piece.offset) {
                    why = "a segment without its bytes: " + nameOf(segment.name);
                    return false;
                }
                spans.push_back({positions[s][p], piece.length, s, p});
            }
            if (segment.unitCount)
                units.emplace_back(bases[s], s);
        }
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.position < b.position; });
        std::sort(units.begin(), units.end());
        return true;
    }

    // The piece holding offset (its end included: a reference just past a
    // record), or null.
    const Span* spanOf(uint64_t offset) const
    {
        // A list comes file by file, so most offsets fall in the piece the
        // one before did: that piece is the answer when it holds the offset
        // and the next piece starts past it (the search would stop there).
        if (lastSpan < spans.size()) {
            const Span& last = spans[lastSpan];
            if (offset >= last.position && offset - last.position <= last.length &&
                (lastSpan + 1 == spans.size() || spans[lastSpan + 1].position > offset))
                return &last;
        }
        auto after = std::upper_bound(
            spans.begin(), spans.end(), offset, [](uint64_t o, const Span& span) { return o < span.position; });
        while (after != spans.begin()) {
            --after;
            if (offset - after->position <= after->length) {
                lastSpan = size_t(after - spans.begin());
                return &*after;
            }
            if (after->length)
                break;
        }
        return nullptr;
    }
    // The segment numbering unit serial (1-based), or -1.
    int64_t segmentOfUnit(uint32_t serial) const
    {
        // As for pieces: the segment of the serial before, when it is the
        // last to start below this one.
        size_t at = lastUnits;
        if (!(at < units.size() && units[at].first < serial &&
                (at + 1 == units.size() || units[at + 1].first >= serial))) {
            auto after = std::upper_bound(units.begin(), units.end(), std::make_pair(serial - 1, UINT32_MAX));
            if (after == units.begin())
                return -1;
            at = size_t(after - units.begin()) - 1;
            lastUnits = at;
        }
        const Segment& segment = *placement->segments[units[at].second];
        return serial - units[at].first <= segment.unitCount ? int64_t(units[at].second) : -1;
    }

private:
    mutable size_t lastSpan = SIZE_MAX;
    mutable size_t lastUnits = SIZE_MAX;
};

// One compile's side of the join: its records and link, and how its
// numbers map to the joined data's.
struct Side {
    const Data* data = nullptr;
    Layout layout;
    bool fresh = false;
    std::vector<int32_t> locations; // old 1-based index -> new (0: not taken)
    // By a record's place in this side's list (its index): the joined copy.
    std::vector<Binding*> bindings;
    std::vector<Literal*> literals;
    std::unordered_map<const Compound*, Compound*> compounds;
    // By file id: whether this side gives the file's share and its rank
    // (rank -1: not looked up yet), and the joined data's id (-1: not yet).
    std::vector<int32_t> fileRanks;
    std::vector<uint8_t> fileTaken;
    std::vector<int32_t> joinedIds;
    // The joined data's file table is this side's: each file keeps its id.
    bool keepsFileIds = false;
    // By segment of this side's link: its place in the new link (-1: none)
    // and whether its file is of this side's share.
    std::vector<int32_t> linkedPlace;
    std::vector<uint8_t> ownShare;
    // By segment: whether the new link has the segment's pieces as they are
    // (its own share, or the same segment, with the same pieces), so that an
    // offset in it moves with its piece alone; then the new link's
    // positions of its pieces.
    std::vector<const std::vector<uint64_t>*> movesWithPiece;
};

// The joined copy of a record of a side's list, found by its place there
// (the record's index), or null when it was not taken or is not that list's.
template <typename T>
T* copyOf(const std::vector<T*>& copies, const std::vector<T*>& list, const T* record)
{
    const size_t at = size_t(record->index);
    return record->index >= 0 && at < list.size() && at < copies.size() && list[at] == record ? copies[at] : nullptr;
}

// Whether a record of the joined data's pool (patched in place) is in the
// joined list at its index: taken.
template <typename T>
bool inList(const std::vector<T*>& list, const T* record)
{
    const size_t at = size_t(record->index);
    return record->index >= 0 && at < list.size() && list[at] == record;
}

class Joiner {
public:
    // inPlace: the kept side's records lie in out's pool (its lists moved
    // out by moveRecordsInto) and are changed where they lie, not copied.
    // names: the link's names kept between joins (null: made for this one).
    Joiner(const std::set<std::string>& freshFiles, Data& out, bool inPlace = false,
        DebugJoinNamesPrivate* names = nullptr)
        : m_freshFiles(freshFiles), m_out(out), m_inPlace(inPlace), m_names(names ? names : &m_ownNames)
    {
    }
    // The kept records a join in place left out of the lists (they stay in
    // the pool).
    size_t dropped() const { return m_dropped; }

    std::string join(const DebugRecordSource& kept, const DebugRecordSource& fresh, const DebugPlacement& linked);

private:
    bool fail(const std::string& why)
    {
        if (m_why.empty())
            m_why = why;
        return false;
    }
    // The path of a file id of the side's data (empty for none).
    KString pathOf(const Side& side, uint16_t fileId) const
    {
        return fileId ? side.data->sourcePath(fileId) : KString();
    }
    // Whether the side's records are the joined ones, changed in place.
    bool patches(const Side& side) const { return m_inPlace && !side.fresh; }
    bool isFresh(const KString& file) const
    {
        return std::find(m_freshList.begin(), m_freshList.end(), file) != m_freshList.end();
    }
    // Whether the side gives the share of the file, and that file's rank in
    // the link; false when the file is no compound's.
    bool takes(
        const Side& side, const KString& path, uint32_t& rank, const char* what, const KString** shareFile = nullptr)
    {
        const auto companion = m_linked.names->companions.find(path);
        const KString& file = companion != m_linked.names->companions.end() ? companion->second : path;
        const auto found = m_linked.names->rankOfFile.find(file);
        if (found == m_linked.names->rankOfFile.end())
            return fail(std::string("a ") + what + " of no linked compound's file: " + nameOf(path));
        rank = found->second;
        if (shareFile)
            *shareFile = &found->first;
        return side.fresh == isFresh(file);
    }
    bool takesFile(Side& side, uint16_t fileId, uint32_t& rank, const char* what)
    {
        if (fileId < side.fileRanks.size() && side.fileRanks[fileId] >= 0) {
            rank = uint32_t(side.fileRanks[fileId]);
            return side.fileTaken[fileId] != 0;
        }
        return takesFileFirst(side, fileId, rank, what);
    }
    // The first look-up of a file id on a side.
    [[gnu::noinline]] bool takesFileFirst(Side& side, uint16_t fileId, uint32_t& rank, const char* what)
    {
        if (side.fileRanks.size() <= fileId) {
            side.fileRanks.resize(size_t(fileId) + 1, -1);
            side.fileTaken.resize(size_t(fileId) + 1, 0);
        }
        if (side.fileRanks[fileId] < 0) {
            // The kept data joined in place keeps its file ids: what the
            // last join found for an id holds while the id names the same
            // path in the same link's names.
            const KString path = pathOf(side, fileId);
            DebugJoinNamesPrivate& names = *m_linked.names;
            const bool remembers = patches(side) && fileId < names.keptRanks.size() && names.keptRanks[fileId] >= 0 &&
                names.keptPaths[fileId] == path;
            bool taken = false;
            if (remembers) {
                rank = uint32_t(names.keptRanks[fileId]);
                taken = side.fresh == isFresh(names.keptShareFiles[fileId]);
            } else {
                const KString* shareFile = nullptr;
                taken = takes(side, path, rank, what, &shareFile);
                if (!m_why.empty())
                    return false;
                if (patches(side) && shareFile) {
                    if (names.keptRanks.size() <= fileId) {
                        names.keptPaths.resize(size_t(fileId) + 1);
                        names.keptRanks.resize(size_t(fileId) + 1, -1);
                        names.keptShareFiles.resize(size_t(fileId) + 1);
                    }
                    names.keptPaths[fileId] = path;
                    names.keptRanks[fileId] = int32_t(rank);
                    names.keptShareFiles[fileId] = *shareFile;
                }
            }
            side.fileRanks[fileId] = int32_t(rank);
            side.fileTaken[fileId] = taken;
        }
        rank = uint32_t(side.fileRanks[fileId]);
        return side.fileTaken[fileId] != 0;
    }
    uint16_t fileId(Side& side, uint16_t id)
    {
        if (id && id < side.joinedIds.size() && side.joinedIds[id] > 0)
            return uint16_t(side.joinedIds[id]);
        return fileIdFirst(side, id);
    }
    [[gnu::noinline]] uint16_t fileIdFirst(Side& side, uint16_t id)
    {
        if (!id)
            return 0;
        if (side.joinedIds.size() <= id)
            side.joinedIds.resize(size_t(id) + 1, -1);
        if (side.joinedIds[id] < 0) {
            if (side.keepsFileIds)
                side.joinedIds[id] = m_out.sourceFile(id) ? id : 0;
            else
                side.joinedIds[id] = m_out.sourceFileId(side.data->sourcePath(id));
        }
        if (!side.joinedIds[id])
            fail("a record's file is not loaded: " + nameOf(pathOf(side, id)));
        return uint16_t(side.joinedIds[id]);
    }
    // A module offset (tag bits kept when tagged) moved to where the link
    // placed its piece; 0 stays 0.
    uint64_t offset(const Side& side, uint64_t value, const char* what, bool tagged = true)
    {
        const uint64_t tags = tagged ? value & TagBits : 0;
        const uint64_t at = value & ~tags;
        if (!at)
            return value;
        const Span* span = side.layout.spanOf(at);
        if (span) {
            if (const std::vector<uint64_t>* positions = side.movesWithPiece[span->segment])
                return ((*positions)[span->piece] + (at - span->position)) | tags;
        }
        return offsetElsewhere(side, value, span, what, tagged);
    }
    // An offset outside every piece, or in a piece whose segment the new
    // link does not have as it is.
    [[gnu::noinline]] uint64_t offsetElsewhere(
        const Side& side, uint64_t value, const Span* span, const char* what, bool tagged)
    {
        const uint64_t tags = tagged ? value & TagBits : 0;
        const uint64_t at = value & ~tags;
        if (!span)
            return fail(std::string(what) + " outside every piece"), value;
        const Segment& from = *side.layout.placement->segments[span->segment];
        const int32_t to = side.linkedPlace[span->segment];
        if (to < 0)
            return fail(std::string(what) + " names a compound the link has not: " + nameOf(from.name)), value;
        const Segment& target = *m_linked.placement->segments[size_t(to)];
        const auto& positions = (*m_linked.placement->piecePositions)[size_t(to)];
        const uint64_t inPiece = at - span->position;
        // A record of a compound's own share names data laid out as the
        // segment the link has.
        const bool ownShare = side.ownShare[span->segment] != 0;
        if (ownShare || &from == &target) {
            if (target.pieces.size() != from.pieces.size() ||
                target.pieces[span->piece].length != from.pieces[span->piece].length)
                return fail(std::string(what) + " names data whose layout changed: " + nameOf(from.name)), value;
            return (positions[span->piece] + inPiece) | tags;
        }
        // One naming another share's compound (a kept record naming a
        // recompiled compound's class, a fresh one a compound compiled only
        // for context) names what importers' words name: an exported place
        // or a function's start, the same place in the linked segment's
        // lists; else a piece of the same bytes.
        const uint64_t inData = from.pieces[span->piece].offset + inPiece;
        std::optional<uint64_t> targetData;
        const auto exported = std::lower_bound(from.exports.begin(), from.exports.end(), inData);
        if (exported != from.exports.end() && *exported == inData) {
            const size_t place = size_t(exported - from.exports.begin());
            if (target.exports.size() == from.exports.size())
                targetData = target.exports[place];
        } else {
            for (size_t f = 0; f < from.functions.size() && !targetData; ++f) {
                if (from.functions[f].offset == inData && target.functions.size() == from.functions.size())
                    targetData = target.functions[f].offset;
            }
        }
        if (targetData) {
            for (size_t p = 0; p < target.pieces.size(); ++p) {
                const Segment::Piece& piece = target.pieces[p];
                if (*targetData >= piece.offset && *targetData - piece.offset <= piece.length)
                    return (positions[p] + (*targetData - piece.offset)) | tags;
            }
            return fail(std::string(what) + " names a place outside " + nameOf(target.name) + "'s pieces"), value;
        }
        if (target.pieces.size() == from.pieces.size()) {
            const Segment::Piece& a = from.pieces[span->piece];
            const Segment::Piece& b = target.pieces[span->piece];
            if (a.length == b.length &&
                std::string_view(from.data).substr(size_t(a.offset), size_t(a.length)) ==
                    std::string_view(target.data).substr(size_t(b.offset), size_t(b.length)))
                return (positions[span->piece] + inPiece) | tags;
        }
        return fail(std::string(what) + " names data of " + nameOf(from.name) + " that changed"), value;
    }
    uint32_t unit(const Side& side, uint32_t serial, const char* what)
    {
        if (serial) {
            const int64_t s = side.layout.segmentOfUnit(serial);
            const int32_t to = s < 0 ? -1 : side.linkedPlace[size_t(s)];
            if (to >= 0) {
                const uint32_t local = serial - (*side.layout.placement->unitBases)[size_t(s)];
                if (local <= m_linked.placement->segments[size_t(to)]->unitCount)
                    return (*m_linked.placement->unitBases)[size_t(to)] + local;
            }
        }
        return unitElsewhere(side, serial, what);
    }
    // A serial of no unit the new link numbers (which fails), or 0.
    [[gnu::noinline]] uint32_t unitElsewhere(const Side& side, uint32_t serial, const char* what)
    {
        if (!serial)
            return 0;
        const int64_t s = side.layout.segmentOfUnit(serial);
        if (s < 0)
            return fail(std::string(what) + " names no segment's unit"), serial;
        const Segment& from = *side.layout.placement->segments[size_t(s)];
        const int32_t to = side.linkedPlace[size_t(s)];
        if (to < 0)
            return fail(std::string(what) + " names a compound the link has not: " + nameOf(from.name)), serial;
        const uint32_t local = serial - (*side.layout.placement->unitBases)[size_t(s)];
        if (local > m_linked.placement->segments[size_t(to)]->unitCount)
            return fail(std::string(what) + " names a unit its compound no longer has"), serial;
        return (*m_linked.placement->unitBases)[size_t(to)] + local;
    }
    int32_t location(const Side& side, int32_t index, const char* what)
    {
        if (index <= 0)
            return index;
        if (size_t(index) > side.locations.size() || !side.locations[size_t(index) - 1])
            return fail(std::string(what) + " names a location of another file's share"), 0;
        return side.locations[size_t(index) - 1];
    }

    // Each side's records of a list, checked to come file by file in the
    // link's order. A file's share comes whole from one side, so the joined
    // list is the two sides' taken records merged by rank (the kept side's
    // first at a tie). A file's records come together: each side's list is
    // cut into runs of one file, each looked up once.
    struct Run {
        uint32_t rank = 0;
        uint16_t file = 0;
        size_t begin = 0;
        size_t end = 0;
    };
    template <typename T, typename File>
    bool takenRuns(Side& side, const std::vector<T>& list, const char* what, File fileOf, std::vector<Run>& runs)
    {
        uint32_t last = 0;
        for (size_t i = 0; i < list.size();) {
            const uint16_t file = fileOf(list[i]);
            size_t end = i + 1;
            while (end < list.size() && fileOf(list[end]) == file)
                ++end;
            uint32_t rank = 0;
            const bool takes = takesFile(side, file, rank, what);
            if (!m_why.empty())
                return false;
            if (i > 0 && rank < last)
                return fail(std::string("the ") + what + " records are not in the order of files");
            last = rank;
            if (takes)
                runs.push_back({rank, file, i, end});
            else if (!side.fresh)
                m_dropped += end - i;
            i = end;
        }
        return true;
    }
    // The taken runs of both sides in the joined order: emit(side, run).
    template <typename Emit>
    bool mergeRuns(const std::vector<Run> (&runs)[2], Emit emit)
    {
        Side* const sides[2] = {&m_kept, &m_fresh};
        size_t next[2] = {0, 0};
        while (next[0] < runs[0].size() || next[1] < runs[1].size()) {
            const int s = next[1] == runs[1].size() ||
                    (next[0] < runs[0].size() && runs[0][next[0]].rank <= runs[1][next[1]].rank)
                ? 0
                : 1;
            emit(*sides[s], runs[s][next[s]++]);
            if (!m_why.empty())
                return false;
        }
        return true;
    }
    template <typename T, typename File, typename Emit>
    bool joinList(
        const std::vector<T>& keptList, const std::vector<T>& freshList, const char* what, File fileOf, Emit emit)
    {
        std::vector<Run> runs[2];
        if (!takenRuns(m_kept, keptList, what, fileOf, runs[0]) ||
            !takenRuns(m_fresh, freshList, what, fileOf, runs[1]))
            return false;
        return mergeRuns(runs, [&](Side& side, const Run& run) {
            const std::vector<T>& list = side.fresh ? freshList : keptList;
            const bool still = this->still(side, run.file, run.rank);
            for (size_t i = run.begin; i < run.end && m_why.empty(); ++i)
                emit(side, list[i], still);
        });
    }

    [[gnu::noinline]] void findStillShares();
    // Whether a kept record of the file (whose rank takesFile gave) keeps
    // its offsets and unit serials: it is changed in place, its file's
    // share stands still, and its file keeps its id.
    bool still(Side& side, uint16_t fileId, uint32_t rank)
    {
        return patches(side) && rank < m_stillRanks.size() && m_stillRanks[rank] &&
            this->fileId(side, fileId) == fileId;
    }
    [[gnu::noinline]] bool joinFiles();
    [[gnu::noinline]] bool joinLocations();
    [[gnu::noinline]] bool joinRecords();
    [[gnu::noinline]] bool joinReferencedFiles();
    [[gnu::noinline]] bool joinCompounds();
    [[gnu::noinline]] bool joinModulePlaces();
    [[gnu::noinline]] Compound* compoundCopy(Side& side, const Compound* compound);
    Compound* pointedCompound(Side& side, Compound* compound, Compound*& slot);

    const std::set<std::string>& m_freshFiles;
    std::vector<KString> m_freshList; // m_freshFiles as texts
    Data& m_out;
    const bool m_inPlace;
    DebugJoinNamesPrivate m_ownNames;
    DebugJoinNamesPrivate* const m_names;
    size_t m_dropped = 0;
    bool m_freshLoadedEveryFile = true;
    Layout m_linked;
    // By file rank, joined in place: whether the kept share of the file
    // stands as the new link has it (its segments are the same, their
    // pieces and units where they were, the module's segment too, and it
    // imports nothing that moved or was recompiled), so that its records'
    // offsets and unit serials keep their values.
    std::vector<uint8_t> m_stillRanks;
    // Objects' compounds of the other side's share, set by joined id (and
    // checked to be of the same file) once every compound is joined.
    struct PointedElsewhere {
        Compound** slot = nullptr;
        uint32_t id = 0;
        uint16_t fileId = 0;
    };
    std::vector<PointedElsewhere> m_pointedElsewhere;
    Side m_kept;
    Side m_fresh;
    std::string m_why;
};

std::string Joiner::join(const DebugRecordSource& kept, const DebugRecordSource& fresh, const DebugPlacement& linked)
{
    if (!kept.data || !fresh.data || !kept.placement.piecePositions || !fresh.placement.piecePositions ||
        !linked.piecePositions || !kept.placement.unitBases || !fresh.placement.unitBases || !linked.unitBases)
        return "no records or placements";
    m_kept.data = kept.data;
    m_fresh.data = fresh.data;
    m_fresh.fresh = true;
    m_freshLoadedEveryFile = fresh.loadedEveryFile;
    for (const std::string& file : m_freshFiles)
        m_freshList.push_back(KString::fromUtf8(file.data(), int(file.size())));
    if (!m_names->describes(linked))
        m_names->make(linked);
    m_linked.names = m_names;
    if (!m_linked.build(linked, m_why) || !m_kept.layout.build(kept.placement, m_why) ||
        !m_fresh.layout.build(fresh.placement, m_why))
        return m_why;
    const std::vector<const Segment*>& linkedSegments = m_linked.placement->segments;
    for (Side* side : {&m_kept, &m_fresh}) {
        const std::vector<const Segment*>& segments = side->layout.placement->segments;
        side->linkedPlace.reserve(segments.size());
        side->ownShare.reserve(segments.size());
        for (size_t s = 0; s < segments.size(); ++s) {
            const Segment* segment = segments[s];
            // A kept segment mostly stands at its place in the new link.
            if (s < linkedSegments.size() && (linkedSegments[s] == segment || linkedSegments[s]->name == segment->name))
                side->linkedPlace.push_back(int32_t(s));
            else {
                const auto to = m_linked.names->byName.find(segment->name);
                side->linkedPlace.push_back(to == m_linked.names->byName.end() ? -1 : int32_t(to->second));
            }
            side->ownShare.push_back(segment->file.isEmpty() || isFresh(segment->file) == side->fresh);
            // As offset() finds it for an offset in the segment's own share
            // or in the same segment: the piece's new place, when the new
            // link has the same pieces.
            const std::vector<uint64_t>* positions = nullptr;
            const int32_t to = side->linkedPlace.back();
            if (to >= 0 && (side->ownShare.back() || linkedSegments[size_t(to)] == segment)) {
                const Segment& target = *linkedSegments[size_t(to)];
                bool same = target.pieces.size() == segment->pieces.size();
                for (size_t p = 0; same && p < target.pieces.size(); ++p)
                    same = target.pieces[p].length == segment->pieces[p].length;
                if (same)
                    positions = &(*m_linked.placement->piecePositions)[size_t(to)];
            }
            side->movesWithPiece.push_back(positions);
        }
    }
    if (m_inPlace)
        findStillShares();
    m_out.setId(fresh.data->id());
    if (joinFiles() && joinLocations() && joinRecords() && joinReferencedFiles() && joinCompounds())
        joinModulePlaces();
    return m_why;
}

// A kept segment stands still when the new link has the same segment (the
// module's: the same pieces) with its pieces and its units where the kept
// link had them. A file's share stands still when each of its segments does
// and each compound they import does, and the module's segment does: then
// every offset and unit serial its records hold maps to itself. (A file's
// records name only its own segments' data and units, so the imports'
// part is the safe rule rather than a need: it keeps the join right should
// a record ever name an imported compound's data.)
void Joiner::findStillShares()
{
    const DebugPlacement& kept = *m_kept.layout.placement;
    const DebugPlacement& linked = *m_linked.placement;
    m_stillRanks.assign(m_linked.names->rankOfFile.size(), 1);
    std::vector<uint8_t> linkedStill(linked.segments.size(), 0);
    for (size_t s = 0; s < kept.segments.size(); ++s) {
        const int32_t to = m_kept.linkedPlace[s];
        bool still = false;
        if (to >= 0 && m_kept.movesWithPiece[s]) {
            const Segment& segment = *kept.segments[s];
            const Segment& target = *linked.segments[size_t(to)];
            still = (&segment == &target || (s == 0 && to == 0 && segment.file.isEmpty())) &&
                *m_kept.movesWithPiece[s] == (*kept.piecePositions)[s] &&
                (*linked.unitBases)[size_t(to)] == (*kept.unitBases)[s] && target.unitCount == segment.unitCount;
            linkedStill[size_t(to)] = still;
        }
        if (!still) {
            if (s == 0) {
                // Module data moved: no share stands still.
                m_stillRanks.assign(m_stillRanks.size(), 0);
                return;
            }
            if (to >= 0 && m_linked.names->segmentRanks[size_t(to)] < m_stillRanks.size())
                m_stillRanks[m_linked.names->segmentRanks[size_t(to)]] = 0;
        }
    }
    // A recompiled or new segment stands nowhere it stood: its file's share
    // is the fresh one, and its importers do not stand still.
    for (size_t t = 0; t < linked.segments.size(); ++t) {
        if (!linkedStill[t] && m_linked.names->segmentRanks[t] < m_stillRanks.size())
            m_stillRanks[m_linked.names->segmentRanks[t]] = 0;
    }
    for (size_t t = 0; t < linked.segments.size(); ++t) {
        const uint32_t rank = m_linked.names->segmentRanks[t];
        if (rank >= m_stillRanks.size() || !m_stillRanks[rank])
            continue;
        for (const Segment::Import& import : linked.segments[t]->imports) {
            const auto found = m_linked.names->byName.find(import.name);
            if (found == m_linked.names->byName.end() || !linkedStill[found->second]) {
                m_stillRanks[rank] = 0;
                break;
            }
        }
    }
}

// The source files: a whole load's are the fresh compile's (its order and
// ids). A compile that loaded only the files it compiled and what their
// names reach gives the kept table (the same files in the same order, as
// its decision checked), each file of the fresh share (a recompiled file
// and its states companion) as the fresh compile loaded it, but for how the
// whole load reached it (extra).
bool Joiner::joinFiles()
{
    const Data& fresh = *m_fresh.data;
    const Data& kept = *m_kept.data;
    if (m_inPlace && m_freshLoadedEveryFile)
        return fail("records joined in place after a whole load");
    if (!m_freshLoadedEveryFile) {
        for (const SourceFile* file : fresh.sourceFiles()) {
            if (!kept.sourceFileId(file->path))
                return fail("a file the sub-compile loaded is not in the kept records: " + nameOf(file->path));
        }
        // The kept table as it is (ids included), then the fresh share's
        // files (each recompiled file and its states companion) as the
        // sub-compile loaded them.
        m_out.copySourceFilesFrom(kept);
        m_kept.keepsFileIds = true;
        std::vector<KString> freshShare = m_freshList;
        for (const auto& [companion, file] : m_linked.names->companions) {
            if (isFresh(file))
                freshShare.push_back(companion);
        }
        for (const KString& path : freshShare) {
            SourceFile* copy = m_out.editableSourceFile(kept.sourceFileId(path));
            if (!copy)
                continue;
            const SourceFile* made = fresh.sourceFile(fresh.sourceFileId(path));
            if (!made)
                return fail("a recompiled file is not in the sub-compile's records: " + nameOf(path));
            const int32_t extra = copy->extra;
            *copy = *made;
            copy->extra = extra;
        }
        return true;
    }
    for (const SourceFile* file : fresh.sourceFiles()) {
        SourceFile* copy = m_out.addSourceFile(fresh.sourceFileId(file->path), file->path);
        if (!copy)
            return fail("a source file without an id: " + nameOf(file->path));
        *copy = *file;
        // Whether a file's compounds are visual items is marked by the
        // compile of its compounds: a kept file's mark is the kept data's.
        if (m_linked.names->rankOfFile.count(file->path) && !isFresh(file->path)) {
            const SourceFile* before = kept.sourceFile(kept.sourceFileId(file->path));
            copy->flags =
                uint8_t((copy->flags & ~SourceFile::ItemRoot) | (before ? before->flags & SourceFile::ItemRoot : 0));
        }
    }
    return true;
}

// A compile lists each file its values refer to by a relative Url once, as
// it records the value's text: the list is the text records' relative Urls
// in their order. So on each side (else the list cannot be joined), and so
// for the joined records.
bool Joiner::joinReferencedFiles()
{
    auto listed = [](const std::vector<TextRecord*>& records) {
        std::vector<KString> files;
        for (const TextRecord* record : records) {
            if (!record->text.isEmpty() && !KUrl::isAbsoluteUrl(record->text) &&
                std::find(files.begin(), files.end(), record->text) == files.end())
                files.push_back(record->text);
        }
        return files;
    };
    for (const Side* side : {&m_kept, &m_fresh}) {
        if (listed(side->data->textRecords()) != side->data->referencedFiles())
            return fail("the referenced files do not follow the text records");
    }
    for (const KString& path : listed(m_out.textRecords()))
        m_out.addReferencedFile(path);
    return true;
}

bool Joiner::joinLocations()
{
    // Locations are entries of (file id, offset); indices are 1-based.
    const std::vector<uint64_t>& keptList = m_kept.data->locationEntries();
    const std::vector<uint64_t>& freshList = m_fresh.data->locationEntries();
    m_kept.locations.assign(keptList.size(), 0);
    m_fresh.locations.assign(freshList.size(), 0);
    // The joined table is at most both sides' entries (about the kept
    // table's size after a sub-load): one allocation instead of a doubling
    // growth of tens of thousands of entries.
    m_out.reserveLocations(m_out.locationCount() + keptList.size() + freshList.size());
    // Each run of one file's entries gets its joined file id once.
    auto fileOf = [](uint64_t entry) { return uint16_t(entry & 0xFFFF); };
    std::vector<Run> runs[2];
    if (!takenRuns(m_kept, keptList, "location", fileOf, runs[0]) ||
        !takenRuns(m_fresh, freshList, "location", fileOf, runs[1]))
        return false;
    const bool joined = mergeRuns(runs, [&](Side& side, const Run& run) {
        const std::vector<uint64_t>& list = side.fresh ? freshList : keptList;
        const uint16_t joinedFile = fileId(side, run.file);
        if (!m_why.empty())
            return;
        if (joinedFile == run.file) {
            // The entries as they are (a kept file keeps its id).
            int32_t index = m_out.appendLocations(list.data() + run.begin, run.end - run.begin);
            for (size_t i = run.begin; i < run.end; ++i)
                side.locations[i] = index++;
            return;
        }
        for (size_t i = run.begin; i < run.end; ++i)
            side.locations[i] = m_out.addLocation(joinedFile, uint32_t(list[i] >> 32));
    });
    if (!joined)
        return false;
    // Code names locations by index: unless the segments note those words
    // for the link to renumber, every taken location must keep its index.
    bool noted = false;
    for (const Segment* segment : m_linked.placement->segments)
        noted = noted || segment->debugLocationCount != 0;
    if (noted)
        return true;
    for (const Side* side : {&m_kept, &m_fresh}) {
        for (size_t i = 0; i < side->locations.size(); ++i) {
            if (side->locations[i] && size_t(side->locations[i]) != i + 1)
                return fail("the code's debug locations would move and no segment notes them");
        }
    }
    return true;
}

bool Joiner::joinRecords()
{
    for (Side* side : {&m_kept, &m_fresh}) {
        side->bindings.assign(side->data->bindings().size(), nullptr);
        side->literals.assign(side->data->literals().size(), nullptr);
    }
    // Variables: each side's share, in the order the compile sorts them.
    // Each side's list is sorted already, so when both taken shares are in
    // that order with no two alike the joined list is their merge;
    // otherwise it is sorted again.
    std::vector<Variable*> shares[2];
    for (Side* side : {&m_kept, &m_fresh}) {
        std::vector<Variable*>& share = shares[side == &m_fresh];
        share.reserve(side->data->variables().size());
        for (const Variable* variable : side->data->variables()) {
            uint32_t rank = 0;
            const bool taken = takesFile(*side, variable->fileId, rank, "variable");
            if (!m_why.empty())
                return false;
            if (!taken) {
                m_dropped += side == &m_kept;
                continue;
            }
            Variable* copy = nullptr;
            if (still(*side, variable->fileId, rank)) {
                share.push_back(const_cast<Variable*>(variable));
                continue;
            }
            if (patches(*side)) {
                copy = const_cast<Variable*>(variable);
                if (copy->kind == Variable::Member) {
                    auto* member = static_cast<MemberVariable*>(copy);
                    member->metaObject = offset(*side, member->metaObject, "a member variable's class record");
                }
            } else if (variable->kind == Variable::Member) {
                auto* member = m_out.pool().make<MemberVariable>(static_cast<const MemberVariable&>(*variable));
                member->metaObject = offset(*side, member->metaObject, "a member variable's class record");
                copy = member;
            } else {
                copy = m_out.pool().make<Variable>(*variable);
            }
            copy->fileId = fileId(*side, variable->fileId);
            copy->compoundId = int32_t(unit(*side, uint32_t(variable->compoundId), "a variable"));
            share.push_back(copy);
        }
    }
    auto strictlyOrdered = [](const std::vector<Variable*>& list) {
        return std::adjacent_find(list.begin(), list.end(),
                   [](const Variable* a, const Variable* b) { return !Data::variableBefore(a, b); }) == list.end();
    };
    std::vector<Variable*> merged;
    merged.reserve(shares[0].size() + shares[1].size());
    const bool sorted = strictlyOrdered(shares[0]) && strictlyOrdered(shares[1]);
    if (sorted)
        std::merge(shares[0].begin(), shares[0].end(), shares[1].begin(), shares[1].end(), std::back_inserter(merged),
            Data::variableBefore);
    else {
        merged = std::move(shares[0]);
        merged.insert(merged.end(), shares[1].begin(), shares[1].end());
    }
    for (Variable* variable : merged)
        m_out.addVariable(variable);
    if (!sorted || !strictlyOrdered(merged))
        m_out.sortVariables();

    auto functionPath = [](const Function& function) { return uint16_t(function.fileId); };
    m_out.functions().reserve(m_kept.data->functions().size() + m_fresh.data->functions().size());
    if (!joinList(m_kept.data->functions(), m_fresh.data->functions(), "function", functionPath,
            [&](Side& side, const Function& function, bool still) {
                // A function patched in place gives its listing to the joined list.
                Function copy = patches(side) ? std::move(const_cast<Function&>(function)) : function;
                if (!still) {
                    copy.fileId = fileId(side, uint16_t(copy.fileId));
                    copy.codeOffset = offset(side, copy.codeOffset, "a function's code", false);
                }
                m_out.functions().push_back(std::move(copy));
            }))
        return false;

    auto declarationPath = [](const VarDeclaration* record) { return record->fileId; };
    if (!joinList(m_kept.data->varDeclarations(), m_fresh.data->varDeclarations(), "declaration", declarationPath,
            [&](Side& side, const VarDeclaration* record, bool) {
                if (patches(side)) {
                    auto* same = const_cast<VarDeclaration*>(record);
                    same->fileId = fileId(side, record->fileId);
                    m_out.addVarDeclaration(same);
                    return;
                }
                VarDeclaration* copy = m_out.newVarDeclaration();
                *copy = *record;
                copy->fileId = fileId(side, record->fileId);
            }))
        return false;

    auto bindingPath = [](const Binding* record) { return record->fileId; };
    if (!joinList(m_kept.data->bindings(), m_fresh.data->bindings(), "binding", bindingPath,
            [&](Side& side, const Binding* record, bool still) {
                if (still) {
                    m_out.addBinding(const_cast<Binding*>(record));
                    return;
                }
                if (patches(side)) {
                    auto* same = const_cast<Binding*>(record);
                    same->fileId = fileId(side, record->fileId);
                    same->serial = unit(side, record->serial, "a binding");
                    same->function = offset(side, record->function, "a binding's function");
                    m_out.addBinding(same);
                    return;
                }
                Binding* copy = m_out.newBinding();
                *copy = *record;
                copy->fileId = fileId(side, record->fileId);
                copy->serial = unit(side, record->serial, "a binding");
                copy->function = offset(side, record->function, "a binding's function");
                const int32_t index = record->index;
                m_out.addBinding(copy);
                if (index >= 0 && size_t(index) < side.bindings.size() &&
                    side.data->bindings()[size_t(index)] == record)
                    side.bindings[size_t(index)] = copy;
            }))
        return false;

    auto valuePath = [](const ValueRecord* record) { return record->fileId; };
    if (!joinList(m_kept.data->records(), m_fresh.data->records(), "value record", valuePath,
            [&](Side& side, const ValueRecord* record, bool still) {
                if (still) {
                    auto* same = const_cast<ValueRecord*>(record);
                    same->locationIndex = location(side, record->locationIndex, "a value record");
                    m_out.addValueRecord(same);
                    return;
                }
                if (patches(side)) {
                    // Its enumeration is of the same pool, or native.
                    auto* same = const_cast<ValueRecord*>(record);
                    same->fileId = fileId(side, record->fileId);
                    same->locationIndex = location(side, record->locationIndex, "a value record");
                    same->compoundId = int32_t(unit(side, uint32_t(record->compoundId), "a value record"));
                    same->function = offset(side, record->function, "a value record's function");
                    if (record->flags & ValueRecord::HasValueReference)
                        same->valueReference = offset(side, record->valueReference, "a value record's constant");
                    m_out.addValueRecord(same);
                    return;
                }
                ValueRecord* copy = m_out.newValueRecord();
                const int32_t index = copy->index;
                *copy = *record;
                copy->index = index;
                copy->fileId = fileId(side, record->fileId);
                copy->locationIndex = location(side, record->locationIndex, "a value record");
                copy->compoundId = int32_t(unit(side, uint32_t(record->compoundId), "a value record"));
                copy->function = offset(side, record->function, "a value record's function");
                if (record->flags & ValueRecord::HasValueReference)
                    copy->valueReference = offset(side, record->valueReference, "a value record's constant");
                copy->enumType = m_out.keptEnumerationOf(*side.data, record->enumType);
            }))
        return false;

    auto literalPath = [](const Literal* record) { return record->fileId; };
    if (!joinList(m_kept.data->literals(), m_fresh.data->literals(), "literal", literalPath,
            [&](Side& side, const Literal* record, bool still) {
                if (still) {
                    m_out.addLiteral(const_cast<Literal*>(record));
                    return;
                }
                if (patches(side)) {
                    auto* same = const_cast<Literal*>(record);
                    same->fileId = fileId(side, record->fileId);
                    same->codePosition = offset(side, record->codePosition, "a literal's code position", false);
                    m_out.addLiteral(same);
                    return;
                }
                Literal* copy = m_out.newLiteral();
                const int32_t index = copy->index;
                *copy = *record;
                copy->index = index;
                copy->fileId = fileId(side, record->fileId);
                copy->codePosition = offset(side, record->codePosition, "a literal's code position", false);
                if (record->index >= 0 && size_t(record->index) < side.literals.size() &&
                    side.data->literals()[size_t(record->index)] == record)
                    side.literals[size_t(record->index)] = copy;
            }))
        return false;
    // Literals filed under their object's word (an instance word, as a
    // binding's target), in registration order.
    for (Side* side : {&m_kept, &m_fresh}) {
        std::vector<std::pair<uint64_t, const std::vector<Literal*>*>> filed;
        for (const auto& [word, list] : side->data->literalsByObject())
            filed.emplace_back(word, &list);
        std::sort(filed.begin(), filed.end());
        for (const auto& [word, list] : filed) {
            for (const Literal* literal : *list) {
                Literal* copy = patches(*side)
                    ? (inList(m_out.literals(), literal) ? const_cast<Literal*>(literal) : nullptr)
                    : copyOf(side->literals, side->data->literals(), literal);
                if (!copy)
                    continue;
                m_out.registerLiteral(word, copy->owner[0], copy->owner[1], copy);
            }
        }
    }

    auto textPath = [](const TextRecord* record) { return record->fileId; };
    return joinList(m_kept.data->textRecords(), m_fresh.data->textRecords(), "text record", textPath,
        [&](Side& side, const TextRecord* record, bool) {
            if (patches(side)) {
                auto* same = const_cast<TextRecord*>(record);
                same->fileId = fileId(side, record->fileId);
                m_out.addTextRecord(same);
                return;
            }
            TextRecord* copy = m_out.newTextRecord();
            *copy = *record;
            copy->fileId = fileId(side, record->fileId);
        });
}

Compound* Joiner::compoundCopy(Side& side, const Compound* compound)
{
    if (!compound)
        return nullptr;
    auto [at, made] = side.compounds.emplace(compound, nullptr);
    if (!made)
        return at->second;
    // Patched in place, a record is changed where it lies: each field is
    // read before it is written.
    const bool same = patches(side);
    // A compound of a still share (its file's rank known, and taken) keeps
    // its offsets and unit serials.
    const uint16_t file = compound->fileId;
    const bool stays = same && file < side.fileRanks.size() && side.fileRanks[file] >= 0 && side.fileTaken[file] &&
        still(side, file, uint32_t(side.fileRanks[file]));
    Compound* copy = same ? const_cast<Compound*>(compound) : m_out.pool().make<Compound>(*compound);
    at->second = copy;
    copy->data = &m_out;
    if (!stays) {
        copy->id = int32_t(unit(side, uint32_t(compound->id), "a compound"));
        copy->fileId = fileId(side, compound->fileId);
    }
    copy->parent = compoundCopy(side, compound->parent);
    if (compound->machine) {
        if (!same)
            copy->machine = m_out.pool().make<Machine>(*compound->machine);
        copy->machine->data = &m_out;
        copy->machine->compound = compoundCopy(side, copy->machine->compound);
    }
    for (Compound::Object*& object : copy->objects) {
        Compound::Object* moved = same ? object : m_out.pool().make<Compound::Object>(*object);
        moved->data = &m_out;
        moved->compound = pointedCompound(side, object->compound, moved->compound);
        moved->nested = pointedCompound(side, object->nested, moved->nested);
        moved->fileId = fileId(side, object->fileId);
        moved->locationIndex = location(side, object->locationIndex, "an object");
        if (!stays) {
            if (object->encodedMetaObject > 3)
                moved->encodedMetaObject = offset(side, object->encodedMetaObject, "an object's class");
            moved->definedCompoundId = int32_t(unit(side, uint32_t(object->definedCompoundId), "an object's compound"));
        }
        for (Binding*& binding : moved->bindings) {
            Binding* joined = same ? (inList(m_out.bindings(), binding) ? binding : nullptr)
                                   : copyOf(side.bindings, side.data->bindings(), binding);
            if (!joined)
                return fail("an object names a binding of another file's share"), copy;
            binding = joined;
        }
        object = moved;
    }
    return copy;
}

// A compound an object points at (the compound of an instance it holds):
// this side's copy when the compound's file is of this side's share, else
// the other side's record of it, by its joined id once every compound is
// joined. A kept importer's instance of a recompiled compound then names
// the recompiled compound's records (their objects where the edited text
// has them), not the kept ones the edit replaced.
Compound* Joiner::pointedCompound(Side& side, Compound* compound, Compound*& slot)
{
    if (!compound)
        return nullptr;
    uint32_t rank = 0;
    const bool taken = takesFile(side, compound->fileId, rank, "compound");
    if (!m_why.empty())
        return nullptr;
    if (taken)
        return compoundCopy(side, compound);
    m_pointedElsewhere.push_back(
        {&slot, unit(side, uint32_t(compound->id), "an object's compound"), fileId(side, compound->fileId)});
    return nullptr;
}

bool Joiner::joinCompounds()
{
    for (Side* side : {&m_kept, &m_fresh}) {
        // In id order, so that a nested compound reached twice is copied once.
        std::vector<std::pair<uint32_t, const Compound*>> entered(
            side->data->compounds().begin(), side->data->compounds().end());
        std::sort(entered.begin(), entered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [id, compound] : entered) {
            uint32_t rank = 0;
            const bool taken = takesFile(*side, compound->fileId, rank, "compound");
            if (!m_why.empty())
                return false;
            if (!taken) {
                m_dropped += side == &m_kept;
                continue;
            }
            Compound* copy = compoundCopy(*side, compound);
            if (!m_why.empty())
                return false;
            if (uint32_t(copy->id) != unit(*side, id, "a compound's key") || m_out.compound(uint32_t(copy->id)))
                return fail("a compound entered twice or under another id");
            m_out.addCompound(copy);
        }
    }
    for (const PointedElsewhere& pointed : m_pointedElsewhere) {
        *pointed.slot = m_out.compound(pointed.id);
        if (!*pointed.slot || (*pointed.slot)->fileId != pointed.fileId)
            return fail("an object names a compound the join does not have");
    }
    return m_why.empty();
}

bool Joiner::joinModulePlaces()
{
    for (Side* side : {&m_kept, &m_fresh}) {
        Data& data = const_cast<Data&>(*side->data);
        for (const auto& [unitId, positions] : data.rootPositions()) {
            const int64_t s = side->layout.segmentOfUnit(unitId);
            if (s < 0)
                return fail("a root position of no segment's unit");
            const Segment& segment = *side->layout.placement->segments[size_t(s)];
            uint32_t rank = 0;
            if (!takes(*side, segment.file, rank, "root position"))
                continue;
            std::vector<Data::RootPosition> moved = positions;
            for (Data::RootPosition& position : moved) {
                position.compoundId = unit(*side, position.compoundId, "a root position");
                position.unitId = unit(*side, position.unitId, "a root position");
                position.position = offset(*side, position.position, "a root position");
            }
            m_out.rootPositions()[unit(*side, unitId, "a root position's key")] = std::move(moved);
        }
        for (const auto& [unitId, at] : data.unitModuleOffsets()) {
            const int64_t s = side->layout.segmentOfUnit(unitId);
            if (s < 0)
                return fail("a unit offset of no segment's unit");
            const Segment& segment = *side->layout.placement->segments[size_t(s)];
            uint32_t rank = 0;
            if (!takes(*side, segment.file, rank, "unit offset"))
                continue;
            m_out.unitModuleOffsets()[unit(*side, unitId, "a unit offset's key")] =
                offset(*side, at, "a unit's module offset");
        }
    }
    return m_why.empty();
}

} // namespace

std::string joinDebugRecords(const DebugRecordSource& kept, const DebugRecordSource& fresh,
    const std::set<std::string>& freshFiles, const DebugPlacement& linked, Debug::Data& out)
{
    Joiner joiner(freshFiles, out);
    return joiner.join(kept, fresh, linked);
}

std::string joinDebugRecordsInPlace(Debug::Data& kept, const DebugPlacement& keptPlacement,
    const DebugRecordSource& fresh, const std::set<std::string>& freshFiles, const DebugPlacement& linked,
    size_t* dropped, DebugJoinNames* names)
{
    if (fresh.loadedEveryFile)
        return "records joined in place after a whole load";
    // The kept lists, read by the join from here, while kept's own lists
    // are built again of the same records and the fresh share's copies.
    Debug::Data before;
    kept.moveRecordsInto(before);
    DebugRecordSource source;
    source.data = &before;
    source.placement = keptPlacement;
    source.loadedEveryFile = true;
    Joiner joiner(freshFiles, kept, true, names ? &names->d() : nullptr);
    std::string why = joiner.join(source, fresh, linked);
    if (dropped)
        *dropped = joiner.dropped();
    return why;
}

} // namespace Helium
