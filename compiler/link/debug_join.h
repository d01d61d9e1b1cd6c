#pragma once

// The debug records of a linked module made from two compiles: each file's
// share of the records (its compounds, objects and machines, variables,
// functions, declarations, bindings, value records, literals, text records,
// locations, root positions and unit offsets) taken from the compile that
// made its segments, every module offset moved by where the link placed the
// piece that holds it, every unit serial and file id renumbered, the lists
// joined in the link's order of files.

#include "compiler/link/segment.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Helium {

namespace Debug {
class Data;
}

// A link's segments, in its order (the module's first), with where it
// placed each piece and each segment's unit base (LinkedModule's).
struct DebugPlacement {
    std::vector<const Segment*> segments;
    const std::vector<std::vector<uint64_t>>* piecePositions = nullptr;
    const std::vector<uint32_t>* unitBases = nullptr;
};

// One compile's records with the link of its own segments: the module its
// records' offsets name.
struct DebugRecordSource {
    const Debug::Data* data = nullptr;
    DebugPlacement placement;
    // Whether the compile loaded every file of the project (a whole load),
    // or only the files it compiled and those their names reach.
    bool loadedEveryFile = true;
};

struct DebugJoinNamesPrivate;

// What a join makes of the new link's names (its segments by name, its
// files' order and states companions, the kept data's file ids), kept by
// the caller between joins in place: a join whose link names the same
// segments and files in the same order takes them as they are instead of
// making them again.
class DebugJoinNames {
public:
    DebugJoinNames();
    ~DebugJoinNames();
    DebugJoinNames(const DebugJoinNames&) = delete;
    DebugJoinNames& operator=(const DebugJoinNames&) = delete;
    // The join's own (made at its first use).
    DebugJoinNamesPrivate& d();

private:
    std::unique_ptr<DebugJoinNamesPrivate> m_d;
};

// Fills out, which holds no records, with the records of kept for the files
// not in freshFiles and those of fresh for the files in it (paths as the
// segments name their files), placed as linked places the segments. The
// source files are fresh's when it loaded every file; else kept's, the
// files of fresh's share taken from fresh (every file fresh loaded must be
// one kept has, with the same id order). The referenced files follow the
// joined text records. Returns
// an empty text, or why the records cannot be joined (a record of no
// compound's file, a list not in the order of files, an offset outside
// every piece or in data whose layout changed, a unit or file the link
// does not have): out is then to be dropped.
std::string joinDebugRecords(const DebugRecordSource& kept, const DebugRecordSource& fresh,
    const std::set<std::string>& freshFiles, const DebugPlacement& linked, Debug::Data& out);

// As joinDebugRecords after a sub-load (fresh.loadedEveryFile false), with
// kept's records (placed as keptPlacement places its segments) turned into
// the joined ones where they lie: the kept shares' records are changed in
// place and the fresh share's copied into kept's pool; the kept records of
// the fresh share's files stay in the pool, out of every list (*dropped
// counts them). Much cheaper than a join into a new data. Returns an empty
// text, or why the records cannot be joined: kept is then half changed and
// is to be dropped. names (may be null) are the names kept since the last
// join in place, taken when they are the new link's and made again else.
// A kept share whose file's segments and imports the new link left where
// they were keeps its offsets and unit serials unread.
std::string joinDebugRecordsInPlace(Debug::Data& kept, const DebugPlacement& keptPlacement,
    const DebugRecordSource& fresh, const std::set<std::string>& freshFiles, const DebugPlacement& linked,
    size_t* dropped, DebugJoinNames* names = nullptr);

} // namespace Helium
