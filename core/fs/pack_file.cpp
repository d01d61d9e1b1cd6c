/*
 * Reads and writes packs: byte strings of back-to-back records, each with a 24-byte header, a
 * padded name and a body stored plain, shifted, compressed or masked. The first lookup walks the
 * image, checks it and caches a hash-sorted index; find() resolves names through that index, and
 * content() undoes the storage mode to give a Content whose sections entry() searches. A
 * successful append adds a record at the end and drops the cached index. Brotli input has its
 * headers checked while it decodes and the whole image checked again on opening. TocIterator reads
 * a table of contents without needing the image.
 */
#include "core/fs/pack_file.h"

#include "core/log/kdebug.h"
#include "core/string/kstring_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Layout of a record's name word: bits 0 to 23 hold the length in units, bits 24 to 27 must be
// zero, bits 28 to 30 choose the storage mode and bit 31 marks a UTF-16 name. kAliasBit does not
// belong to this word; it sits above the 16-bit type in a section's first word.
constexpr uint32_t kNameLengthMask = 0x00FFFFFF;
constexpr uint32_t kReservedBits = 0x0F000000;
constexpr uint32_t kShiftedBit = 1u << 28;
constexpr uint32_t kCompressedBit = 1u << 29;
constexpr uint32_t kMaskedBit = 1u << 30;
constexpr uint32_t kUtf16NameBit = 1u << 31;
constexpr uint32_t kAliasBit = 1u << 16;
// 4 bytes of size, 4 bytes of name word and 16 bytes of digest.
constexpr int kRecordHeader = 24;
// The table of contents keeps a name's length in 16 bits and its width in bit
// 23: names are at most this long in every writer and reader.
constexpr int kMaxNameUnits = 0xFFFF;
// The table has its own name word, with the width flag at bit 23 instead of bit 31, so the word
// has to be translated and cannot be copied from the record.
constexpr uint32_t kTocNameLengthMask = 0xFFFF;
constexpr uint32_t kTocUtf16Bit = 1u << 23;

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16. The 64-bit type matters because
// rounding a size near INT32_MAX would overflow an int.
int64_t round8(int64_t n)
{
    return (n + 7) & ~int64_t(7);
}

int64_t round4(int64_t n)
{
    return (n + 3) & ~int64_t(3);
}

// Assembles the value byte by byte as little-endian, so the result depends neither on the host's
// byte order nor on the alignment of p.
uint32_t readU32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void writeU32(char* p, uint32_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char((v >> 24) & 0xFF);
}

// Bytes of a string that holds bytes; UTF-16 text is taken as its UTF-8 form.
KString asBytes(const KString& data)
{
    return data.isUtf16() ? data.toUtf8() : data;
}

// An FNV-1a step that takes a whole 16-bit unit instead of a byte. An 8-bit name and a UTF-16 name
// with the same units therefore hash alike, which lets a lookup ignore how the name was stored.
uint32_t hashStep(uint32_t h, uint16_t unit)
{
    return (h ^ unit) * 16777619u;
}

// Must give the same value as the hash loop in buildIndex(), which runs over the raw stored units;
// with a different seed or step, find() would miss names that are present.
uint32_t hashName(const KString& name)
{
    uint32_t h = 2166136261u;
    for (int i = 0; i < name.length(); ++i)
        h = hashStep(h, name.at(i).ucs);
    return h;
}

uint16_t unitAt(const char* units, bool utf16, int i)
{
    if (!utf16)
        return static_cast<unsigned char>(units[i]);
    return uint16_t(static_cast<unsigned char>(units[2 * i]) | static_cast<unsigned char>(units[2 * i + 1]) << 8);
}

// Compares unit by unit across widths, so an 8-bit stored name can match a UTF-16 argument. The
// length counts units, not bytes.
bool namesEqual(const char* units, bool utf16, int length, const KString& name)
{
    if (name.length() != length)
        return false;
    for (int i = 0; i < length; ++i) {
        if (unitAt(units, utf16, i) != name.at(i).ucs)
            return false;
    }
    return true;
}

KString makeName(const char* units, bool utf16, int length)
{
    if (!utf16)
        return KString(units, length);
    std::u16string text(size_t(length), u'\0');
    for (int i = 0; i < length; ++i)
        text[size_t(i)] = char16_t(unitAt(units, true, i));
    return KString::fromUtf16(text.data(), length);
}

// A name as it is stored: 8-bit when every unit fits.
KString storedName(const KString& name)
{
    return (name.isUtf16() && name.isLatin1()) ? name.toLatin1() : name;
}

void writeNameUnits(char* out, const KString& name)
{
    if (!name.isUtf16()) {
        std::memcpy(out, name.constData(), size_t(name.length()));
        return;
    }
    for (int i = 0; i < name.length(); ++i) {
        const uint16_t unit = name.at(i).ucs;
        out[2 * i] = char(unit & 0xFF);
        out[2 * i + 1] = char(unit >> 8);
    }
}

KString copyOf(const KStringRef& view)
{
    // A null view gives a null string, which is how file() reports a name that is not in the pack.
    if (view.isNull() || view.isEmpty())
        return view.isNull() ? KString() : KString::fromLiteral("");
    return KString(view.latin1Data(), view.length());
}

