/*
 * Turns a Segment into one flat byte string and back, and derives the key that identifies a
 * segment's inputs. The stored form is a fixed header, then the tables, then the data block, then
 * a digest over all that comes before it; each part is padded so that the next begins at a
 * multiple of 8. Both encoding entry points share one template and differ only in where the data
 * bytes come from. Decoding reads the fields in exactly the order they were written, so the two
 * sides and the size constants must change together. It checks the digest first, then format and
 * build, then each table against the data length, and last the relocated words, which can only be
 * judged once the data and the lists they index are loaded.
 */
#include "compiler/link/segment.h"

#include "compiler/cache/binary_cache.h"
#include "core/log/kdebug.h"
#include "core/string/kstring_codec.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace Helium {

namespace {

static_assert(std::endian::native == std::endian::little, "the stored form is read and written in place");

constexpr char Magic[4] = {'K', 'S', 'E', 'G'};
// The decoder accepts exactly this number, so a change to the layout below needs a new one;
// otherwise bytes in the old layout would be read with the new field order.
constexpr uint32_t FormatVersion = 11;
constexpr size_t BuildIdLength = 40;
// The sum of what the encoder writes before the name: 4 for the magic, 4 for the version, 40 for
// the build id, 14 numbers of 4 bytes (56), the 8-byte data size and two 16-byte digests, 144 in
// all. A header field added or dropped must be matched here, or the Writer runs past or short of
// the tables.
constexpr size_t HeaderSize = 144;
constexpr size_t DigestSize = 16;
// An import's digest (16), its name's length (4) and a zero word (4) that keeps the head a
// multiple of 8. The padded name follows and is counted apart.
constexpr size_t ImportHeadSize = 24;
constexpr size_t PieceSize = 24;
constexpr size_t RelocationSize = 24;
constexpr size_t NativeSize = 16;
// The code's offset (8), the parameter count (4) and the result (4). The parameters follow as
// 4-byte words, with a zero word after an odd count.
constexpr size_t FunctionHeadSize = 16;
constexpr size_t StaticInitialiserSize = 16;
// The header's flags.
constexpr uint32_t WritesStaticPart = 1;

// Rounds up to a multiple of 8: 13 gives 20 with its low three bits cleared, 16, while 16 gives 23
// and so stays 16. Zero stays zero, so an empty name or file takes no bytes.
size_t padded(size_t n)
{
    return (n + 7) & ~size_t(7);
}

// Appends to a growing string, for the hashed input of inputKey; the stored form's tables go
// through Writer instead.
void put32(std::string& out, uint32_t v)
{
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

// Writes into a buffer sized beforehand (every number little-endian, which
// is this host's order).
class Writer {
public:
    // Nothing here checks for room: the buffer must already hold every byte to be written, which
    // encodeSegmentWith ensures by summing the sizes first.
    explicit Writer(char* at) : m_at(at) { }

    // The empty case is left out because an empty view may hold a null pointer, which memcpy must
    // not be given even for zero bytes.
    void bytes(std::string_view b)
    {
        if (!b.empty())
            std::memcpy(m_at, b.data(), b.size());
        m_at += b.size();
    }
    void skip(size_t n, char fill)
    {
        std::memset(m_at, fill, n);
        m_at += n;
    }
    void u32(uint32_t v)
    {
        std::memcpy(m_at, &v, 4);
        m_at += 4;
    }
    void u64(uint64_t v)
    {
        std::memcpy(m_at, &v, 8);
        m_at += 8;
    }
    void digest(const SegmentDigest& d) { bytes(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())); }
    void words(const std::vector<int32_t>& v)
    {
        if (!v.empty())
            std::memcpy(m_at, v.data(), 4 * v.size());
        m_at += 4 * v.size();
    }
    // The bytes, then (already zero) padding to 8.
    void padded(std::string_view b)
    {
        bytes(b);
        m_at += Helium::padded(b.size()) - b.size();
    }

private:
    char* m_at;
};

// A cursor over untrusted bytes: every take checks that the bytes are there.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) { }

