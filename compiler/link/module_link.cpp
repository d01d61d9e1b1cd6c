#include "compiler/link/module_link.h"

#include "core/log/kdebug.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace Helium {

namespace {

std::optional<LinkedModule> refuse(const Segment& segment, const std::string& why)
{
    KDebug() << "Link refused " << segment.name.toStdString() << ": " << why << "\n";
    return std::nullopt;
}

struct Placement {
    std::vector<uint64_t> pieces; // each piece's position in the image
    uint32_t nativeBase = 0;
    uint32_t debugBase = 0;
};

// The piece of a segment holding a data offset (its end included: a
// reference just past a record); -1 when none does.
ptrdiff_t pieceOf(const Segment& segment, uint64_t offset)
{
    auto after = std::upper_bound(segment.pieces.begin(), segment.pieces.end(), offset,
        [](uint64_t o, const Segment::Piece& piece) { return o < piece.offset; });
    if (after == segment.pieces.begin())
        return -1;
    const ptrdiff_t index = std::prev(after) - segment.pieces.begin();
    const Segment::Piece& piece = segment.pieces[size_t(index)];
    return offset - piece.offset <= piece.length ? index : -1;
}

} // namespace

std::optional<LinkedModule> linkSegments(const std::vector<const Segment*>& segments)
{
    LinkedModule linked;
    std::unordered_map<std::string, size_t> byName;
    std::vector<Placement> placements(segments.size());
    struct Entry {
        uint32_t step = 0;
        uint32_t order = 0;
        uint32_t segment = 0;
        uint32_t piece = 0;
    };
    std::vector<Entry> entries;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = *segments[i];
        if (!byName.emplace(segment.name.toStdString(), i).second)
            return refuse(segment, "a second segment of that name");
        if (segment.linkDigest != segments.front()->linkDigest)
            return refuse(segment, "compiled with other type and library tables");
        if (segment.natives.size() > UINT32_MAX - linked.natives.size() ||
            segment.debugLocationCount > UINT32_MAX - linked.debugLocationCount || segment.pieces.size() > UINT32_MAX)
            return refuse(segment, "too many natives, debug locations or pieces");
        // A segment made in memory is checked as the reader checks a stored one.
        uint64_t end = 0;
        for (size_t p = 0; p < segment.pieces.size(); ++p) {
            const Segment::Piece& piece = segment.pieces[p];
            if (piece.offset < end || piece.offset > segment.data.size() ||
                piece.length > segment.data.size() - piece.offset)
                return refuse(segment, "a piece outside its data");
            end = piece.offset + piece.length;
            entries.push_back({piece.step, piece.order, uint32_t(i), uint32_t(p)});
        }
        placements[i].pieces.resize(segment.pieces.size());
        placements[i].nativeBase = uint32_t(linked.natives.size());
        placements[i].debugBase = linked.debugLocationCount;
        linked.natives.resize(linked.natives.size() + segment.natives.size());
        linked.debugLocationCount += segment.debugLocationCount;
    }

    // Step by step, compounds in order within a step (the given order on a
    // tie), each piece at the next position with its offset's remainder by 8:
    // tag bits and alignment stay.
    std::stable_sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.step != b.step ? a.step < b.step : a.order < b.order; });
    uint64_t size = 0;
    for (const Entry& entry : entries) {
        const Segment::Piece& piece = segments[entry.segment]->pieces[entry.piece];
        size += (piece.offset - size) & 7;
        placements[entry.segment].pieces[entry.piece] = size;
        size += piece.length;
    }
    linked.image.assign(size_t(size), '\0');
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = *segments[i];
        for (size_t p = 0; p < segment.pieces.size(); ++p) {
            const Segment::Piece& piece = segment.pieces[p];
            if (piece.length)
                std::memcpy(linked.image.data() + placements[i].pieces[p], segment.data.data() + piece.offset,
                    size_t(piece.length));
        }
        linked.positions.push_back(segment.pieces.empty() ? 0 : placements[i].pieces.front());
    }
    // Where a segment's data offset lands; false outside its pieces.
    auto place = [&](size_t t, uint64_t offset, uint64_t& position) {
        const ptrdiff_t piece = pieceOf(*segments[t], offset);
        if (piece < 0)
            return false;
        position = placements[t].pieces[size_t(piece)] + (offset - segments[t]->pieces[size_t(piece)].offset);
        return true;
    };

    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = *segments[i];
        for (size_t n = 0; n < segment.natives.size(); ++n) {
            uint64_t position = 0;
            const ptrdiff_t piece = pieceOf(segment, segment.natives[n].position);
            if (piece < 0 ||
                segment.natives[n].position + 8 >
                    segment.pieces[size_t(piece)].offset + segment.pieces[size_t(piece)].length ||
                !place(i, segment.natives[n].position, position))
                return refuse(segment, "a native outside its pieces");
            linked.natives[placements[i].nativeBase + n] = {position, segment.natives[n].type};
        }
        // Each import's segment, checked against the interface it was
        // compiled against.
        std::vector<size_t> targets;
        targets.reserve(segment.imports.size());
        for (const Segment::Import& import : segment.imports) {
            const auto found = byName.find(import.name.toStdString());
            if (found == byName.end())
                return refuse(segment, "imports " + import.name.toStdString() + ", which is not linked");
            if (segments[found->second]->interface != import.interface)
                return refuse(segment, "compiled against another interface of " + import.name.toStdString());
            targets.push_back(found->second);
        }
        size_t cursor = 0; // the piece of the last relocation: they mostly come in order
        for (const Segment::Relocation& relocation : segment.relocations) {
            const bool wide = relocation.kind == Segment::RelocationKind::DataOffset ||
                relocation.kind == Segment::RelocationKind::Relative;
            const size_t width = wide ? 8 : 4;
            // The word lies in one piece of the segment.
            while (cursor + 1 < segment.pieces.size() && segment.pieces[cursor + 1].offset <= relocation.at)
                ++cursor;
            if (cursor >= segment.pieces.size() || relocation.at < segment.pieces[cursor].offset) {
                const ptrdiff_t found = pieceOf(segment, relocation.at);
                cursor = found < 0 ? 0 : size_t(found);
            }
            const Segment::Piece* own = cursor < segment.pieces.size() ? &segment.pieces[cursor] : nullptr;
            if (!own || relocation.at < own->offset || relocation.at + width > own->offset + own->length)
                return refuse(segment, "a relocation outside its pieces");
            if (relocation.target != Segment::SelfTarget && relocation.target >= targets.size())
                return refuse(segment, "a relocation that names no import");
            const size_t t = relocation.target == Segment::SelfTarget ? i : targets[relocation.target];
            const Segment& target = *segments[t];
            char* word = linked.image.data() + placements[i].pieces[cursor] + (relocation.at - own->offset);
            if (wide) {
                uint64_t value = 0;
                std::memcpy(&value, word, 8);
                uint64_t position = 0;
                if (!place(t, value & ~uint64_t(3), position))
                    return refuse(segment, "a data offset past " + target.name.toStdString());
                if (relocation.kind == Segment::RelocationKind::Relative) {
                    uint64_t from = 0;
                    if (!place(i, relocation.from, from) || ((position - from) & 3))
                        return refuse(segment, "a relative word from outside its pieces");
                    position -= from;
                }
                value = position | (value & 3);
                std::memcpy(word, &value, 8);
                continue;
            }
            uint32_t value = 0;
            std::memcpy(&value, word, 4);
            if (relocation.kind == Segment::RelocationKind::NativeIndex) {
                if (value >= target.natives.size())
                    return refuse(segment, "a native index past " + target.name.toStdString());
                value += placements[t].nativeBase;
            } else if (relocation.kind == Segment::RelocationKind::DataOffset32) {
                uint64_t position = 0;
                if (!place(t, value & ~uint32_t(3), position))
                    return refuse(segment, "a data offset past " + target.name.toStdString());
                if ((position | (value & 3)) > UINT32_MAX)
                    return refuse(segment, "a 32-bit data offset past 4 GB");
                value = uint32_t(position) | (value & 3);
            } else if (relocation.kind == Segment::RelocationKind::DebugLocation) {
                if (value > target.debugLocationCount)
                    return refuse(segment, "a debug location past " + target.name.toStdString());
                if (value != 0)
                    value += placements[t].debugBase;
            } else {
                return refuse(segment, "a relocation of unknown kind");
            }
            std::memcpy(word, &value, 4);
        }
    }
    return linked;
}

} // namespace Helium