// Why a record header cannot be read back, null when it can. A name longer
// than the table of contents can describe is refused like any malformed
// record: no writer makes one.
const char* recordHeaderFault(int32_t size, uint32_t nameWord)
{
    const int64_t nameLength = nameWord & kNameLengthMask;
    const bool utf16 = nameWord & kUtf16NameBit;
    const uint32_t modes = nameWord & (kShiftedBit | kCompressedBit | kMaskedBit);
    const int64_t paddedName = round8(nameLength * (utf16 ? 2 : 1));
    // The test modes & (modes - 1) is nonzero when more than one mode bit is set: compressed with
    // masked is 0x60000000 & 0x5FFFFFFF = 0x40000000, so it is refused. The lower bound on size
    // also rejects negative sizes and guarantees that a walk over records moves forward by at
    // least 24 bytes.
    if ((nameWord & kReservedBits) || (modes & (modes - 1)) || size < kRecordHeader ||
        kRecordHeader + paddedName > size)
        return "malformed record";
    if (nameLength > kMaxNameUnits)
        return "record name longer than a table of contents holds";
    return nullptr;
}

// An image as it comes out of a Brotli stream. Every record header is checked
// as soon as it is whole, so the output can only run on inside records that
// are well formed, and never past the caller's limit.
struct StreamedImage {
    KString image;
    int64_t limit = 0;
    // Offset of the first record whose header has not been checked yet. It may lie beyond the
    // bytes received so far, while the body before it is still arriving.
    int64_t nextRecord = 0;
    const char* refusal = nullptr;
    int64_t refusalOffset = 0;

    // Receives decoded chunks; returning false stops the decoding, with the reason left in
    // refusal. A final record whose body is cut short is not noticed here, so tryFromBrotli()
    // still passes the finished image to tryOpen().
    static bool take(void* state, const char* bytes, size_t count)
    {
        auto* s = static_cast<StreamedImage*>(state);
        const int64_t had = s->image.length();
        // Tested before appending, so the image never exceeds the limit. Subtracting from the
        // limit avoids a sum that could overflow.
        if (int64_t(count) > s->limit - had) {
            s->refusal = "image longer than the limit";
            s->refusalOffset = had;
            return false;
        }
        s->image.append(bytes, int(count));
        // Fetched after append(), which may move the buffer.
        const char* data = s->image.constData();
        // One chunk can complete several headers or none. If the record at 0 has size 50, the next
        // header is expected at 56 and is checked once 80 bytes have arrived.
        while (s->image.length() >= s->nextRecord + kRecordHeader) {
            const int32_t size = int32_t(readU32(data + s->nextRecord));
            if (const char* fault = recordHeaderFault(size, readU32(data + s->nextRecord + 4))) {
                s->refusal = fault;
                s->refusalOffset = s->nextRecord;
                return false;
            }
            s->nextRecord += round8(size);
        }
        return true;
    }
};

void logRefused(const char* what, int64_t offset)
{
    KDebug::errorFormat("PackFile: %s at offset %lld; refused", what, static_cast<long long>(offset));
}

} // namespace

// One checked record of an image.
struct PackRecord {
    int offset;
    int size; // the size field
    int rounded; // the bytes the record takes in the image
    uint32_t nameWord;
    int nameLength;
    bool utf16;
    int paddedName;
    uint32_t hash;

    // Example: a 5-unit 8-bit name pads to 8, and with a 13-byte body the size is 24 + 8 + 13 = 45
    // and rounded is 48. The body then starts 32 bytes into the record, storedExact() is 13 and
    // storedRounded() is 16.
    int storedOffset() const { return offset + kRecordHeader + paddedName; }
    int storedRounded() const { return rounded - kRecordHeader - paddedName; }
    int storedExact() const { return size - kRecordHeader - paddedName; }
    const char* name(const char* image) const { return image + offset + kRecordHeader; }
};

// The result of one walk over an image. It holds offsets rather than pointers into the image, so
// copies of a PackFile can share it. When valid is false, records is empty and lookups simply find
// nothing.
struct PackFile::Index {
    bool valid = true;
    // Why an invalid image was refused, and where.
    const char* refusal = nullptr;
    int64_t refusalOffset = 0;
    std::vector<PackRecord> records;
    std::vector<std::pair<uint32_t, int>> byHash; // (hash, record index), in image order per hash
};

// ---- Content ---------------------------------------------------------------

PackFile::Content::Content(const KString& data) : m_data(asBytes(data)), m_kind(Data)
{
    m_u.range = {0, m_data.length()};
}

// A range that does not fit the data, or data that is UTF-16, yields an empty section list rather
// than an error. The sum is taken in 64 bits so that a large offset plus a large length cannot
// wrap past the check.
PackFile::Content::Content(const KString& data, int offset, int length) : m_data(data), m_kind(Sections)
{
    if (m_data.isUtf16() || offset < 0 || length < 0 || int64_t(offset) + length > m_data.length()) {
        m_data = KString();
        m_u.range = {0, 0};
        return;
    }
    m_u.range = {offset, length};
}