    // The cursor never passes the end, because take moves it only after its check, so this
    // subtraction cannot wrap.
    size_t remaining() const { return m_bytes.size() - m_at; }
    // Compares n with what is left rather than adding it to the cursor, so a huge n read from the
    // input cannot overflow the test. On failure neither the cursor nor out changes.
    bool take(size_t n, std::string_view& out)
    {
        if (n > remaining())
            return false;
        out = m_bytes.substr(m_at, n);
        m_at += n;
        return true;
    }
    // Copies the bytes out, so the word may lie at any alignment. When too few bytes are left, v
    // keeps its earlier value.
    bool u32(uint32_t& v)
    {
        std::string_view b;
        if (!take(4, b))
            return false;
        std::memcpy(&v, b.data(), 4);
        return true;
    }
    bool u64(uint64_t& v)
    {
        std::string_view b;
        if (!take(8, b))
            return false;
        std::memcpy(&v, b.data(), 8);
        return true;
    }
    bool digest(SegmentDigest& d)
    {
        std::string_view b;
        if (!take(DigestSize, b))
            return false;
        std::memcpy(d.data(), b.data(), DigestSize);
        return true;
    }
    // n bytes, then the zero padding to 8 bytes.
    bool paddedBytes(size_t n, std::string_view& out)
    {
        // The padding is computed only after the n bytes were found to be there, so a huge n never
        // reaches the rounding. Padding that is not all zeros is refused, though the cursor has
        // moved past it by then.
        std::string_view pad;
        if (!take(n, out) || !take(padded(n) - n, pad))
            return false;
        return pad.find_first_not_of('\0') == std::string_view::npos;
    }

private:
    std::string_view m_bytes;
    size_t m_at = 0;
};

// Logs the reason and gives the empty result, so that each check in decodeSegment can refuse in a
// single return statement.
std::optional<Segment> refuse(std::string_view origin, const char* why)
{
    KDebug() << "Dropping stored segment " << origin << ": " << why << "\n";
    return std::nullopt;
}

} // namespace

// Hashes what the segment was made from, not what it holds: the build, the link digest, its own
// name and text, and each import's name with the interface digest recorded for it. A change in an
// import that leaves its interface digest alone therefore leaves this key alone. The imports are
// taken in list order, so the same imports in another order give another key.
SegmentDigest Segment::inputKey() const
{
    std::string inputs = binaryCacheBuildId().toStdString();
    put32(inputs, linkDigest);
    const std::string own = name.toStdString();
    // The length goes before each name so that neighbouring strings cannot run together: without
    // it, names ending in "ab" and "a" could join with the bytes after them into the same input.
    // The digests have a fixed size and need no length.
    put32(inputs, uint32_t(own.size()));
    inputs += own;
    inputs.append(reinterpret_cast<const char*>(textDigest.data()), textDigest.size());
    put32(inputs, uint32_t(imports.size()));
    for (const Import& import : imports) {
        const std::string importName = import.name.toStdString();
        put32(inputs, uint32_t(importName.size()));
        inputs += importName;
        inputs.append(reinterpret_cast<const char*>(import.interface.data()), import.interface.size());
    }
    return segmentDigestOf(inputs);
}

