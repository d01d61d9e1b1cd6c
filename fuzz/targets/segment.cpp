// Stored segments of compounds, read as the compile reads them from the
// cache folder, then linked. The first byte picks the form: even, the bytes
// as they are; odd, the bytes with this build's identifier written in and
// the trailing digest made right, so the input reaches the checks of the
// tables and of the link behind them. Bytes that start as a pack of
// segments ("KSPK") are read as a pack: odd, with the identifier and the
// footer's check made right, and each form the index places inside the
// bytes made right as a single one is (its index entry's digest with it);
// every form the pack gives is then linked as a single one is.

#include "compiler/link/segment.h"
#include "compiler/cache/binary_cache.h"
#include "compiler/cache/stored_digest.h"
#include "compiler/link/module_link.h"
#include "compiler/link/segment_pack.h"
#include "support/fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

namespace {

// A stored form with this build's identifier and its trailing digest made
// right, in place.
void makeFormRight(char* form, size_t size)
{
    if (size < 64)
        return;
    const std::string id = Helium::binaryCacheBuildId().toStdString();
    std::memcpy(form + 8, id.data(), id.size());
    const Helium::SegmentDigest digest = Helium::storedSegmentDigestOf(std::string_view(form, size - 16));
    std::memcpy(form + size - 16, digest.data(), 16);
}

uint64_t word(const std::string& bytes, size_t at)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

// A pack's identifier, the forms its index places within the bytes, their
// entries' digests and the footer's check made right.
void makePackRight(std::string& bytes)
{
    if (bytes.size() < 80)
        return;
    const std::string id = Helium::binaryCacheBuildId().toStdString();
    bytes.replace(8, id.size(), id);
    const uint64_t indexOffset = word(bytes, bytes.size() - 32);
    const uint64_t count = word(bytes, bytes.size() - 24);
    const uint64_t indexEnd = bytes.size() - 32;
    if (indexOffset < 48 || indexOffset > indexEnd || count > (indexEnd - indexOffset) / 48)
        return;
    std::vector<std::string> entries;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t entry = size_t(indexOffset + i * 48);
        const uint64_t offset = word(bytes, entry + 32);
        const uint64_t length = word(bytes, entry + 40);
        if (offset <= indexOffset && length <= indexOffset - offset && length >= 64) {
            makeFormRight(bytes.data() + offset, size_t(length));
            bytes.replace(entry + 16, 16, bytes, size_t(offset + length - 16), 16);
            // Keyed by the inputs it records, which name this build.
            const std::optional<Helium::Segment> segment =
                Helium::decodeSegment(std::string_view(bytes).substr(size_t(offset), size_t(length)), "fuzz");
            if (segment) {
                const Helium::SegmentDigest key = segment->inputKey();
                bytes.replace(entry, 16, reinterpret_cast<const char*>(key.data()), 16);
            }
        }
        entries.push_back(bytes.substr(entry, 48));
    }
    // In the key order a writer gives.
    std::sort(entries.begin(), entries.end(),
        [](const std::string& a, const std::string& b) { return std::memcmp(a.data(), b.data(), 16) < 0; });
    for (size_t i = 0; i < entries.size(); ++i)
        bytes.replace(size_t(indexOffset + i * 48), 48, entries[i]);
    Helium::StoredDigest digest;
    digest.add(std::string_view(bytes).substr(0, 48));
    digest.add(std::string_view(bytes).substr(size_t(indexOffset), size_t(indexEnd - indexOffset + 16)));
    const Helium::SegmentDigest check = digest.finish();
    bytes.replace(bytes.size() - 16, 16, reinterpret_cast<const char*>(check.data()), 16);
}

void linkAndStoreAgain(const uint8_t* data, std::optional<Helium::Segment> segment);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (bytes.compare(0, 4, "KSPK") == 0) {
        if (data[0] & 1)
            makePackRight(bytes);
        std::optional<Helium::SegmentPack> pack = Helium::SegmentPack::fromBytes(std::move(bytes), "fuzz");
        if (!pack)
            return 0;
        // A form refused leaves the index: its keys are taken first.
        std::vector<Helium::SegmentDigest> keys;
        for (size_t i = 0; i < pack->count(); ++i)
            keys.push_back(pack->keyAt(i));
        for (const Helium::SegmentDigest& key : keys) {
            Helium::SegmentDigest output{};
            std::optional<Helium::Segment> segment = pack->load(key, &output);
            // A form given is the one its entry names; one refused is not
            // named again.
            if (segment ? !pack->holds(key, output) : pack->load(key).has_value())
                __builtin_trap();
            linkAndStoreAgain(data, std::move(segment));
        }
        return 0;
    }
    if ((data[0] & 1) && bytes.size() >= 64)
        makeFormRight(bytes.data(), bytes.size());
    linkAndStoreAgain(data, Helium::decodeSegment(bytes, "fuzz"));
    return 0;
}

namespace {

void linkAndStoreAgain(const uint8_t* data, std::optional<Helium::Segment> segment)
{
    if (!segment)
        return;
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
}

} // namespace