PackFile::Content PackFile::Content::sections(const KString& list)
{
    const KString bytes = asBytes(list);
    return Content(bytes, 0, bytes.length());
}

// Keeps just the pointer, which pointer(4) hands back. There are no bytes behind this kind:
// entry() and bytes() return default views, appendSection() ignores it and append() refuses it.
PackFile::Content PackFile::Content::fromObject(void* object)
{
    Content content;
    content.m_kind = Object;
    content.m_u.object = object;
    return content;
}

// A null pointer or a length of zero or less gives an empty Content that is still of kind Bytes.
PackFile::Content PackFile::Content::fromBytes(const void* bytes, int length)
{
    Content content;
    content.m_kind = Bytes;
    if (bytes && length > 0)
        content.m_data = KString(static_cast<const char*>(bytes), length);
    content.m_u.range = {0, content.m_data.length()};
    return content;
}

// Walks a list of sections, each an 8-byte head (type word, then length) and a payload padded to
// 8. The first section of a type wins. On success dataOffset is relative to m_data, not to the
// range; on failure both outputs are left untouched.
bool PackFile::Content::findSection(int type, int& dataOffset, int& dataLength) const
{
    if (m_kind != Sections)
        return false;
    const char* base = m_data.constData();
    const int64_t end = int64_t(m_u.range.offset) + m_u.range.length;
    int aliasTarget = -1;
    // The second pass runs just when the first one met an alias, and restarts at the beginning
    // because the target may stand before the alias. With section 1 plain and section 2 an alias
    // holding 1, a search for 2 reads target 1, breaks, and then finds section 1.
    for (int pass = 0; pass < 2; ++pass) {
        const int wanted = pass == 0 ? type : aliasTarget;
        int64_t position = m_u.range.offset;
        while (position + 8 <= end) {
            const uint32_t word = readU32(base + position);
            const uint32_t length = readU32(base + position + 4);
            // The length is an unsigned 32-bit value from the data, so the sum needs 64 bits. Only
            // the payload has to fit; a last section may lack its padding, in which case position
            // passes end and the loop stops.
            if (position + 8 + int64_t(length) > end)
                return false; // a section that runs past the list
            if (int(word & 0xFFFF) == wanted) {
                if (!(word & kAliasBit)) {
                    dataOffset = int(position + 8);
                    dataLength = int(length);
                    return true;
                }
                // An alias names another section; an alias of an alias, or of
                // itself, names nothing.
                if (pass == 1 || length != 4)
                    return false;
                aliasTarget = int(readU32(base + position + 8));
                // A target of 0x80000000 or more turns negative in the cast, and one above 0xFFFF
                // could not equal a masked type word, so both are refused before the second pass.
                if (aliasTarget == type || aliasTarget < 0 || aliasTarget > 0xFFFF)
                    return false;
                break;
            }
            position += 8 + round8(length);
        }
        // Still -1 here means the first pass saw no section of this type, so a second pass would
        // have nothing to look for.
        if (aliasTarget < 0)
            return false;
    }
    return false;
}

// Plain data acts like a list with a single section 0. The view is built on the address of m_data,
// so treat it as bound to this Content; file() copies it out while its temporary still exists.
KStringRef PackFile::Content::entry(int type) const
{
    if (m_kind == Data)
        return type == 0 ? KStringRef(&m_data, 0, m_data.length()) : KStringRef();
    int offset = 0;
    int length = 0;
    if (!findSection(type, offset, length))
        return KStringRef();
    return KStringRef(&m_data, offset, length);
}

// An alias counts under its own type and its target is not followed, so this can be true for an
// alias whose entry() is null.
bool PackFile::Content::has(int type) const
{
    switch (m_kind) {
    case Data:
        return type == 0;
    case Object:
        return type == 4;
    case Bytes:
        return type == 5;
    default:
        break;
    }
    for (uint32_t word : types()) {
        if (int(word & 0xFFFF) == type)
            return true;
    }
    return false;
}

// Returns the raw type words, alias bit included, so callers must mask with 0xFFFF to get the
// type, as has() does. A section that runs past the end stops the walk, but the ones before it are
// still reported.
std::vector<uint32_t> PackFile::Content::types() const
{
    switch (m_kind) {
    case Data:
        return {0};
    case Object:
        return {4};
    case Bytes:
        return {5};
    default:
        break;
    }
    std::vector<uint32_t> result;
    const char* base = m_data.constData();
    const int64_t end = int64_t(m_u.range.offset) + m_u.range.length;
    int64_t position = m_u.range.offset;
    while (position + 8 <= end) {
        const uint32_t word = readU32(base + position);
        const uint32_t length = readU32(base + position + 4);
        if (position + 8 + int64_t(length) > end)
            break;
        result.push_back(word);
        position += 8 + round8(length);
    }
    return result;
}

void* PackFile::Content::pointer(int type) const
{
    if (m_kind == Bytes && type == 5)
        return const_cast<char*>(m_data.constData());
    if (m_kind == Object && type == 4)
        return m_u.object;
    return nullptr;
}