namespace {

// The stored form of segment, its data block appended by appendData, which
// adds dataSize bytes.
template <class AppendData>
std::string encodeSegmentWith(const Segment& segment, uint64_t dataSize, AppendData&& appendData)
{
    const std::string name = segment.name.toStdString();
    // The converted names are kept because they are needed twice, for their sizes here and for
    // their bytes below, and both must agree.
    std::vector<std::string> importNames;
    importNames.reserve(segment.imports.size());
    const std::string file = segment.file.toStdString();
    size_t size = HeaderSize + padded(name.size()) + padded(file.size());
    for (const Segment::Import& import : segment.imports) {
        importNames.push_back(import.name.toStdString());
        size += ImportHeadSize + padded(importNames.back().size());
    }
    size += PieceSize * segment.pieces.size() + RelocationSize * segment.relocations.size() +
        NativeSize * segment.natives.size() + 8 * segment.exports.size() +
        StaticInitialiserSize * segment.staticInitialisers.size();
    // The parameters are counted up to an even number to keep the table aligned: three parameters
    // take 16 + 4 * 4 = 32 bytes, as do four.
    for (const Segment::Function& function : segment.functions)
        size += FunctionHeadSize + 4 * (function.parameters.size() + function.parameters.size() % 2);

    // The tables are written in place into a zero-filled buffer (so their
    // paddings are already there); the data, most of the bytes, is appended
    // after them, so that it is written once rather than zeroed first.
    const size_t tablesSize = size;
    size += padded(size_t(dataSize)) + DigestSize;
    std::string out;
    // Reserving the whole size first lets the data, its padding and the digest be appended without
    // moving the tables already written.
    out.reserve(size);
    out.resize(tablesSize, '\0');
    // The Writer points into the string's own buffer, so it is made after the resize and is
    // finished with before anything is appended.
    Writer w(out.data());
    w.bytes(std::string_view(Magic, sizeof(Magic)));
    w.u32(FormatVersion);
    const std::string build = binaryCacheBuildId().toStdString();
    w.bytes(std::string_view(build).substr(0, BuildIdLength));
    w.skip(BuildIdLength - std::min(build.size(), BuildIdLength), '0');
    w.u32(segment.linkDigest);
    w.u32(segment.debugLocationCount);
    w.u32(segment.unitCount);
    w.u32(uint32_t(file.size()));
    w.u32(uint32_t(name.size()));
    w.u32(uint32_t(segment.imports.size()));
    w.u32(uint32_t(segment.pieces.size()));
    w.u32(uint32_t(segment.relocations.size()));
    w.u32(uint32_t(segment.natives.size()));
    w.u32(uint32_t(segment.functions.size()));
    w.u32(uint32_t(segment.exports.size()));
    w.u32(segment.staticSize);
    w.u32(uint32_t(segment.staticInitialisers.size()));
    // The decoder refuses any flag bit it does not know, so a new flag has to be added on both
    // sides.
    w.u32(segment.writesStaticPart ? WritesStaticPart : 0);
    w.u64(dataSize);
    w.digest(segment.textDigest);
    w.digest(segment.interface);
    w.padded(name);
    w.padded(file);
    for (size_t i = 0; i < segment.imports.size(); ++i) {
        w.digest(segment.imports[i].interface);
        w.u32(uint32_t(importNames[i].size()));
        // Fills the head up to 24 bytes; the decoder refuses any value but zero here.
        w.u32(0);
        w.padded(importNames[i]);
    }
    for (const Segment::Piece& piece : segment.pieces) {
        w.u32(piece.step);
        w.u32(piece.order);
        // Offsets count from the start of the segment's data block, not from the start of the
        // stored form.
        w.u64(piece.offset);
        w.u64(piece.length);
    }
    // The split makes the relocations in position order, which the reader
    // requires: the stored form is never sorted here.
    assert(std::is_sorted(segment.relocations.begin(), segment.relocations.end(),
        [](const Segment::Relocation& a, const Segment::Relocation& b) { return a.at < b.at; }));
    for (const Segment::Relocation& relocation : segment.relocations) {
        w.u64(relocation.at);
        w.u32(relocation.target);
        w.u32(uint32_t(relocation.kind));
        w.u64(relocation.from);
    }
    for (const Segment::Native& native : segment.natives) {
        w.u64(native.position);
        w.u32(native.type);
        w.u32(0);
    }
    for (const Segment::Function& function : segment.functions) {
        w.u64(function.offset);
        w.u32(uint32_t(function.parameters.size()));
        w.u32(uint32_t(function.result));
        w.words(function.parameters);
        // The filler word that the size computed above already counts, so that the next table
        // entry starts at a multiple of 8.
        if (function.parameters.size() % 2)
            w.u32(0);
    }
    for (const uint64_t place : segment.exports)
        w.u64(place);
    for (const Segment::StaticInitialiser& initialiser : segment.staticInitialisers) {
        w.u64(initialiser.function);
        w.u32(initialiser.place);
        w.u32(initialiser.dispatcher);
    }
    // Shows that appendData starts right at the end of the tables: a mismatch between the sizes
    // summed above and the fields written would otherwise leave stray zeros or overrun the buffer.
    assert(out.size() == tablesSize);
    appendData(out);
    assert(out.size() == tablesSize + dataSize);
    out.append(padded(size_t(dataSize)) - size_t(dataSize), '\0');
    // Taken after the padding is added, so the digest covers every byte before it, which is just
    // the range decodeSegment hashes again.
    const SegmentDigest digest = storedSegmentDigestOf(out);
    out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    assert(out.size() == size);
    return out;
}

} // namespace

