// Stored segments of compounds, read as the compile reads them from the
// cache folder, then linked. The first byte picks the form: even, the bytes
// as they are; odd, the bytes with this build's identifier written in and
// the trailing digest made right, so the input reaches the checks of the
// tables and of the link behind them.

#include "compiler/link/segment.h"
#include "compiler/cache/binary_cache.h"
#include "compiler/link/module_link.h"
#include "support/fuzz_support.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) && bytes.size() >= 64) {
        const std::string id = Helium::binaryCacheBuildId().toStdString();
        bytes.replace(8, id.size(), id);
        const Helium::SegmentDigest digest =
            Helium::storedSegmentDigestOf(std::string_view(bytes).substr(0, bytes.size() - 16));
        bytes.replace(bytes.size() - 16, 16, reinterpret_cast<const char*>(digest.data()), 16);
    }
    std::optional<Helium::Segment> segment = Helium::decodeSegment(bytes, "fuzz");
    if (!segment)
        return 0;
    // Its imports as segments of the interfaces it records, each with a
    // small data block, natives and debug locations.
    std::vector<Helium::Segment> imports;
    imports.reserve(segment->imports.size());
    for (const Helium::Segment::Import& import : segment->imports) {
        Helium::Segment stub;
        stub.name = import.name;
        stub.interface = import.interface;
        stub.linkDigest = segment->linkDigest;
        stub.data.assign(size_t(data[0] >> 1) * 8, '\0');
        stub.debugLocationCount = data[0] >> 4;
        if (!stub.data.empty()) {
            stub.natives.push_back({0, 1});
            stub.pieces.push_back({0, 0, 0, stub.data.size()});
        }
        imports.push_back(std::move(stub));
    }
    std::vector<const Helium::Segment*> order;
    for (const Helium::Segment& stub : imports)
        order.push_back(&stub);
    order.push_back(&*segment);
    const std::optional<Helium::LinkedModule> linked = Helium::linkSegments(order);
    // A linked image holds every piece.
    uint64_t pieces = 0;
    for (const Helium::Segment::Piece& piece : segment->pieces)
        pieces += piece.length;
    if (linked && linked->image.size() < pieces)
        __builtin_trap();
    // Its stored form read again is the same.
    const std::string again = Helium::encodeSegment(*segment);
    if (!Helium::decodeSegment(again, "fuzz"))
        __builtin_trap();
    return 0;
}