// For Data this is the bare data with no section head, which is why append() wraps such content in
// a section 0 before asking for its bytes.
KStringRef PackFile::Content::bytes() const
{
    if (m_kind == Object || m_kind == Bytes)
        return m_kind == Bytes ? KStringRef(&m_data, 0, m_data.length()) : KStringRef();
    return KStringRef(&m_data, m_u.range.offset, m_u.range.length);
}

void PackFile::Content::appendSection(int type, const KString& data)
{
    if (m_kind == Object || m_kind == Bytes)
        return;
    const KString payload = asBytes(data);
    // Plain data becomes a real list first, with the old data as section 0. The recursive call
    // goes one level deep, since m_kind is already Sections by then.
    if (m_kind == Data) {
        const KString whole = m_data;
        m_kind = Sections;
        m_data = KString();
        m_u.range = {0, 0};
        appendSection(0, whole);
    }
    // Content from a plain record is a range inside the whole image string. Cutting the range out
    // first makes the new section follow it directly, instead of landing after the rest of the
    // image.
    if (m_u.range.offset != 0 || m_u.range.length != m_data.length())
        m_data = m_data.mid(m_u.range.offset, m_u.range.length);
    const int64_t grown = int64_t(m_data.length()) + 8 + round8(payload.length());
    if (grown > KString::MaxLength)
        return;
    // The buffer is zero-filled, so the padding needs no further step: a 5-byte payload takes 8 +
    // 8 = 16 bytes while its length field says 5.
    std::string section(size_t(8 + round8(payload.length())), '\0');
    writeU32(section.data(), uint32_t(type) & (0xFFFF | kAliasBit));
    writeU32(section.data() + 4, uint32_t(payload.length()));
    if (!payload.isEmpty())
        std::memcpy(section.data() + 8, payload.constData(), size_t(payload.length()));
    m_data.append(section.data(), int(section.size()));
    m_u.range = {0, m_data.length()};
}

// Writes a section whose 4-byte payload is the target type, the length findSection() insists on.
// The target is not checked here; one that is missing, is an alias itself or equals type resolves
// to nothing when read.
void PackFile::Content::appendAlias(int type, int target)
{
    char data[4];
    writeU32(data, uint32_t(target));
    appendSection((type & 0xFFFF) | int(kAliasBit), KString(data, 4));
}

// ---- Reading ---------------------------------------------------------------

PackFile::PackFile() = default;

PackFile::PackFile(const KString& image) : m_image(image)
{
}

PackFile::PackFile(const PackFile& other) : m_image(other.m_image)
{
    // The index is shared, not rebuilt: both packs have the same image, and the index refers to it
    // by offset. A later append to one of them resets that one's pointer and leaves the other's
    // index alone.
    m_index.store(other.m_index.load());
}

PackFile& PackFile::operator=(const PackFile& other)
{
    if (this != &other) {
        m_image = other.m_image;
        m_index.store(other.m_index.load());
    }
    return *this;
}

PackFile::~PackFile() = default;

// The logging form of tryFromBrotli(): a failure becomes an error line and an empty pack, so a
// caller that must tell failure from an empty image needs the other one.
PackFile PackFile::fromBrotli(const KString& stream, int maxImageBytes)
{
    KResult<PackFile> pack = tryFromBrotli(stream, maxImageBytes);
    if (!pack) {
        KDebug::error(pack.error().message().toStdString());
        return PackFile();
    }
    return std::move(pack).value();
}

// Checks the image at once and returns the fault as an error, where the constructor leaves the
// check to the first lookup. The index made for the check is kept, so that lookup does not walk
// the image again. An empty image is valid and has no files.
KResult<PackFile> PackFile::tryOpen(const KString& image)
{
    std::shared_ptr<const Index> index = buildIndex(image);
    if (!index->valid) {
        char line[160];
        std::snprintf(line, sizeof line, "PackFile: %s at offset %lld; refused", index->refusal,
            static_cast<long long>(index->refusalOffset));
        return KError(KErrorCode::Corrupt, KString(line));
    }
    PackFile pack(image);
    pack.m_index.store(index, std::memory_order_release);
    return pack;
}

KResult<PackFile> PackFile::tryFromBrotli(const KString& stream, int maxImageBytes)
{
    const KString bytes = stream.isUtf16() ? stream.toUtf8() : stream;
    StreamedImage streamed;
    // A limit of zero or less, or one at or above the largest string length, means the largest
    // string length.
    streamed.limit = maxImageBytes > 0 && maxImageBytes < KString::MaxLength ? maxImageBytes : KString::MaxLength;
    const bool decoded = KStringCodec::decompressBrotli(
        std::string_view(bytes.constData(), size_t(bytes.length())), &StreamedImage::take, &streamed);
    // Looked at before the decoder's own result, because take() stopping the stream would
    // otherwise be reported as a stream that does not decode, and the offset would be lost.
    if (streamed.refusal) {
        char line[160];
        std::snprintf(line, sizeof line, "PackFile: %s at offset %lld; refused", streamed.refusal,
            static_cast<long long>(streamed.refusalOffset));
        // The error code is chosen by comparing the text, so this literal has to stay identical to
        // the one in take(); otherwise an image over the limit would be reported as corrupt.
        return KError(streamed.refusal == std::string_view("image longer than the limit") ? KErrorCode::TooLarge
                                                                                          : KErrorCode::Corrupt,
            KString(line));
    }
    // An empty stream is let through and opens as an empty pack, while a non-empty stream that
    // decodes to no bytes is an error.
    if ((!decoded || streamed.image.isEmpty()) && !stream.isEmpty())
        return KError(KErrorCode::Corrupt, KString("PackFile: the Brotli stream does not decode"));
    return tryOpen(streamed.image);
}