std::string encodeSegment(const Segment& segment)
{
    return encodeSegmentWith(segment, segment.data.size(), [&](std::string& out) { out.append(segment.data); });
}

// Builds the data block from pieces lying in the image, without reading segment.data. The image
// must already hold the relocated words as the segment's data would, as splitModuleInPlace leaves
// them. Source p belongs to piece p, and the pieces must be in ascending order without overlap,
// since the gap before each one is an unsigned difference.
std::string encodeSegment(const Segment& segment, std::string_view image, const SegmentDataInPlace& data)
{
    return encodeSegmentWith(segment, data.size, [&](std::string& out) {
        // Each piece after the zeros that align it in the block.
        const size_t start = out.size();
        for (size_t p = 0; p < segment.pieces.size() && p < data.sources.size(); ++p) {
            const Segment::Piece& piece = segment.pieces[p];
            // With a first piece of 10 bytes at offset 0 and the next at offset 16, 10 bytes are
            // written so far and 6 zeros are added before the second.
            out.append(size_t(piece.offset) - (out.size() - start), '\0');
            out.append(image.substr(size_t(data.sources[p]), size_t(piece.length)));
        }
        // Fills up to the declared data size after the last piece, so that the block has the
        // length written in the header.
        out.append(size_t(data.size) - (out.size() - start), '\0');
    });
}

