#include "compiler/link/module_link.h"

#include "core/log/kdebug.h"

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
    uint64_t position = 0;
    uint32_t nativeBase = 0;
    uint32_t debugBase = 0;
};

} // namespace

std::optional<LinkedModule> linkSegments(const std::vector<const Segment*>& segments)
{
    LinkedModule linked;
    std::unordered_map<std::string, size_t> byName;
    std::vector<Placement> placements(segments.size());
    uint64_t size = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = *segments[i];
        if (!byName.emplace(segment.name.toStdString(), i).second)
            return refuse(segment, "a second segment of that name");
        if (segment.linkDigest != segments.front()->linkDigest)
            return refuse(segment, "compiled with other type and library tables");
        if (segment.natives.size() > UINT32_MAX - linked.natives.size() ||
            segment.debugLocationCount > UINT32_MAX - linked.debugLocationCount)
            return refuse(segment, "too many natives or debug locations");
        size = (size + 7) & ~uint64_t(7);
        placements[i] = {size, uint32_t(linked.natives.size()), linked.debugLocationCount};
        linked.positions.push_back(size);
        size += segment.data.size();
        for (const Segment::Native& native : segment.natives)
            linked.natives.push_back({size - segment.data.size() + native.position, native.type});
        linked.debugLocationCount += segment.debugLocationCount;
    }

    linked.image.assign(size_t(size), '\0');
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = *segments[i];
        char* base = linked.image.data() + placements[i].position;
        if (!segment.data.empty())
            std::memcpy(base, segment.data.data(), segment.data.size());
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
        for (const Segment::Relocation& relocation : segment.relocations) {
            // A relocation past the data is refused by the reader; a segment
            // made in memory is checked here too.
            const size_t width = relocation.kind == Segment::RelocationKind::DataOffset ? 8 : 4;
            if (relocation.at > segment.data.size() || width > segment.data.size() - relocation.at)
                return refuse(segment, "a relocation outside its data");
            if (relocation.target != Segment::SelfTarget && relocation.target >= targets.size())
                return refuse(segment, "a relocation that names no import");
            const size_t t = relocation.target == Segment::SelfTarget ? i : targets[relocation.target];
            const Segment& target = *segments[t];
            char* word = base + relocation.at;
            if (relocation.kind == Segment::RelocationKind::DataOffset) {
                uint64_t value = 0;
                std::memcpy(&value, word, 8);
                if ((value & ~uint64_t(3)) > target.data.size())
                    return refuse(segment, "a data offset past " + target.name.toStdString());
                value += placements[t].position;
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
                if (value > target.data.size())
                    return refuse(segment, "a data offset past " + target.name.toStdString());
                if (placements[t].position > UINT32_MAX - value)
                    return refuse(segment, "a 32-bit data offset past 4 GB");
                value += uint32_t(placements[t].position);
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