// Accepts an image whole or not at all and does not return null; a refusal is recorded in the
// index for the caller to log or turn into an error.
std::shared_ptr<const PackFile::Index> PackFile::buildIndex(const KString& imageText)
{
    auto index = std::make_shared<Index>();
    auto refuse = [&index](const char* what, int64_t offset) {
        index->valid = false;
        index->refusal = what;
        index->refusalOffset = offset;
    };
    const int64_t n = imageText.length();
    if (imageText.isUtf16())
        refuse("image is not a byte string", 0);
    const char* image = imageText.constData();
    int64_t offset = 0;
    while (index->valid && offset < n) {
        PackRecord record{};
        record.offset = int(offset);
        if (offset + kRecordHeader > n) {
            refuse("truncated record header", offset);
            break;
        }
        const int32_t size = int32_t(readU32(image + offset));
        record.nameWord = readU32(image + offset + 4);
        record.nameLength = int(record.nameWord & kNameLengthMask);
        record.utf16 = record.nameWord & kUtf16NameBit;
        const int64_t paddedName = round8(int64_t(record.nameLength) * (record.utf16 ? 2 : 1));
        const int64_t rounded = round8(size);
        const char* fault = recordHeaderFault(size, record.nameWord);
        // The rounded size is compared, so the last record must bring its padding too: size 45 at
        // offset 0 needs an image of at least 48 bytes. Passing this check is what lets later code
        // read names and bodies without bounds tests.
        if (fault || offset + rounded > n) {
            refuse(fault ? fault : "malformed record", offset);
            break;
        }
        record.size = size;
        record.rounded = int(rounded);
        record.paddedName = int(paddedName);
        const char* name = record.name(image);
        // Hashes the stored units directly, without building a string per name; it mirrors
        // hashName().
        uint32_t h = 2166136261u;
        for (int i = 0; i < record.nameLength; ++i)
            h = hashStep(h, unitAt(name, record.utf16, i));
        record.hash = h;
        index->records.push_back(record);
        offset += rounded;
    }
    // Drops the records collected before the fault, so one bad record leaves the pack without
    // files rather than with the first few.
    if (!index->valid)
        index->records.clear();
    index->byHash.reserve(index->records.size());
    for (size_t i = 0; i < index->records.size(); ++i)
        index->byHash.emplace_back(index->records[i].hash, int(i));
    // The sort has to be stable: records with equal hashes stay in image order, so for a
    // duplicated name find() returns the earliest. Appending a name that already exists therefore
    // does not replace the old record.
    std::stable_sort(
        index->byHash.begin(), index->byHash.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return index;
}

// Returns shared ownership, so a caller's index stays alive even if m_index is reset meanwhile.
// The atomic pointer lets concurrent readers race to build it, but nothing here guards m_image, so
// an append must not run alongside other calls on the same object.
std::shared_ptr<const PackFile::Index> PackFile::index() const
{
    std::shared_ptr<const Index> existing = m_index.load(std::memory_order_acquire);
    if (existing)
        return existing;
    std::shared_ptr<const Index> built = buildIndex(m_image);
    // A refused index is cached like a valid one, so later lookups neither repeat the walk nor log
    // the refusal again.
    if (!built->valid)
        logRefused(built->refusal, built->refusalOffset);
    // Another thread may have built the same index; either copy serves.
    m_index.store(built, std::memory_order_release);
    return built;
}

int PackFile::find(const KString& name) const
{
    const std::shared_ptr<const Index> idx = index();
    const uint32_t h = hashName(name);
    auto it = std::lower_bound(idx->byHash.begin(), idx->byHash.end(), h,
        [](const std::pair<uint32_t, int>& entry, uint32_t value) { return entry.first < value; });
    const char* image = m_image.constData();
    // Different names can share a hash, so the whole run of equal hashes is compared by name.
    for (; it != idx->byHash.end() && it->first == h; ++it) {
        const PackRecord& record = idx->records[size_t(it->second)];
        if (namesEqual(record.name(image), record.utf16, record.nameLength, name))
            return it->second;
    }
    return -1;
}

std::vector<KString> PackFile::files() const
{
    std::vector<KString> names;
    forEachFile([&names](const KString& name) {
        names.push_back(name);
        return true;
    });
    return names;
}

// Visits names in image order, duplicates included, until visit returns false.
void PackFile::forEachFile(const std::function<bool(const KString& name)>& visit) const
{
    const std::shared_ptr<const Index> idx = index();
    const char* image = m_image.constData();
    for (const PackRecord& record : idx->records) {
        if (!visit(makeName(record.name(image), record.utf16, record.nameLength)))
            return;
    }
}

PackFile::Content PackFile::content(const KString& name) const
{
    const int i = find(name);
    if (i < 0)
        return Content();
    // Copied by value, because the shared pointer returned by index() is a temporary that ends
    // with this statement.
    const PackRecord record = index()->records[size_t(i)];
    const char* image = m_image.constData();
    const char* stored = image + record.storedOffset();
    const int exact = record.storedExact();
    const int rounded = record.storedRounded();
    const uint32_t modes = record.nameWord & (kShiftedBit | kCompressedBit | kMaskedBit);
    // A plain body is returned as a range of the image, with no decoding. The rounded length is
    // used because appendData() leaves its section unpadded and lets the record's padding stand in
    // for it.
    if (modes == 0)
        return Content(m_image, record.storedOffset(), rounded);
    if (modes == kCompressedBit) {
        const KString restored = KString::uncompress(stored, rounded);
        // A block that does not decompress gives the same empty Content as a missing name, so
        // callers cannot tell the two apart here.
        if (restored.isEmpty())
            return Content();
        return Content(restored, 0, restored.length());
    }
    // Masked and shifted records restore their own bytes; the padding stays zero.
    std::string restored(size_t(rounded), '\0');
    const char* digest = image + record.offset + 8;
    // Only the exact bytes are restored; running a mask over the padding too would turn its zeros
    // into digest bytes. Masking is its own inverse: 0x41 with digest byte 0x0F is stored as 0x4E,
    // and 0x4E ^ 0x0F is 0x41 again.
    for (int k = 0; k < exact; ++k) {
        const unsigned char c = static_cast<unsigned char>(stored[k]);
        restored[size_t(k)] = modes == kMaskedBit ? char(c ^ static_cast<unsigned char>(digest[k % 16]))
                                                  : char((c + 256 - ShiftAmount) & 0xFF);
    }
    const KString bytes(restored.data(), int(restored.size()));
    return Content(bytes, 0, bytes.length());
}

KString PackFile::file(const KString& name) const
{
    return copyOf(content(name).entry(0));
}

// Returns the 16 raw bytes from the record header as they were stored; nothing is recomputed from
// the body.
KString PackFile::digest(const KString& name) const
{
    const int i = find(name);
    if (i < 0)
        return KString();
    return KString(m_image.constData() + index()->records[size_t(i)].offset + 8, 16);
}

// An absent name also gives Plain, so this cannot serve as a test for existence. The order of the
// checks does not matter, because the index admits no record with two mode bits.
int PackFile::storageMode(const KString& name) const
{
    const int i = find(name);
    if (i < 0)
        return Plain;
    const uint32_t word = index()->records[size_t(i)].nameWord;
    if (word & kMaskedBit)
        return Masked;
    if (word & kShiftedBit)
        return Shifted;
    if (word & kCompressedBit)
        return Compressed;
    return Plain;
}

// Counts the body as stored, padding included but header and name excluded; for a compressed
// record that is the compressed size. Zero can mean an absent name or an empty body.
int PackFile::storedSize(const KString& name) const
{
    const int i = find(name);
    return i < 0 ? 0 : index()->records[size_t(i)].storedRounded();
}

// Copies kept records byte for byte, so digests and storage modes carry over without decoding.
// Rounded records are multiples of 8 long, which keeps the joined result aligned. The new pack
// builds its index on first use.
PackFile PackFile::filtered(const std::function<bool(const KString& name)>& keep) const
{
    const std::shared_ptr<const Index> idx = index();
    const char* image = m_image.constData();
    std::string out;
    for (const PackRecord& record : idx->records) {
        if (keep(makeName(record.name(image), record.utf16, record.nameLength)))
            out.append(image + record.offset, size_t(record.rounded));
    }
    return PackFile(KString(out.data(), int(out.size())));
}

KString PackFile::tableOfContents() const
{
    const std::shared_ptr<const Index> idx = index();
    const char* image = m_image.constData();
    std::string toc;
    for (const PackRecord& record : idx->records) {
        const int nameBytes = record.nameLength * (record.utf16 ? 2 : 1);
        // Kept as an index rather than a pointer, since resize() may move the buffer. An entry is
        // 4 bytes of name word, the name padded to 4, then 24 bytes of digest, offset and size; a
        // 5-byte name makes 4 + 8 + 24 = 36.
        const size_t at = toc.size();
        toc.resize(at + 4 + size_t(round4(nameBytes)) + 24, '\0');
        char* entry = toc.data() + at;
        writeU32(entry, uint32_t(record.nameLength) | (record.utf16 ? kTocUtf16Bit : 0u));
        std::memcpy(entry + 4, record.name(image), size_t(nameBytes));
        char* tail = entry + 4 + round4(nameBytes);
        std::memcpy(tail, image + record.offset + 8, 16);
        // Offset and rounded size together cut one whole record, header included, out of the
        // image.
        writeU32(tail + 16, uint32_t(record.offset));
        writeU32(tail + 20, uint32_t(record.rounded));
    }
    // Entries are a little longer than short records: the table of an image
    // near the largest string may not fit one (null, one line).
    return KString::fromLatin1(toc);
}

// ---- Writing ---------------------------------------------------------------

namespace {

// Appends one record with an already stored body to an image.
bool appendRecord(
    KString& image, const KString& name, uint32_t modeBit, const KString& digest, const char* stored, int storedLength)
{
    const KString storedNameText = storedName(name);
    const bool utf16 = storedNameText.isUtf16();
    if (storedNameText.length() > kMaxNameUnits || image.isUtf16()) {
        KDebug::error("PackFile: record name too long or image not a byte string; nothing appended");
        return false;
    }
    // Both limits are tested before the image is touched, so a refused record leaves it unchanged.
    // The size must also fit INT32_MAX because readers take the field as signed.
    const int64_t paddedName = round8(int64_t(storedNameText.length()) * (utf16 ? 2 : 1));
    const int64_t size = kRecordHeader + paddedName + storedLength;
    const int64_t grown = round8(image.length()) + round8(size);
    if (size > INT32_MAX || grown > KString::MaxLength) {
        KDebug::error("PackFile: image would grow past the largest string; nothing appended");
        return false;
    }
    std::string record(size_t(round8(size)), '\0');
    // The field holds the unrounded size, from which storedExact() later tells body from padding,
    // while the buffer is already rounded up to 8 with zeros.
    writeU32(record.data(), uint32_t(size));
    writeU32(record.data() + 4, uint32_t(storedNameText.length()) | modeBit | (utf16 ? kUtf16NameBit : 0u));
    std::memcpy(record.data() + 8, digest.constData(), std::min<size_t>(16, size_t(digest.length())));
    writeNameUnits(record.data() + kRecordHeader, storedNameText);
    if (storedLength > 0)
        std::memcpy(record.data() + kRecordHeader + paddedName, stored, size_t(storedLength));
    // Records start at multiples of 8, also after an image that does not end on one.
    const int pad = int(round8(image.length()) - image.length());
    if (pad > 0)
        image.append(std::string(size_t(pad), '\0').data(), pad);
    image.append(record.data(), int(record.size()));
    return true;
}

} // namespace

// Failures are logged and leave the pack as it was; there is no return value to test. A storage
// value other than Masked, Shifted or Compressed is treated as Plain.
void PackFile::append(const KString& name, const Content& content, int storage)
{
    if (content.kind() == Content::Object || content.kind() == Content::Bytes) {
        KDebug::error("PackFile::append(): objects in memory cannot be stored in a pack");
        return;
    }
    Content list = content;
    if (list.kind() == Content::Data) {
        list = Content();
        list.appendSection(0, content.data());
    }
    const KString sections = copyOf(list.bytes());
    // Taken over the plain section list before any transformation, so the same sections get the
    // same digest in each storage mode. For Masked it is also the key, and content() reads it back
    // from the header to unmask.
    const KString digestBytes = sections.md5();
    switch (storage) {
    case Masked:
    case Shifted: {
        std::string stored(size_t(sections.length()), '\0');
        const char* in = sections.constData();
        for (int k = 0; k < sections.length(); ++k) {
            const unsigned char c = static_cast<unsigned char>(in[k]);
            stored[size_t(k)] = storage == Masked
                ? char(c ^ static_cast<unsigned char>(digestBytes.constData()[k % 16]))
                : char((c + ShiftAmount) & 0xFF);
        }
        // The cached index is dropped only if the image really changed; the next lookup then
        // rebuilds it with the new record.
        if (appendRecord(m_image, name, storage == Masked ? kMaskedBit : kShiftedBit, digestBytes, stored.data(),
                int(stored.size())))
            m_index.store(nullptr);
        return;
    }
    case Compressed: {
        const KString block = KString::compress(sections);
        // An empty result counts as a failure only when there was something to compress.
        if (block.isEmpty() && !sections.isEmpty()) {
            KDebug::error("PackFile::append(): compression failed; nothing appended");
            return;
        }
        if (appendRecord(m_image, name, kCompressedBit, digestBytes, block.constData(), block.length()))
            m_index.store(nullptr);
        return;
    }
    default:
        if (appendRecord(m_image, name, 0, digestBytes, sections.constData(), sections.length()))
            m_index.store(nullptr);
        return;
    }
}

// Plain data skips the Content step and writes its single section 0 directly. On this path the
// digest is the MD5 of the data alone, while append() hashes the section list with its heads, so
// the same data has different digests depending on the path.
void PackFile::appendData(const KString& name, const KString& data, int storage)
{
    const KString bytes = asBytes(data);
    if (storage != Plain) {
        append(name, Content(bytes), storage);
        return;
    }
    std::string section(size_t(8 + bytes.length()), '\0');
    writeU32(section.data(), 0);
    writeU32(section.data() + 4, uint32_t(bytes.length()));
    if (!bytes.isEmpty())
        std::memcpy(section.data() + 8, bytes.constData(), size_t(bytes.length()));
    if (appendRecord(m_image, name, 0, bytes.md5(), section.data(), int(section.size())))
        m_index.store(nullptr);
}

// The argument is computed before appendData() changes the image, so the hash covers the bytes
// that precede this record and not the record itself. Call it after the other appends, since
// anything added later is not covered.
void PackFile::appendExportHash()
{
    appendData(KString::fromLiteral("__kivo_exportHash"), m_image.md5Hex(), Plain);
}

// Works on a copy and leaves this pack unchanged. If the append is refused, the result equals the
// original and only the log tells.
PackFile PackFile::appended(const KString& name, const Content& content, int storage) const
{
    PackFile copy(*this);
    copy.append(name, content, storage);
    return copy;
}

PackFile PackFile::appendedData(const KString& name, const KString& data, int storage) const
{
    PackFile copy(*this);
    copy.appendData(name, data, storage);
    return copy;
}

// ---- Table of contents -----------------------------------------------------

PackFile::TocIterator::TocIterator(const KString& toc) : m_toc(toc)
{
    // The whole table is checked first: a table with one bad entry is refused.
    const int64_t n = m_toc.isUtf16() ? 0 : m_toc.length();
    const char* p = m_toc.constData();
    int64_t at = 0;
    int64_t lastEnd = 0;
    while (n >= 4 && at < n) {
        if (at + 4 > n) {
            logRefused("truncated table entry", at);
            return;
        }
        const uint32_t word = readU32(p + at);
        // Bits other than 0 to 15 and 23 must be zero.
        if (word & ~(kTocNameLengthMask | kTocUtf16Bit)) {
            logRefused("table entry with a bad name length", at);
            return;
        }
        const int64_t nameBytes = int64_t(word & kTocNameLengthMask) * ((word & kTocUtf16Bit) ? 2 : 1);
        const int64_t tail = at + 4 + round4(nameBytes);
        if (tail + 24 > n) {
            logRefused("truncated table entry", at);
            return;
        }
        const int32_t offset = int32_t(readU32(p + tail + 16));
        const int32_t size = int32_t(readU32(p + tail + 20));
        // Ranges must be multiples of 8, at least a header long, ascending and free of overlap,
        // though gaps are allowed. After (0, 48) an entry (48, 32) passes, while (40, 32) is
        // refused because 40 lies before the previous end.
        if (offset < 0 || size < kRecordHeader || (offset & 7) || (size & 7) || offset < lastEnd ||
            int64_t(offset) + size > INT32_MAX) {
            logRefused("table entry with a bad byte range", at);
            return;
        }
        lastEnd = int64_t(offset) + size;
        at = tail + 24;
    }
    if (n >= 4) {
        m_entry = 0;
        readEntry();
    }
}

// Caches the current entry's name fields without bounds checks, relying on the constructor having
// checked the whole table. m_nameBytes is the padded byte count, so the digest starts at m_entry +
// 4 + m_nameBytes.
void PackFile::TocIterator::readEntry()
{
    const uint32_t word = readU32(m_toc.constData() + m_entry);
    m_nameLength = int(word & kTocNameLengthMask);
    m_utf16 = word & kTocUtf16Bit;
    m_nameBytes = int(round4(int64_t(m_nameLength) * (m_utf16 ? 2 : 1)));
}

KString PackFile::TocIterator::name() const
{
    if (m_entry < 0)
        return KString();
    return makeName(m_toc.constData() + m_entry + 4, m_utf16, m_nameLength);
}

bool PackFile::TocIterator::nameEquals(const KString& name) const
{
    return m_entry >= 0 && namesEqual(m_toc.constData() + m_entry + 4, m_utf16, m_nameLength, name);
}

KString PackFile::TocIterator::digest() const
{
    if (m_entry < 0)
        return KString();
    return KString(m_toc.constData() + m_entry + 4 + m_nameBytes, 16);
}

// Gives the record's offset in the image and its rounded size. The pair {0, 0} cannot be a real
// entry, whose size is at least 24.
std::pair<int32_t, int32_t> PackFile::TocIterator::location() const
{
    if (m_entry < 0)
        return {0, 0};
    const char* tail = m_toc.constData() + m_entry + 4 + m_nameBytes;
    return {int32_t(readU32(tail + 16)), int32_t(readU32(tail + 20))};
}

void PackFile::TocIterator::next()
{
    if (m_entry < 0)
        return;
    m_entry += 4 + m_nameBytes + 24;
    // Checked entries fill the table exactly, so stepping past the last one lands on its length.
    // The iterator then gives up the table string, and the accessors return null or zero results.
    if (m_entry >= m_toc.length()) {
        m_entry = -1;
        m_toc = KString();
        return;
    }
    readEntry();
}

std::vector<KString> PackFile::tocNames(const KString& toc)
{
    std::vector<KString> names;
    for (TocIterator it(toc); it != TocIterator(); it.next())
        names.push_back(it.name());
    return names;
}

// Scans linearly and returns the first match. Constructing the iterator checks the whole table
// again on each call, so to look up many names it is cheaper to walk one iterator.
KString PackFile::tocDigest(const KString& toc, const KString& name)
{
    for (TocIterator it(toc); it != TocIterator(); it.next()) {
        if (it.nameEquals(name))
            return it.digest();
    }
    return KString();
}

std::pair<int32_t, int32_t> PackFile::tocLocation(const KString& toc, const KString& name)
{
    for (TocIterator it(toc); it != TocIterator(); it.next()) {
        if (it.nameEquals(name))
            return it.location();
    }
    // A size of 0 tells the caller that the name is not in the table; the offset alone does not,
    // since the first record also starts at 0.
    return {0, 0};
}