// Gives a segment only if every check passes; otherwise one line is logged and nothing is
// returned, never a half-read segment. The lowest size is tested before anything else because the
// body's length is found by subtracting the digest's size.
std::optional<Segment> decodeSegment(std::string_view bytes, std::string_view origin)
{
    if (bytes.size() < HeaderSize + DigestSize || bytes.size() % 8 != 0)
        return refuse(origin, "truncated");
    const std::string_view body = bytes.substr(0, bytes.size() - DigestSize);
    if (std::memcmp(storedSegmentDigestOf(body).data(), bytes.data() + body.size(), DigestSize) != 0)
        return refuse(origin, "damaged (digest)");
    // Reads the body without the digest, so that nothing must be left once the data block is
    // taken.
    Reader in(body);
    std::string_view magic;
    std::string_view build;
    uint32_t version = 0;
    if (!in.take(4, magic) || magic != std::string_view(Magic, 4) || !in.u32(version) || version != FormatVersion)
        return refuse(origin, "not a segment of this format");
    if (!in.take(BuildIdLength, build) || build != binaryCacheBuildId().toStdString())
        return refuse(origin, "written by another build");

    Segment segment;
    uint32_t nameLength = 0;
    uint32_t fileLength = 0;
    uint32_t importCount = 0;
    uint32_t pieceCount = 0;
    uint32_t relocationCount = 0;
    uint32_t nativeCount = 0;
    uint32_t functionCount = 0;
    uint32_t exportCount = 0;
    uint32_t initialiserCount = 0;
    uint32_t flags = 0;
    uint32_t zero = 0;
    uint64_t dataLength = 0;
    // The reads must follow the encoder's order field by field: all these numbers are plain words,
    // and two that changed places would still be read without complaint.
    if (!in.u32(segment.linkDigest) || !in.u32(segment.debugLocationCount) || !in.u32(segment.unitCount) ||
        !in.u32(fileLength) || !in.u32(nameLength) || !in.u32(importCount) || !in.u32(pieceCount) ||
        !in.u32(relocationCount) || !in.u32(nativeCount) || !in.u32(functionCount) || !in.u32(exportCount) ||
        !in.u32(segment.staticSize) || !in.u32(initialiserCount) || !in.u32(flags) || !in.u64(dataLength) ||
        !in.digest(segment.textDigest) || !in.digest(segment.interface) || (flags & ~WritesStaticPart) != 0)
        return refuse(origin, "bad header");
    segment.writesStaticPart = flags & WritesStaticPart;
    // Each table must fit in what is left before anything is reserved.
    if (importCount > in.remaining() / ImportHeadSize || pieceCount > in.remaining() / PieceSize ||
        relocationCount > in.remaining() / RelocationSize || nativeCount > in.remaining() / NativeSize ||
        functionCount > in.remaining() / FunctionHeadSize || exportCount > in.remaining() / 8 ||
        initialiserCount > in.remaining() / StaticInitialiserSize || dataLength > in.remaining())
        return refuse(origin, "counts beyond its size");
    // A relocation holds its places in 32 bits.
    if (dataLength > Segment::MaxDataSize)
        return refuse(origin, "a data block past 4 GB");
    std::string_view name;
    if (!in.paddedBytes(nameLength, name))
        return refuse(origin, "bad name");
    segment.name = KString::fromUtf8(std::string(name));
    std::string_view file;
    if (!in.paddedBytes(fileLength, file))
        return refuse(origin, "bad file");
    segment.file = KString::fromUtf8(std::string(file));

    // The count was held against the bytes left at 24 bytes a head, so with 240 bytes left at most
    // 10 imports get this far. The size of the input thus bounds what is reserved here, and
    // likewise for the tables that follow.
    segment.imports.reserve(importCount);
    for (uint32_t i = 0; i < importCount; ++i) {
        Segment::Import import;
        uint32_t length = 0;
        std::string_view importName;
        if (!in.digest(import.interface) || !in.u32(length) || !in.u32(zero) || zero != 0 ||
            !in.paddedBytes(length, importName))
            return refuse(origin, "bad import");
        import.name = KString::fromUtf8(std::string(importName));
        segment.imports.push_back(std::move(import));
    }

    segment.pieces.reserve(pieceCount);
    // The end of the last piece, which the next may not start before. After a piece covering 0 to
    // 10, one at 16 passes, leaving a gap for alignment, and one at 8 is refused.
    uint64_t pieceEnd = 0;
    for (uint32_t i = 0; i < pieceCount; ++i) {
        Segment::Piece piece;
        if (!in.u32(piece.step) || !in.u32(piece.order) || !in.u64(piece.offset) || !in.u64(piece.length))
            return refuse(origin, "bad piece");
        // Pieces lie in the data, in order, without overlap.
        if (piece.offset < pieceEnd || piece.offset > dataLength || piece.length > dataLength - piece.offset)
            return refuse(origin, "piece outside its data");
        // Cannot overflow: the length was compared with what remains after the offset, so the sum
        // is at most dataLength.
        pieceEnd = piece.offset + piece.length;
        segment.pieces.push_back(piece);
    }

    segment.relocations.reserve(relocationCount);
    // The end of the last relocated word. After an 8-byte word at 16 it is 24, so a 4-byte word at
    // 20 is refused as an overlap and one at 24 is accepted.
    uint64_t relocatedEnd = 0;
    for (uint32_t i = 0; i < relocationCount; ++i) {
        Segment::Relocation relocation;
        uint32_t kind = 0;
        // Read at their full 64 bits and narrowed only after the checks, as a value past 32 bits
        // cut down first could pass for a small one.
        uint64_t at = 0, from = 0;
        if (!in.u64(at) || !in.u32(relocation.target) || !in.u32(kind) || !in.u64(from))
            return refuse(origin, "bad relocation");
        relocation.kind = Segment::RelocationKind(kind);
        // A width of zero marks a kind that cannot be applied. It is tested first in the condition
        // below, before the remainder by width, which would divide by zero.
        const size_t width = Segment::widthOf(relocation.kind);
        // One relocation per word, in order, aligned, inside the data.
        if (width == 0 || at % width != 0 || at < relocatedEnd || at > dataLength || width > dataLength - at)
            return refuse(origin, "relocation outside its data");
        // The target is either the segment itself or an index into its imports: with two imports,
        // 0 and 1 are accepted and 2 is refused.
        if (relocation.target != Segment::SelfTarget && relocation.target >= importCount)
            return refuse(origin, "relocation names no import");
        // Only a relative word counts from a place, inside the data, and
        // only a cell's location holds an index in it (the word's target's,
        // checked below or by the link).
        if (relocation.kind == Segment::RelocationKind::CellLocation) {
            if (from == 0 || from > Segment::DebugLocationFieldMax)
                return refuse(origin, "relocation names no debug location");
        } else if (relocation.kind == Segment::RelocationKind::Relative ? from > dataLength : from != 0) {
            return refuse(origin, "relocation outside its data");
        }
        // Both inside a data block of at most 4 GB, or an index of 23 bits.
        relocation.at = uint32_t(at);
        relocation.from = uint32_t(from);
        relocatedEnd = at + width;
        segment.relocations.push_back(relocation);
    }

    segment.natives.reserve(nativeCount);
    // Natives are 8 bytes apart at least and ascending, so no position can be listed twice: after
    // one at 16 the next may be at 24 or later.
    uint64_t nativeEnd = 0;
    for (uint32_t i = 0; i < nativeCount; ++i) {
        Segment::Native native;
        if (!in.u64(native.position) || !in.u32(native.type) || !in.u32(zero) || zero != 0)
            return refuse(origin, "bad native");
        if (native.position % 8 != 0 || native.position < nativeEnd || native.position >= dataLength)
            return refuse(origin, "native outside its data");
        nativeEnd = native.position + 8;
        segment.natives.push_back(native);
    }

    segment.functions.reserve(functionCount);
    for (uint32_t i = 0; i < functionCount; ++i) {
        Segment::Function function;
        // Checked against the bytes left before the vector is resized, so a wrong count cannot ask
        // for a huge allocation.
        uint32_t parameterCount = 0;
        uint32_t result = 0;
        if (!in.u64(function.offset) || !in.u32(parameterCount) || !in.u32(result) ||
            parameterCount > in.remaining() / 4)
            return refuse(origin, "bad function");
        // The encoder stored the signed number's bits as unsigned, and this turns them back: -1 is
        // stored as 0xFFFFFFFF and read as -1 again.
        function.result = int32_t(result);
        function.parameters.resize(parameterCount);
        for (int32_t& parameter : function.parameters) {
            uint32_t word = 0;
            in.u32(word); // the count was checked against the bytes left
            parameter = int32_t(word);
        }
        // The filler word exists only after an odd count; reading it after an even one would
        // swallow the start of the next entry.
        if (parameterCount % 2 && (!in.u32(zero) || zero != 0))
            return refuse(origin, "bad function");
        // A function's code lies in the data.
        if (function.offset >= dataLength)
            return refuse(origin, "function outside its data");
        segment.functions.push_back(std::move(function));
    }

    segment.exports.reserve(exportCount);
    for (uint32_t i = 0; i < exportCount; ++i) {
        uint64_t place = 0;
        // Ascending, each once, inside the data (its end included).
        if (!in.u64(place) || place > dataLength || (!segment.exports.empty() && place <= segment.exports.back()))
            return refuse(origin, "export outside its data");
        segment.exports.push_back(place);
    }

    // Each place must be below staticSize, so a segment without static members of its own can hold
    // no initialiser. A dispatcher of zero is refused as well.
    segment.staticInitialisers.reserve(initialiserCount);
    for (uint32_t i = 0; i < initialiserCount; ++i) {
        Segment::StaticInitialiser initialiser;
        // The code lies in the data, the member's cell in the stretch.
        if (!in.u64(initialiser.function) || !in.u32(initialiser.place) || !in.u32(initialiser.dispatcher) ||
            initialiser.function >= dataLength || initialiser.place >= segment.staticSize ||
            initialiser.dispatcher == 0)
            return refuse(origin, "static initialiser outside its data or stretch");
        segment.staticInitialisers.push_back(initialiser);
    }

    // The data block has to end the body exactly: bytes left over after its padding are refused
    // like missing ones.
    std::string_view data;
    if (!in.paddedBytes(size_t(dataLength), data) || in.remaining() != 0)
        return refuse(origin, "bad data block");
    // Copies the bytes, so the segment does not depend on the caller's buffer afterwards.
    segment.data.assign(data);
    // A word naming a function, an exported place or a static member of this
    // segment names one of its list or its stretch; an import's are the
    // link's to check.
    for (const Segment::Relocation& relocation : segment.relocations) {
        // For an import only the target index is checked here, as that segment's lists and counts
        // are not at hand.
        if (relocation.target != Segment::SelfTarget)
            continue;
        if (relocation.kind == Segment::RelocationKind::Static) {
            // The word holds a place counted from the start of the segment's own static stretch:
            // with a staticSize of 24, 0 to 23 are accepted. The copy stays inside the data
            // because the relocation's whole width was checked against it above.
            uint64_t value = 0;
            std::memcpy(&value, segment.data.data() + relocation.at, 8);
            if (value >= segment.staticSize)
                return refuse(origin, "relocation names no static member");
            continue;
        }
        if (relocation.kind == Segment::RelocationKind::DebugLocation ||
            relocation.kind == Segment::RelocationKind::DebugLocationField) {
            // One kind uses the whole 32-bit word as the index, the other keeps it in the upper
            // bits above other content, so it is shifted down before the test. An index of zero
            // passes; with a count of 5, 1 to 5 pass too and 6 is refused.
            uint32_t index = 0;
            std::memcpy(&index, segment.data.data() + relocation.at, 4);
            if (relocation.kind == Segment::RelocationKind::DebugLocationField)
                index >>= Segment::DebugLocationFieldShift;
            if (index > segment.debugLocationCount)
                return refuse(origin, "relocation names no debug location of its own");
            continue;
        }
        if (relocation.kind == Segment::RelocationKind::CellLocation) {
            // Here the index is in the relocation itself and not in the data word. Zero was
            // refused when the relocation was read, so only the upper bound is left to test.
            if (relocation.from > segment.debugLocationCount)
                return refuse(origin, "relocation names no debug location of its own");
            continue;
        }
        if (relocation.kind == Segment::RelocationKind::UnitSerial ||
            relocation.kind == Segment::RelocationKind::SourceFile) {
            // Unit numbers count from 1, so with a unitCount of 1 only the number 1 passes. A
            // source file word must have 1 in its low 16 bits, whatever its upper half holds, and
            // the segment must name a file.
            uint32_t number = 0;
            std::memcpy(&number, segment.data.data() + relocation.at, 4);
            if (relocation.kind == Segment::RelocationKind::UnitSerial
                    ? number == 0 || number > segment.unitCount
                    : (number & 0xFFFF) != 1 || segment.file.isEmpty())
                return refuse(origin, "relocation names no unit or file of its own");
            continue;
        }
        // Function words index the function list and both export kinds the export list; the
        // remaining kinds name no list entry and are skipped.
        const bool function = relocation.kind == Segment::RelocationKind::Function;
        if (!function && relocation.kind != Segment::RelocationKind::Export &&
            relocation.kind != Segment::RelocationKind::Export32)
            continue;
        // Starts at zero so that a word narrower than 8 bytes fills the low bytes and leaves the
        // upper ones clear.
        uint64_t value = 0;
        std::memcpy(&value, segment.data.data() + relocation.at, Segment::widthOf(relocation.kind));
        if (relocation.kind == Segment::RelocationKind::Export32)
            value &= 0xFFFFFFFFu;
        // The list index sits above the two low bits, which take no part in the test: a value of
        // 13 is index 3 with 1 in the low bits, and needs a list of at least four entries.
        if ((value >> 2) >= (function ? segment.functions.size() : segment.exports.size()))
            return refuse(origin, function ? "relocation names no function" : "relocation names no export");
    }
    return segment;
}

} // namespace Helium
