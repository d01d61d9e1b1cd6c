#include "compiler/driver/warm_compile.h"

#include "compiler/cache/binary_cache.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/debug_member_variable.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/driver/compile_pipeline.h"
#include "compiler/link/debug_join.h"
#include "compiler/link/module_link.h"
#include "compiler/link/module_split.h"
#include "compiler/link/segment_pack.h"
#include "compiler/states/state_machine_compiler.h"
#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/file/platform/standard_paths.h"
#include "core/fs/drive.h"
#include "core/log/kdebug.h"
#include "core/string/kstring_bytes.h"
#include "core/string/utf.h"
#include "vm/debug/debug_data.h"
#include "vm/object/link_record.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <forward_list>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Helium {

namespace {

// A stored file's bytes mapped read-only for a read that copies what it
// keeps: nothing is copied into fresh pages first (a read of a record or
// a link layout of hundreds of kilobytes copied it twice). The stored files
// are only ever replaced, never written in place, so the mapped bytes stay
// the opened file's. Not opened when the file is missing, is no regular
// file or cannot be mapped; an empty file is opened with no bytes.
class MappedStoredFile {
public:
    explicit MappedStoredFile(const KString& path)
    {
        std::string name;
        if (!KFile::systemPath(path, name))
            return;
        const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info { };
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            m_size = size_t(info.st_size);
            m_device = uint64_t(info.st_dev);
            m_inode = uint64_t(info.st_ino);
            void* mapped = m_size > 0 ? ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : nullptr;
            if (mapped != MAP_FAILED) {
                m_data = mapped;
                m_opened = true;
            } else {
                m_size = 0;
            }
        }
        ::close(fd);
    }
    ~MappedStoredFile()
    {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    MappedStoredFile(const MappedStoredFile&) = delete;
    MappedStoredFile& operator=(const MappedStoredFile&) = delete;

    bool opened() const { return m_opened; }
    uint64_t device() const { return m_device; }
    uint64_t inode() const { return m_inode; }
    std::string_view bytes() const { return std::string_view(static_cast<const char*>(m_data), m_size); }
    // The bytes from at on as a Latin-1 string that holds the mapping (made
    // writable, so that the string's header takes the 8 bytes before at):
    // texts cut from it hold it instead of copies. The null string, the
    // mapping kept here, when it cannot be taken. Afterwards the bytes from
    // at on stay where they were while the string or a part of it lives,
    // and this object holds nothing.
    KString take(size_t at)
    {
        if (!m_data || at < sizeof(KStringBuffer) || at >= m_size || at - sizeof(KStringBuffer) >= 4096 ||
            m_size - at > size_t(KString::MaxLength) || ::mprotect(m_data, m_size, PROT_READ | PROT_WRITE) != 0)
            return KString();
        void* mapping = std::exchange(m_data, nullptr);
        const size_t size = std::exchange(m_size, 0);
        return KStringBytes::adoptMapping(mapping, size, at).take();
    }

private:
    void* m_data = nullptr;
    size_t m_size = 0;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    bool m_opened = false;
};

// Version 6: a text's length marks a text not all ASCII (5: patches may
// follow the base form; 4: the extra units after
// the link digest; 3: the trailing check is storedSegmentDigestOf, not MD5).
constexpr uint32_t RecordVersion = 6;

// The bit of the link digest's options term that says the record's
// compile filled debug data: above every option bit.
constexpr uint32_t DebugDataMark = 0x80000000u;

// A debug variable record as its producer made it: a member variable (the
// one kind the compiler extends) whole, any other its head.
// The records a data's lists hold (compounds, each object counted, and
// every list's records), to weigh those a join in place left out of them.
size_t liveRecordCount(const Debug::Data& data)
{
    size_t count = data.variables().size() + data.functions().size() + data.varDeclarations().size() +
        data.bindings().size() + data.records().size() + data.literals().size() + data.textRecords().size();
    for (const auto& [id, compound] : data.compounds())
        count += 1 + compound->objects.size();
    return count;
}

Debug::Variable* copyDebugVariable(MemoryPool& pool, const Debug::Variable& variable)
{
    if (variable.kind == Debug::Variable::Member)
        return pool.make<Debug::MemberVariable>(static_cast<const Debug::MemberVariable&>(variable));
    return pool.make<Debug::Variable>(variable);
}

// The bit of a text's length word that marks a text not all ASCII (a
// text's length is below it).
constexpr uint32_t TextNotAscii = 0x80000000u;

// Little-endian fields with their lengths.
class RecordWriter {
public:
    // Into a string (out()), or with sink, to it a stretch at a time, the
    // buffer written again from its start after each: a record of hundreds
    // of kilobytes then touches one stretch of fresh memory.
    using Sink = std::function<void(std::string_view)>;
    explicit RecordWriter(Sink sink = {}) : m_sink(std::move(sink)) { }
    // Written at a cursor into room made ahead a stretch at a time (inside
    // what reserve gave, so no page is touched before it is written), so
    // that each of a record's tens of thousands of numbers is a store, not
    // a string append.
    void reserve(size_t bytes) { m_out.reserve(bytes); }
    [[gnu::always_inline]] void u32(uint32_t value)
    {
        char* at = room(4);
        for (int i = 0; i < 4; ++i)
            at[i] = char((value >> (8 * i)) & 0xFF);
    }
    [[gnu::always_inline]] void u64(uint64_t value)
    {
        char* at = room(8);
        for (int i = 0; i < 8; ++i)
            at[i] = char((value >> (8 * i)) & 0xFF);
    }
    void raw(std::string_view bytes)
    {
        if (m_sink && bytes.size() >= SinkStretch) {
            flush();
            m_sink(bytes);
            return;
        }
        if (!bytes.empty())
            std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    }
    void bytes(std::string_view text)
    {
        u32(uint32_t(text.size()));
        raw(text);
    }
    // A question's stamp: whether it has one, then its five numbers.
    void stamp(const std::optional<FS::FileStamp>& stamp)
    {
        u32(stamp ? 1 : 0);
        if (!stamp)
            return;
        u64(stamp->device);
        u64(stamp->inode);
        u64(stamp->size);
        u64(uint64_t(stamp->modifiedNs));
        u64(uint64_t(stamp->changedNs));
    }
    // As UTF-8: an ASCII text's characters as they are held, else
    // converted, its length marked (TextNotAscii) so that a reader takes an
    // unmarked text's bytes as they are without testing them.
    void text(const KString& value)
    {
        const size_t length = size_t(value.length());
        if (!value.isUtf16()) {
            const std::string_view held(value.constData(), length);
            if (KUtf::isAscii(reinterpret_cast<const unsigned char*>(held.data()), int(length))) {
                bytes(held);
                return;
            }
        } else {
            const auto* wide = reinterpret_cast<const uint16_t*>(value.constData());
            if (std::all_of(wide, wide + length, [](uint16_t c) { return c < 0x80; })) {
                u32(uint32_t(length));
                char* at = room(length);
                for (size_t i = 0; i < length; ++i)
                    at[i] = char(wide[i]);
                return;
            }
        }
        const KString utf8 = value.toUtf8();
        u32(uint32_t(utf8.length()) | TextNotAscii);
        raw(std::string_view(utf8.constData(), size_t(utf8.length())));
    }
    void digest(const SegmentDigest& value)
    {
        raw(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    }
    // The bytes written so far (writing may go on after).
    std::string& out()
    {
        m_out.resize(m_at);
        return m_out;
    }
    // With a sink: what the buffer holds, given to it.
    void flush()
    {
        if (m_sink && m_at > 0)
            m_sink(std::string_view(m_out.data(), m_at));
        m_at = 0;
    }

private:
    // n bytes at the cursor, which moves past them.
    [[gnu::always_inline]] char* room(size_t n)
    {
        if (m_out.size() - m_at < n)
            grow(n);
        char* at = m_out.data() + m_at;
        m_at += n;
        return at;
    }
    [[gnu::noinline]] void grow(size_t n)
    {
        if (m_sink) {
            flush();
            if (m_out.size() < n)
                m_out.resize(std::max(n, SinkStretch));
            return;
        }
        m_out.resize(m_at + n + Stretch); // past the capacity, the string doubles it
    }

    static constexpr size_t Stretch = 16 * 1024;
    static constexpr size_t SinkStretch = 64 * 1024;
    Sink m_sink;
    std::string m_out;
    size_t m_at = 0;
};

// Reads what RecordWriter wrote; any read past the end fails the reader.
class RecordReader {
public:
    // With sharesTexts, ASCII texts are cut from copies of the bytes a
    // stretch at a time, each text holding its stretch's buffer, instead of
    // a string made for each (a record gives about 16 texts a file).
    explicit RecordReader(std::string_view in, bool sharesTexts = false) : m_in(in), m_sharesTexts(sharesTexts) { }
    // Over the units of held, a Latin-1 string whose start is in's: ASCII
    // texts are parts of it, each holding its buffer, and nothing is copied.
    RecordReader(std::string_view in, const KString& held) : m_in(in), m_whole(&held) { }
    bool ok() const { return m_ok; }
    // The bytes read, the read ones and the rest.
    std::string_view view() const { return m_in; }
    bool atEnd() const { return m_at == m_in.size(); }
    size_t at() const { return m_at; }
    size_t left() const { return m_in.size() - m_at; }
    void fail() { m_ok = false; }
    uint32_t u32() { return little<uint32_t>(); }
    uint64_t u64() { return little<uint64_t>(); }
    std::string_view bytes()
    {
        const uint32_t length = u32();
        return raw(length);
    }
    // The next n bytes as they are.
    std::string_view raw(size_t n)
    {
        if (!take(n))
            return {};
        return m_in.substr(m_at - n, n);
    }
    // A text's bytes as RecordWriter::text wrote them, and whether they are
    // all ASCII (by its length's mark).
    std::string_view textBytes(bool& ascii)
    {
        const uint32_t word = u32();
        ascii = !(word & TextNotAscii);
        return raw(word & ~TextNotAscii);
    }
    // Where the next text lies in the held string when it is an ASCII one
    // read as a part of it (the thousands a record holds), the reader moved
    // past it; false for any other, which textSlow reads.
    [[gnu::always_inline]] bool heldText(size_t& at, uint32_t& length)
    {
        if (std::endian::native != std::endian::little || !m_whole || !m_ok || m_in.size() - m_at < 4)
            return false;
        uint32_t word = 0;
        std::memcpy(&word, m_in.data() + m_at, 4);
        if (word == 0 || (word & TextNotAscii) || word > m_in.size() - m_at - 4)
            return false;
        at = m_at + 4;
        length = word;
        m_at = at + word;
        return true;
    }
    // A text: a part of the held string, inline, where heldText finds one.
    [[gnu::always_inline]] KString text()
    {
        size_t at = 0;
        uint32_t length = 0;
        if (heldText(at, length))
            return KStringBytes::heldPart(*m_whole, at, length);
        return textSlow();
    }
    // text()'s answer put in into (an entry just made) without a string
    // made and moved for it.
    [[gnu::always_inline]] void textTo(KString& into)
    {
        size_t at = 0;
        uint32_t length = 0;
        if (heldText(at, length))
            KStringBytes::putHeldPart(into, *m_whole, at, length);
        else
            into = textSlow();
    }
    [[gnu::noinline]] KString textSlow()
    {
        bool ascii = true;
        const std::string_view raw = textBytes(ascii);
        // Most texts are paths and names in ASCII: taken as they are.
        if (ascii) {
            if (m_whole && !raw.empty())
                return KStringBytes::heldPart(*m_whole, size_t(raw.data() - m_in.data()), raw.size());
            if (m_sharesTexts && !raw.empty()) {
                const size_t at = size_t(raw.data() - m_in.data());
                if (m_held.isNull() || at < m_heldAt || at - m_heldAt + raw.size() > size_t(m_held.length())) {
                    m_heldAt = at;
                    m_held = KString::fromLatin1(m_in.substr(at, std::max(raw.size(), SharedStretch)));
                }
                if (!m_held.isNull())
                    return KStringBytes::sharedPart(m_held, int(at - m_heldAt), int(raw.size()));
            }
            return KString(raw.data(), int(raw.size()));
        }
        return KString::fromUtf8(raw.data(), int(raw.size()));
    }
    SegmentDigest digest()
    {
        SegmentDigest value{};
        if (take(value.size()))
            std::memcpy(value.data(), m_in.data() + m_at - value.size(), value.size());
        return value;
    }
    // A count of records each at least minimum bytes long: refused when the
    // bytes left cannot hold them.
    uint32_t count(size_t minimum)
    {
        const uint32_t n = u32();
        if (m_ok && minimum && n > (m_in.size() - m_at) / minimum)
            m_ok = false;
        return m_ok ? n : 0;
    }

private:
    // The next sizeof(T) bytes as a little-endian number; 0 past the end.
    template <class T>
    T little()
    {
        if (!take(sizeof(T)))
            return 0;
        T value = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&value, m_in.data() + m_at - sizeof(T), sizeof(T));
        } else {
            for (size_t i = 0; i < sizeof(T); ++i)
                value |= T(uint8_t(m_in[m_at - sizeof(T) + i])) << (8 * i);
        }
        return value;
    }
    bool take(size_t n)
    {
        if (!m_ok || n > m_in.size() - m_at) {
            m_ok = false;
            return false;
        }
        m_at += n;
        return true;
    }
    // Under the allocator's mapping threshold, so a stretch comes from the
    // heap; the texts lie before the record's questions, so the last
    // stretch copies at most this much that no text needs.
    static constexpr size_t SharedStretch = 60 * 1024;

    std::string_view m_in;
    size_t m_at = 0;
    bool m_ok = true;
    bool m_sharesTexts = false;
    const KString* m_whole = nullptr;
    KString m_held; // a copy of m_in's bytes from m_heldAt
    size_t m_heldAt = 0;
};

// A text as UTF-8 (a map key): an ASCII text's characters as they are held,
// viewed in place; any other text converted into scratch.
std::string_view nameView(const KString& text, std::string& scratch)
{
    if (!text.isUtf16()) {
        const char* held = text.constData();
        if (KUtf::isAscii(reinterpret_cast<const unsigned char*>(held), text.length()))
            return std::string_view(held, size_t(text.length()));
    }
    scratch = text.toUtf8().toStdString();
    return scratch;
}

// Whether a text begins with an ASCII prefix (the same bytes in UTF-8),
// tested on its characters as they are held.
bool startsWithAscii(const KString& text, std::string_view prefix)
{
    if (size_t(text.length()) < prefix.size())
        return false;
    if (!text.isUtf16())
        return std::memcmp(text.constData(), prefix.data(), prefix.size()) == 0;
    const uint16_t* held = reinterpret_cast<const uint16_t*>(text.constData());
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (held[i] != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

// Texts as UTF-8 map keys that live as long as this: an ASCII text that
// outlives it is viewed in place (no string of its own), any other is
// converted into a string kept here.
class NameKeys {
public:
    std::string_view operator()(const KString& text)
    {
        std::string converted;
        const std::string_view key = nameView(text, converted);
        if (converted.empty())
            return key.empty() ? std::string_view() : key;
        m_converted.push_front(std::move(converted));
        return m_converted.front();
    }

private:
    std::forward_list<std::string> m_converted;
};

// A text as UTF-8 (a map key): an ASCII text's characters as they are held.
std::string nameOf(const KString& text)
{
    if (!text.isUtf16()) {
        const char* held = text.constData();
        if (KUtf::isAscii(reinterpret_cast<const unsigned char*>(held), text.length()))
            return std::string(held, size_t(text.length()));
    }
    return text.toUtf8().toStdString();
}

SegmentDigest outputDigestOf(std::string_view stored)
{
    SegmentDigest digest{};
    if (stored.size() >= digest.size())
        std::memcpy(digest.data(), stored.data() + stored.size() - digest.size(), digest.size());
    return digest;
}

// Built once: every answer of every file names one.
const KString& kindName(int32_t kind)
{
    static const KString native("native:"), enumeration("enum:"), enumerationValue("enum value:"), element("element:"),
        value("value:"), folder("folder:"), datum("datum:"), other("kind:");
    switch (kind) {
    case TypeRecord::NativeType:
        return native;
    case TypeRecord::Enumeration:
        return enumeration;
    case TypeRecord::EnumerationValue:
        return enumerationValue;
    case TypeRecord::Element:
        return element;
    case TypeRecord::Value:
        return value;
    case TypeRecord::Folder:
        return folder;
    case TypeRecord::Datum:
        return datum;
    default:
        return other;
    }
}

// The text's digest with its states companion's (or a mark that there is
// none): a companion's machines compile into the file's compounds. The
// companion's text is the one the load compiled (its states unit), so no
// file is read again here.
SegmentDigest fileDigestOf(Compiler& compiler, const SourceUnit* unit, const KnownFileDigest& known)
{
    static const KString suffix(".kivo"), statesSuffix(".states.kivo");
    const bool hasCompanion = unit->path.endsWith(suffix) && !unit->path.endsWith(statesSuffix);
    const SourceUnit* states = hasCompanion ? compiler.unitRecord(unit).statesUnit : nullptr;
    if (known) {
        const KString companion =
            hasCompanion ? unit->path.left(unit->path.length() - suffix.length()) + statesSuffix : KString();
        if (const SegmentDigest* digest = known(unit->path, hasCompanion ? &companion : nullptr, states != nullptr))
            return *digest;
    }
    // A digest of the texts' own digests, which a parse-ahead worker takes
    // beside the parse: no text is read again on the load's thread.
    std::string bytes;
    auto append = [&bytes](const SegmentDigest& digest) {
        bytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    };
    append(textDigestOf(*unit));
    if (hasCompanion) {
        if (states) {
            bytes.append("\0states\0", 8);
            append(textDigestOf(*states));
        } else {
            bytes.append("\0no states\0", 11);
        }
    }
    return segmentDigestOf(bytes);
}

// The files with every text in memory of its own: they outlive the units
// their names were read from.
std::vector<BuildRecord::File> ownedCopy(std::vector<BuildRecord::File> files)
{
    for (BuildRecord::File& file : files) {
        file.path.ensureOwned();
        for (BuildRecord::Answer& answer : file.answers) {
            answer.name.ensureOwned();
            answer.resolved.ensureOwned();
        }
    }
    return files;
}

} // namespace

// The record's files by path (UTF-8, as nameOf gives it): looked up once
// per loaded file. Keys are views of the record's paths where those hold
// their UTF-8 bytes, so the record must outlive it.
class FilesByPath {
public:
    explicit FilesByPath(const BuildRecord& record)
    {
        m_byPath.reserve(record.files.size());
        for (const BuildRecord::File& file : record.files)
            m_byPath.emplace(m_keys(file.path), &file);
    }
    const BuildRecord::File* find(std::string_view path) const
    {
        const auto found = m_byPath.find(path);
        return found == m_byPath.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<std::string_view, const BuildRecord::File*> m_byPath;
    NameKeys m_keys;
};

namespace {

FilesByPath filesByPath(const BuildRecord& record)
{
    return FilesByPath(record);
}

const BuildRecord::File* fileIn(const FilesByPath& byPath, const KString& path)
{
    std::string scratch;
    return byPath.find(nameView(path, scratch));
}

} // namespace

const BuildRecord::File* BuildRecord::file(const KString& path) const
{
    for (const File& f : files) {
        if (f.path == path)
            return &f;
    }
    return nullptr;
}

namespace {

// The stored form without its trailing check.
void writeRecord(RecordWriter& w, const BuildRecord& record)
{
    w.raw("KBLD");
    w.u32(RecordVersion);
    w.text(binaryCacheBuildId());
    w.text(record.mainPath);
    w.u32(record.linkDigest);
    w.u32(uint32_t(record.extraUnits.size()));
    for (const KString& extra : record.extraUnits)
        w.text(extra);
    w.u32(uint32_t(record.files.size()));
    for (const BuildRecord::File& file : record.files) {
        w.text(file.path);
        w.digest(file.textDigest);
        w.u32(uint32_t(file.answers.size()));
        for (const BuildRecord::Answer& answer : file.answers) {
            w.text(answer.name);
            w.text(answer.resolved);
        }
    }
    w.u32(uint32_t(record.compounds.size()));
    for (const BuildRecord::Compound& compound : record.compounds) {
        w.text(compound.name);
        w.text(compound.file);
        w.digest(compound.inputKey);
        w.digest(compound.interface);
        w.digest(compound.output);
        w.u32(uint32_t(compound.imports.size()));
        for (const Segment::Import& import : compound.imports) {
            w.text(import.name);
            w.digest(import.interface);
        }
    }
    w.u64(uint64_t(record.startedNs));
    w.u32(uint32_t(record.questions.size()));
    for (const CompileInputs::Entry& entry : record.questions) {
        w.u32(uint32_t(uint8_t(entry.query)));
        w.u32(entry.flags);
        w.bytes(entry.path);
        w.bytes(entry.digest);
        w.stamp(entry.stamp);
    }
    w.bytes(record.moduleSegment);
}

} // namespace

std::string encodeBuildRecord(const BuildRecord& record)
{
    RecordWriter w;
    // About what the fields take, so that the bytes are not copied as they
    // grow.
    w.reserve(record.moduleSegment.size() + 256 * record.files.size() + 256 * record.compounds.size() +
        128 * record.questions.size() + 256);
    writeRecord(w, record);
    // A check for damage, as a stored segment's: another build's record is
    // refused by the identifier it holds.
    const SegmentDigest digest = storedSegmentDigestOf(w.out());
    w.digest(digest);
    return std::move(w.out());
}

namespace {

constexpr char PatchMagic[4] = {'K', 'B', 'L', 'P'};
// No patch crosses a multiple of this in the record file (appendPatch).
constexpr size_t PatchPage = 4096;

// The bytes RecordWriter::text writes for value: an ASCII text's
// characters as they are held, else its UTF-8 form (made in scratch).
std::string_view textForm(const KString& value, std::string& scratch)
{
    const size_t length = size_t(value.length());
    if (!value.isUtf16()) {
        const std::string_view held(value.constData(), length);
        if (KUtf::isAscii(reinterpret_cast<const unsigned char*>(held.data()), int(length)))
            return held;
    }
    const KString utf8 = value.toUtf8();
    scratch.assign(utf8.constData(), size_t(utf8.length()));
    return scratch;
}

// Equal bytes, the same place of the mapping at once (the record's
// questions are mostly views of it).
inline bool sameBytes(std::string_view stored, std::string_view value)
{
    return stored.size() == value.size() &&
        (stored.empty() || stored.data() == value.data() ||
            std::memcmp(stored.data(), value.data(), stored.size()) == 0);
}

// Walks a record against a stored base form, field by field in the order
// writeRecord writes them: what a patch cannot hold must be the base's.
class BaseComparer {
public:
    explicit BaseComparer(std::string_view base) : m_r(base) { }
    bool same() const { return m_same && m_r.ok(); }
    RecordReader& reader() { return m_r; }
    void number(uint32_t value)
    {
        if (m_r.u32() != value)
            m_same = false;
    }
    // The usual text, the very part of the mapping the base form holds at
    // this place, inline; any other by textSlow.
    [[gnu::always_inline]] void text(const KString& value)
    {
        const size_t at = m_r.at();
        if (std::endian::native == std::endian::little && m_same && m_r.ok() && m_r.left() >= 4 && !value.isUtf16()) {
            uint32_t word = 0;
            std::memcpy(&word, m_r.view().data() + at, 4);
            if (!(word & TextNotAscii) && word == uint32_t(value.length()) && word <= m_r.left() - 4 && word > 0 &&
                value.constData() == m_r.view().data() + at + 4) {
                m_r.raw(4 + size_t(word));
                return;
            }
        }
        textSlow(value);
    }
    [[gnu::noinline]] void textSlow(const KString& value)
    {
        bool ascii = true;
        const std::string_view stored = m_r.textBytes(ascii);
        if (!same())
            return;
        if (ascii) {
            // A text read as a part of the mapping at this very place holds
            // these bytes (only ASCII texts are read as parts): the edit's
            // record mostly keeps the last one's texts. Equal 8-bit units
            // are an ASCII text, written as these bytes unmarked.
            if (!value.isUtf16() && size_t(value.length()) == stored.size() &&
                (stored.empty() || value.constData() == stored.data() ||
                    std::memcmp(value.constData(), stored.data(), stored.size()) == 0))
                return;
            if (!value.isUtf16() || textForm(value, m_scratch) != stored)
                m_same = false;
            return;
        }
        // A marked text's bytes are never ASCII, so equal UTF-8 forms have
        // the same mark.
        if (textForm(value, m_scratch) != stored)
            m_same = false;
    }
    void digest(const SegmentDigest& value)
    {
        if (m_r.digest() != value)
            m_same = false;
    }

private:
    RecordReader m_r;
    bool m_same = true;
    std::string m_scratch;
};

// The patch that makes stored's base form into record ("KBLP", its
// length, the base form's check, the fields, its own check), or nothing
// when record differs from the base form in more than a patch holds.
std::optional<std::string> patchOf(const BuildRecord& record, const StoredRecordForm& stored)
{
    if (stored.held.isNull() || stored.baseEnd < 8 || stored.baseEnd - 8 > size_t(stored.held.length()))
        return std::nullopt;
    BaseComparer c(std::string_view(stored.held.constData(), stored.baseEnd - 8));
    RecordReader& r = c.reader();
    RecordWriter files, compounds, questions;
    uint32_t fileCount = 0, compoundCount = 0, questionCount = 0;
    c.text(binaryCacheBuildId());
    c.text(record.mainPath);
    c.number(record.linkDigest);
    c.number(uint32_t(record.extraUnits.size()));
    for (const KString& extra : record.extraUnits)
        c.text(extra);
    c.number(uint32_t(record.files.size()));
    for (size_t i = 0; i < record.files.size() && c.same(); ++i) {
        const BuildRecord::File& file = record.files[i];
        c.text(file.path);
        if (r.digest() != file.textDigest) {
            files.u32(uint32_t(i));
            files.digest(file.textDigest);
            ++fileCount;
        }
        c.number(uint32_t(file.answers.size()));
        for (size_t j = 0; j < file.answers.size() && c.same(); ++j) {
            c.text(file.answers[j].name);
            c.text(file.answers[j].resolved);
        }
    }
    c.number(uint32_t(record.compounds.size()));
    for (size_t i = 0; i < record.compounds.size() && c.same(); ++i) {
        const BuildRecord::Compound& compound = record.compounds[i];
        c.text(compound.name);
        c.text(compound.file);
        const SegmentDigest key = r.digest(), interface = r.digest(), output = r.digest();
        if (key != compound.inputKey || interface != compound.interface || output != compound.output) {
            compounds.u32(uint32_t(i));
            compounds.digest(compound.inputKey);
            compounds.digest(compound.interface);
            compounds.digest(compound.output);
            ++compoundCount;
        }
        c.number(uint32_t(compound.imports.size()));
        for (size_t j = 0; j < compound.imports.size() && c.same(); ++j) {
            c.text(compound.imports[j].name);
            c.digest(compound.imports[j].interface);
        }
    }
    r.u64(); // the start time, always in the patch
    c.number(uint32_t(record.questions.size()));
    for (size_t i = 0; i < record.questions.size() && c.same(); ++i) {
        const CompileInputs::Entry& entry = record.questions[i];
        c.number(uint32_t(uint8_t(entry.query)));
        const uint32_t flags = r.u32();
        if (!sameBytes(r.bytes(), entry.path.view()))
            return std::nullopt;
        bool same = sameBytes(r.bytes(), entry.digest.view()) && flags == entry.flags;
        const uint32_t stamped = r.u32();
        if (stamped != (entry.stamp ? 1u : 0u))
            same = false;
        if (stamped == 1) {
            FS::FileStamp stamp;
            stamp.device = r.u64();
            stamp.inode = r.u64();
            stamp.size = r.u64();
            stamp.modifiedNs = int64_t(r.u64());
            stamp.changedNs = int64_t(r.u64());
            if (entry.stamp &&
                (stamp.device != entry.stamp->device || stamp.inode != entry.stamp->inode ||
                    stamp.size != entry.stamp->size || stamp.modifiedNs != entry.stamp->modifiedNs ||
                    stamp.changedNs != entry.stamp->changedNs))
                same = false;
        }
        if (same)
            continue;
        questions.u32(uint32_t(i));
        questions.u32(entry.flags);
        questions.bytes(entry.digest);
        questions.stamp(entry.stamp);
        ++questionCount;
    }
    const bool moduleChanged = r.bytes() != record.moduleSegment;
    if (!c.same() || !r.atEnd())
        return std::nullopt;
    RecordWriter w;
    w.raw(std::string_view(PatchMagic, 4));
    w.u32(0); // the length, below
    w.digest(stored.baseCheck);
    w.u64(uint64_t(record.startedNs));
    w.u32(fileCount);
    w.raw(files.out());
    w.u32(compoundCount);
    w.raw(compounds.out());
    w.u32(questionCount);
    w.raw(questions.out());
    w.u32(moduleChanged ? 1 : 0);
    if (moduleChanged)
        w.bytes(record.moduleSegment);
    std::string patch = std::move(w.out());
    const uint32_t length = uint32_t(patch.size() - 8);
    for (int i = 0; i < 4; ++i)
        patch[4 + size_t(i)] = char((length >> (8 * i)) & 0xFF);
    const SegmentDigest check = storedSegmentDigestOf(patch);
    patch.append(reinterpret_cast<const char*>(check.data()), check.size());
    return patch;
}

// The patch appended to the record file at path in one write, when the
// file is still the one stored describes and its patches stay below half
// its base form. A patch never crosses a multiple of PatchPage in the file
// (zeros fill the rest of the page before it when it would): a write
// within a page is seen whole or not at all by a reader, which takes the
// file's size after the page's bytes are in place, so no reader meets half
// a patch. The appenders of a file take its lock in turn, so that each
// finds where the last one ended. A write that put only a part of the
// patch there removes the file (a reader would refuse it): false then, as
// when nothing was written.
bool appendPatch(const KString& path, const StoredRecordForm& stored, std::string_view patch)
{
    if (patch.size() > PatchPage)
        return false;
    std::string name;
    if (!KFile::systemPath(path, name))
        return false;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info { };
    bool ok = ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        uint64_t(info.st_dev) == stored.device && uint64_t(info.st_ino) == stored.inode &&
        size_t(info.st_size) >= stored.baseEnd + sizeof(SegmentDigest);
    const size_t size = ok ? size_t(info.st_size) : 0;
    const size_t room = PatchPage - size % PatchPage;
    const size_t fill = patch.size() <= room ? 0 : room;
    ok = ok && size - stored.baseEnd + fill + patch.size() <= stored.baseEnd / 2;
    bool cut = false;
    if (ok) {
        std::string bytes(fill, '\0');
        bytes.append(patch);
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), off_t(size));
        ok = written == ssize_t(bytes.size());
        cut = !ok && written > 0;
    }
    ::close(fd);
    if (cut)
        KFile::remove(path);
    return ok;
}

} // namespace

bool storeBuildRecord(const KString& path, const BuildRecord& record, const StoredRecordForm* stored, bool* patched)
{
    if (patched)
        *patched = false;
    if (stored) {
        const std::optional<std::string> patch = patchOf(record, *stored);
        if (patch && appendPatch(path, *stored, *patch)) {
            if (patched)
                *patched = true;
            return true;
        }
    }
    std::unique_ptr<PreparedCacheFile> file = PreparedCacheFile::create(path, {});
    if (!file)
        return false;
    StoredDigest check;
    RecordWriter w([&](std::string_view part) {
        check.add(part);
        file->append(part);
    });
    writeRecord(w, record);
    w.flush();
    const SegmentDigest digest = check.finish();
    file->append(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    return file->finish();
}

namespace {

// The record in bytes, checked whole: the base form's check and every
// patch's, the last patch of that base applied. With mapped (bytes'
// mapping), its texts are parts of the mapping, taken over once the
// magic and version have been read from it; with form, where it lies.
std::optional<BuildRecord> decodeRecord(
    std::string_view bytes, std::string_view origin, MappedStoredFile* mapped, StoredRecordForm* form)
{
    auto refuse = [&](const char* why) {
        KDebug() << "Dropping build record " << origin << ": " << why << "\n";
        return std::optional<BuildRecord>();
    };
    constexpr size_t DigestSize = sizeof(SegmentDigest);
    if (bytes.size() < 8 + DigestSize)
        return refuse("too short");
    if (bytes.substr(0, 4) != "KBLD")
        return refuse("not a build record");
    RecordReader version(bytes.substr(4, 4));
    if (version.u32() != RecordVersion)
        return refuse("another version");
    // The magic and version are where the held string's header goes: the
    // base form's check takes them from here.
    const std::string lead(bytes.substr(0, 8));
    const KString held = mapped ? mapped->take(8) : KString();
    const std::string_view body = bytes.substr(8);
    RecordReader r = held.isNull() ? RecordReader(body, true) : RecordReader(body, held);
    const KString build = r.text();
    BuildRecord record;
    r.textTo(record.mainPath);
    record.linkDigest = r.u32();
    const uint32_t extras = r.count(4);
    record.extraUnits.reserve(extras);
    for (uint32_t i = 0; i < extras && r.ok(); ++i)
        record.extraUnits.push_back(r.text());
    const uint32_t files = r.count(4 + DigestSize + 4);
    record.files.reserve(files);
    // Each entry is made where it stays (a record refused drops them all).
    for (uint32_t i = 0; i < files && r.ok(); ++i) {
        BuildRecord::File& file = record.files.emplace_back();
        r.textTo(file.path);
        file.textDigest = r.digest();
        const uint32_t answers = r.count(8);
        file.answers.reserve(answers);
        for (uint32_t j = 0; j < answers && r.ok(); ++j) {
            BuildRecord::Answer& answer = file.answers.emplace_back();
            r.textTo(answer.name);
            r.textTo(answer.resolved);
        }
    }
    const uint32_t compounds = r.count(8 + 3 * DigestSize + 4);
    record.compounds.reserve(compounds);
    for (uint32_t i = 0; i < compounds && r.ok(); ++i) {
        BuildRecord::Compound& compound = record.compounds.emplace_back();
        r.textTo(compound.name);
        r.textTo(compound.file);
        compound.inputKey = r.digest();
        compound.interface = r.digest();
        compound.output = r.digest();
        const uint32_t imports = r.count(4 + DigestSize);
        compound.imports.reserve(imports);
        for (uint32_t j = 0; j < imports && r.ok(); ++j) {
            Segment::Import& import = compound.imports.emplace_back();
            r.textTo(import.name);
            import.interface = r.digest();
        }
    }
    record.startedNs = int64_t(r.u64());
    // A question's digest and stamp, as the base form and a patch give them.
    auto readAnswer = [&held](RecordReader& in, CompileInputs::Entry& entry) {
        // Parts of the mapping where the record holds it, copies otherwise.
        if (held.isNull())
            entry.digest = std::string(in.bytes());
        else
            entry.digest.hold(in.bytes(), held);
        const uint32_t stamped = in.u32();
        if (stamped > 1) {
            in.fail();
        } else if (stamped) {
            FS::FileStamp stamp;
            stamp.device = in.u64();
            stamp.inode = in.u64();
            stamp.size = in.u64();
            stamp.modifiedNs = int64_t(in.u64());
            stamp.changedNs = int64_t(in.u64());
            entry.stamp = stamp;
        } else {
            entry.stamp.reset();
        }
    };
    const uint32_t questions = r.count(4 * 5);
    record.questions.reserve(questions);
    for (uint32_t i = 0; i < questions && r.ok(); ++i) {
        CompileInputs::Entry& entry = record.questions.emplace_back();
        const uint32_t query = r.u32();
        if (query != uint32_t(CompileInputs::Query::Exists) && query != uint32_t(CompileInputs::Query::Bytes) &&
            query != uint32_t(CompileInputs::Query::Folder) && query != uint32_t(CompileInputs::Query::Listing))
            return refuse("an unknown drive question");
        entry.query = CompileInputs::Query(char(query));
        entry.flags = r.u32();
        if (held.isNull())
            entry.path = std::string(r.bytes());
        else
            entry.path.hold(r.bytes(), held);
        readAnswer(r, entry);
        if (!r.ok())
            return refuse("a damaged stamp");
    }
    record.moduleSegment = std::string(r.bytes());
    if (!r.ok() || r.left() < DigestSize)
        return refuse("truncated");
    const size_t baseEnd = 8 + r.at();
    const SegmentDigest baseCheck = r.digest();
    StoredDigest check;
    check.add(lead);
    check.add(body.substr(0, baseEnd - 8));
    if (check.finish() != baseCheck)
        return refuse("digest mismatch");
    if (build != binaryCacheBuildId())
        return refuse("another build");
    // The patches, each checked whole; the last of this base form applies.
    size_t patchAt = 0, patchEnd = 0;
    while (!r.atEnd()) {
        // Zeros to the next page (or the end) before a patch that would
        // have crossed it.
        if (body[r.at()] == '\0') {
            const size_t fill = std::min(r.left(), PatchPage - (8 + r.at()) % PatchPage);
            const std::string_view zeros = r.raw(fill);
            if (zeros.find_first_not_of('\0') != std::string_view::npos)
                return refuse("bytes past the record");
            continue;
        }
        const size_t start = r.at();
        const std::string_view magic = r.raw(4);
        const uint32_t length = r.u32();
        if (!r.ok() || magic != std::string_view(PatchMagic, 4))
            return refuse("bytes past the record");
        if (length < DigestSize || r.left() < size_t(length) + DigestSize)
            return refuse("a patch cut short");
        const size_t fields = r.at();
        r.raw(length);
        if (storedSegmentDigestOf(body.substr(start, 8 + size_t(length))) != r.digest())
            return refuse("a damaged patch");
        if (body.substr(fields, DigestSize) ==
            std::string_view(reinterpret_cast<const char*>(baseCheck.data()), DigestSize)) {
            patchAt = fields + DigestSize;
            patchEnd = fields + length;
        }
    }
    if (patchEnd > 0) {
        RecordReader p =
            held.isNull() ? RecordReader(body.substr(0, patchEnd), true) : RecordReader(body.substr(0, patchEnd), held);
        p.raw(patchAt);
        record.startedNs = int64_t(p.u64());
        const uint32_t changedFiles = p.count(4 + DigestSize);
        for (uint32_t i = 0; i < changedFiles && p.ok(); ++i) {
            const uint32_t at = p.u32();
            const SegmentDigest digest = p.digest();
            if (at >= record.files.size())
                return refuse("a patch of another record");
            record.files[at].textDigest = digest;
        }
        const uint32_t changedCompounds = p.count(4 + 3 * DigestSize);
        for (uint32_t i = 0; i < changedCompounds && p.ok(); ++i) {
            const uint32_t at = p.u32();
            const SegmentDigest key = p.digest(), interface = p.digest(), output = p.digest();
            if (at >= record.compounds.size())
                return refuse("a patch of another record");
            record.compounds[at].inputKey = key;
            record.compounds[at].interface = interface;
            record.compounds[at].output = output;
        }
        const uint32_t changedQuestions = p.count(4 * 4);
        for (uint32_t i = 0; i < changedQuestions && p.ok(); ++i) {
            const uint32_t at = p.u32();
            if (at >= record.questions.size())
                return refuse("a patch of another record");
            record.questions[at].flags = p.u32();
            readAnswer(p, record.questions[at]);
        }
        const uint32_t moduleChanged = p.u32();
        if (moduleChanged > 1)
            p.fail();
        else if (moduleChanged)
            record.moduleSegment = std::string(p.bytes());
        if (!p.ok() || !p.atEnd())
            return refuse("a damaged patch");
    }
    if (form && !held.isNull() && mapped) {
        form->held = held;
        form->baseEnd = baseEnd;
        form->baseCheck = baseCheck;
        form->fileSize = bytes.size();
        form->device = mapped->device();
        form->inode = mapped->inode();
    }
    return record;
}

} // namespace

std::optional<BuildRecord> decodeBuildRecord(std::string_view bytes, std::string_view origin)
{
    return decodeRecord(bytes, origin, nullptr, nullptr);
}

std::optional<BuildRecord> readBuildRecord(const KString& path, StoredRecordForm* form)
{
    MappedStoredFile bytes(path);
    if (!bytes.opened())
        return std::nullopt;
    return decodeRecord(bytes.bytes(), nameOf(path), &bytes, form);
}

std::vector<BuildRecord::File> loadedFiles(
    Compiler& compiler, FS::Drive* drive, const KnownFileDigest& known, const std::vector<const SourceUnit*>& roots)
{
    std::vector<BuildRecord::File> files;
    std::vector<const SourceUnit*> queue;
    std::unordered_set<const SourceUnit*> seen;
    for (const SourceUnit* root : roots) {
        if (seen.insert(root).second)
            queue.push_back(root);
    }
    if (const SourceUnit* main = compiler.mainUnit(); main && roots.empty()) {
        queue.push_back(main);
        seen.insert(main);
        // The extra units are roots as the main file is, in their order.
        for (const SourceUnit* extra : compiler.extraUnits()) {
            if (seen.insert(extra).second)
                queue.push_back(extra);
        }
    }
    for (size_t i = 0; i < queue.size(); ++i) {
        const SourceUnit* unit = queue[i];
        BuildRecord::File file;
        file.path = unit->path;
        file.textDigest = fileDigestOf(compiler, unit, known);
        // Every name written in the unit (and the longer names below it),
        // with what it resolved to.
        std::vector<const TypeReference*> references;
        if (unit->program) {
            for (const IR::ProgramTypeReference& entry : unit->program->typeReferences) {
                if (entry.reference)
                    references.push_back(entry.reference);
            }
        }
        if (const Vador::MachineCompiler* machine = compiler.unitRecord(unit).machine) {
            for (const TypeReference* reference : machine->referencedTypes())
                references.push_back(reference);
        }
        for (size_t k = 0; k < references.size(); ++k) {
            const TypeReference* reference = references[k];
            for (const TypeReference* child : reference->children)
                references.push_back(child);
            const TypeRecord& record = compiler.typeRecord(reference);
            BuildRecord::Answer answer;
            answer.name = reference->name;
            if (record.kind == TypeRecord::Component && record.target) {
                const auto* target = static_cast<const SourceUnit*>(record.target);
                static const KString filePrefix("file:");
                answer.resolved = filePrefix + target->path;
                if (seen.insert(target).second)
                    queue.push_back(target);
            } else if (record.kind == TypeRecord::Unresolved) {
                static const KString missing("missing");
                answer.resolved = missing;
            } else {
                answer.resolved = kindName(record.kind) + record.name;
            }
            file.answers.push_back(std::move(answer));
        }
        files.push_back(std::move(file));
    }
    // The project style file applies to every compound.
    BuildRecord::File style;
    style.path = compiler.projectDirectory() + Compiler::projectStyleFileName();
    const KString styleText = drive && drive->rawFileExists(style.path) ? drive->rawFile(style.path) : KString();
    style.textDigest = segmentDigestOf(std::string_view(styleText.constData(), size_t(styleText.length())));
    files.push_back(std::move(style));
    return files;
}

WarmPlan planWarmCompile(const BuildRecord& last, const std::vector<BuildRecord::File>& now, const KString& mainPath,
    uint32_t linkDigest, const std::vector<KString>& extraUnits)
{
    WarmPlan plan;
    if (last.mainPath != mainPath) {
        plan.cold = KString("the record is of another main file");
        return plan;
    }
    if (last.linkDigest != linkDigest) {
        plan.cold = KString("the record is of another link digest");
        return plan;
    }
    // Files in both: dirty when their text or an answer changed. A file new
    // to the load is compiled; a file gone takes its compounds with it (the
    // files whose answers named it changed, so they are dirty).
    std::set<std::string> changed;
    std::set<std::string> seen;
    const auto lastFiles = filesByPath(last);
    for (const BuildRecord::File& file : now) {
        const BuildRecord::File* before = fileIn(lastFiles, file.path);
        if (!before) {
            plan.added.push_back(file.path);
            continue;
        }
        seen.insert(nameOf(file.path));
        bool same = before->textDigest == file.textDigest && before->answers.size() == file.answers.size();
        for (size_t i = 0; same && i < file.answers.size(); ++i)
            same = before->answers[i].name == file.answers[i].name &&
                before->answers[i].resolved == file.answers[i].resolved;
        if (!same)
            changed.insert(nameOf(file.path));
    }
    for (const BuildRecord::File& file : last.files) {
        if (!seen.count(nameOf(file.path)))
            plan.removed.push_back(file.path);
    }
    // The style file has no compound: a change to it reaches every one.
    if (!now.empty() && changed.count(nameOf(now.back().path)))
        plan.cold = KString("the project style changed");
    for (const BuildRecord::Compound& compound : last.compounds) {
        if (changed.count(nameOf(compound.file)))
            plan.dirty.push_back(compound.name);
    }
    // The extra units are loaded in their order after the files the main
    // file reaches, so another list may order the compounds otherwise: with
    // no file to compile there is no sub-compile to take the new order from.
    if (plan.cold.isEmpty() && last.extraUnits != extraUnits && plan.dirty.empty() && plan.added.empty() &&
        plan.removed.empty())
        plan.cold = KString("the extra units changed");
    return plan;
}

bool answersUnchanged(const BuildRecord& last, FS::Drive* drive, KString& why, size_t& filesRead,
    std::vector<std::string>* changedFiles, const DriveAnswers* earlier, const std::unordered_set<std::string>* noticed,
    Restamps* restamps)
{
    filesRead = 0;
    if (changedFiles)
        changedFiles->clear();
    if (restamps) {
        // Before any stamp is taken here; a replay's were taken after its
        // own start (none known: no stamp is sure against the moment 0).
        restamps->startedNs = earlier ? earlier->startedNs : wallClockNs();
        restamps->stamps.assign(last.questions.size(), std::nullopt);
    }
    if (last.questions.empty() || !drive) {
        why = KString("the record has no drive answers");
        return false;
    }
    // One answer per question: a compile asks some of them many times. What
    // the drive said just before (a replay of the same questions) is taken
    // as asked here.
    std::unordered_map<std::string, std::string> answers;
    // Keyed by views of the record's paths, which outlive the map.
    std::unordered_map<std::string_view, std::optional<FS::FileStamp>> stamps;
    // (With a replay's answers the drive is asked hardly any stamp here.)
    if (!earlier)
        stamps.reserve(last.questions.size());
    static const std::optional<FS::FileStamp> NoStamp;
    // The replay's stamp of a path, if it took one.
    auto earlierStamp = [&](std::string_view path) -> const DriveAnswers::Stamp* {
        if (!earlier)
            return nullptr;
        const auto found = earlier->stamps.find(path);
        return found == earlier->stamps.end() ? nullptr : &found->second;
    };
    // The stamp of a path as the drive gives it now, asked once.
    auto stampNow = [&](std::string_view path) -> const std::optional<FS::FileStamp>& {
        if (const DriveAnswers::Stamp* stamp = earlierStamp(path))
            return stamp->stamp;
        auto stamp = stamps.find(path);
        if (stamp == stamps.end())
            stamp = stamps.emplace(path, drive->stamp(KString::fromUtf8(path.data(), int(path.size())))).first;
        return stamp->second;
    };
    std::string key;
    std::string noticedPath;
    for (size_t q = 0; q < last.questions.size(); ++q) {
        const CompileInputs::Entry& entry = last.questions[q];
        // A read without a stamp was of bytes no file holds (an unsaved
        // text): it is asked whatever the notices say.
        if (noticed && (entry.query != CompileInputs::Query::Bytes || entry.stamp) &&
            !noticed->count(noticedPath.assign(entry.path.view())))
            continue;
        const bool bytes = entry.query == CompileInputs::Query::Bytes;
        if (bytes && entry.stamp) {
            if (stampShowsUnchanged(*entry.stamp, stampNow(entry.path), last.startedNs)) {
                if (restamps)
                    restamps->stamps[q] = entry.stamp;
                continue;
            }
        }
        // A path the drive gives a stamp is a regular file, so no folder:
        // "not a folder" is answered by the stamp its bytes' question takes
        // next, with no question of its own (the loader asks it of every
        // file it loads).
        if (entry.query == CompileInputs::Query::Folder && entry.digest == "0" && stampNow(entry.path))
            continue;
        DriveAnswers::key(key, char(entry.query), entry.flags, entry.path);
        std::string_view answer;
        bool answered = false;
        // The stamp taken before the answer was read, if one was.
        const std::optional<FS::FileStamp>* before = &NoStamp;
        if (const DriveAnswers::Stamp* stamp = bytes ? earlierStamp(entry.path) : nullptr) {
            // The replay's recorded stamp showed the file unchanged: its
            // recorded digest is the answer, and that stamp stays sure.
            if (!stamp->sureDigest.empty()) {
                answer = stamp->sureDigest;
                answered = true;
                before = &stamp->stamp;
            }
        }
        if (!answered && earlier) {
            if (const auto found = earlier->answers.find(key); found != earlier->answers.end()) {
                answer = found->second;
                answered = true;
                const DriveAnswers::Stamp* stamp = bytes ? earlierStamp(entry.path) : nullptr;
                if (stamp && stamp->readAfter)
                    before = &stamp->stamp;
            }
        }
        if (!answered) {
            auto asked = answers.find(key);
            if (asked == answers.end()) {
                if (bytes)
                    ++filesRead;
                // Stamped first, so the stamp is of these bytes or older.
                if (bytes)
                    (void)stampNow(entry.path);
                asked = answers
                            .emplace(key,
                                CompileInputs::answer(drive, entry.query, entry.flags,
                                    KString::fromUtf8(entry.path.data(), int(entry.path.size()))))
                            .first;
            }
            answer = asked->second;
            // A stamp given by the replay for a path it did not read was
            // taken before this read as well.
            if (bytes)
                before = &stampNow(entry.path);
        }
        if (answer != entry.digest) {
            const KString path = KString::fromUtf8(entry.path.data(), int(entry.path.size()));
            if (changedFiles && why.isEmpty())
                why = KString("the drive's answer changed: ") + path;
            if (changedFiles && bytes) {
                if (std::find(changedFiles->begin(), changedFiles->end(), entry.path) == changedFiles->end())
                    changedFiles->push_back(entry.path.str());
                continue;
            }
            if (changedFiles)
                changedFiles->clear();
            why = KString("the drive's answer changed: ") + path;
            return false;
        }
        if (restamps && bytes)
            restamps->stamps[q] = *before;
    }
    return !changedFiles || changedFiles->empty();
}

void restampRecord(BuildRecord& record, const Restamps& restamps)
{
    if (restamps.stamps.size() != record.questions.size())
        return;
    for (size_t q = 0; q < record.questions.size(); ++q) {
        CompileInputs::Entry& entry = record.questions[q];
        if (restamps.stamps[q])
            entry.stamp = restamps.stamps[q];
        else if (entry.stamp && !stampShowsUnchanged(*entry.stamp, entry.stamp, record.startedNs))
            entry.stamp.reset();
    }
    record.startedNs = restamps.startedNs;
}

std::vector<KString> recompileClosure(const BuildRecord& last, std::vector<KString> dirty,
    const std::function<bool(const KString& compound)>& interfaceChanged)
{
    // Keyed by views of the names (dirty's and the record's, which outlive
    // the sets): each step walks every compound of the record.
    NameKeys keys;
    std::unordered_set<std::string_view> done;
    for (const KString& name : dirty)
        done.insert(keys(name));
    std::vector<KString> step = dirty;
    std::string scratch;
    while (!step.empty()) {
        std::unordered_set<std::string_view> changedInterfaces;
        for (const KString& name : step) {
            if (interfaceChanged(name))
                changedInterfaces.insert(keys(name));
        }
        std::vector<KString> next;
        for (const BuildRecord::Compound& compound : last.compounds) {
            const std::string_view name = keys(compound.name);
            if (done.count(name))
                continue;
            for (const Segment::Import& import : compound.imports) {
                if (changedInterfaces.count(nameView(import.name, scratch))) {
                    next.push_back(compound.name);
                    done.insert(name);
                    break;
                }
            }
        }
        dirty.insert(dirty.end(), next.begin(), next.end());
        step = std::move(next);
    }
    return dirty;
}

WarmCompile::WarmCompile(bool stores) : m_stores(stores), m_units(std::make_unique<CompilerCache>())
{
}

WarmCompile::~WarmCompile() = default;

void WarmCompile::prepare(Compiler& compiler) const
{
    compiler.setOptions(m_options);
    compiler.setCancelToken(m_cancel);
    for (const KString& extra : m_extraUnits)
        compiler.addExtraUnit(extra);
}

KString WarmCompile::recordPath(const KString& mainPath)
{
    return StandardPaths::cachePath() + KString("/kivo-build-") + moduleCacheNameKey(mainPath) + KString(".record");
}

WarmCompile::RecordRead WarmCompile::readRecord(const KString& mainPath)
{
    RecordRead read;
    read.path = recordPath(mainPath);
    read.found = KFile::exists(read.path);
    if (read.found)
        read.record = readBuildRecord(read.path, &read.form);
    return read;
}

KString WarmCompile::linkPath(const KString& mainPath)
{
    return StandardPaths::cachePath() + KString("/kivo-build-") + moduleCacheNameKey(mainPath) + KString(".link");
}

KString WarmCompile::layoutPath(const KString& mainPath)
{
    return StandardPaths::cachePath() + KString("/kivo-build-") + moduleCacheNameKey(mainPath) + KString(".layout");
}

KString WarmCompile::packPath(const KString& mainPath)
{
    return StandardPaths::cachePath() + KString("/kivo-build-") + moduleCacheNameKey(mainPath) + KString(".segments");
}

SegmentPack* WarmCompile::lastPack()
{
    if (!m_packOpened && m_last && storing()) {
        m_packOpened = true;
        if (std::optional<SegmentPack> pack = SegmentPack::open(packPath(m_last->mainPath)))
            m_pack = std::make_unique<SegmentPack>(std::move(*pack));
    }
    return m_pack.get();
}

std::shared_ptr<const Segment> WarmCompile::keptSegment(
    const BuildRecord::Compound& compound, size_t index, WarmResult* result)
{
    if (index != SIZE_MAX && m_link.holds() && index < m_linkedOutputs.size() &&
        m_linkedOutputs[index] == compound.output) {
        // Only at its place: a layout is never copied to another.
        if (std::shared_ptr<const Segment> held = m_link.heldAt(index + 1, compound.name))
            return held;
    }
    std::shared_ptr<const Segment> segment = m_store.find(compound.inputKey);
    const auto known = m_keptOutputs.find(segmentDigestHex(compound.inputKey));
    if (segment && (known == m_keptOutputs.end() || known->second != compound.output))
        segment.reset();
    if (!segment && storing()) {
        // The file's trailing digest is the output digest of its bytes,
        // which the read checked: no encoding again.
        SegmentDigest output{};
        // The last cold compile's pack, else a file of its own (an edit's).
        SegmentPack* pack = lastPack();
        std::optional<Segment> stored;
        if (pack && pack->holds(compound.inputKey, compound.output))
            stored = pack->load(compound.inputKey, &output);
        if (!stored)
            stored = SegmentStore::load(compound.inputKey, &output);
        if (stored && output == compound.output) {
            segment = std::make_shared<const Segment>(std::move(*stored));
            if (result)
                ++result->segmentsLoaded;
            m_store.keep(segment, compound.inputKey); // the load checked the key
            m_keptOutputs[segmentDigestHex(compound.inputKey)] = compound.output;
        }
    }
    return segment;
}

// Writes a cold compile's stored segments into one pack file
// (segment_pack.h) on a thread of its own while the compile goes on with the
// rest of its record, the link's digest and its teardown: one file for the
// compile instead of one per compound (an open, a write, a link and a close
// each, 94-100 us of system time a file at 500 files), the forms queued
// since the last write handed to the system in one call. The pack is put in
// place once finish returns or the object is gone (or, when a write failed,
// nothing is, which costs a later compile the segments). At most QueuedBytes
// wait for the thread: past that the caller writes the queue itself instead
// of waiting for the thread to be scheduled (under load that wait took 5-6
// ms of a 500-file compile's 11 ms of forms at a 1 MiB bound), so the queue
// stays small without slowing the compile. The forms are waiting copies at
// the module's writing, the 2,000-file compile's second hump: at 8 MiB that
// hump, not the layout's start, was the peak (see the decisions).
class SegmentFileWriter {
public:
    explicit SegmentFileWriter(const KString& packPath) : m_pack(packPath) { }
    SegmentFileWriter(const SegmentFileWriter&) = delete;
    SegmentFileWriter& operator=(const SegmentFileWriter&) = delete;
    ~SegmentFileWriter() { finish(); }

    // The stored form of key, appended to the pack.
    void write(const SegmentDigest& key, std::string bytes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_finished)
            return;
        const bool wakes = m_queuedBytes < WakeBytes && m_queuedBytes + bytes.size() >= WakeBytes;
        m_queuedBytes += bytes.size();
        m_queue.emplace_back(key, std::move(bytes));
        if (!m_started) {
            m_started = true;
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
            }
        }
        if (!m_thread.joinable() || m_queuedBytes > QueuedBytes) {
            // No thread to be had, or the thread has not taken the queue:
            // the forms are written here. The pack's lock is taken before
            // the queue's goes, so that the forms reach the pack in the
            // order they were queued.
            std::vector<std::pair<SegmentDigest, std::string>> forms;
            forms.swap(m_queue);
            m_queuedBytes = 0;
            std::lock_guard<std::mutex> writing(m_packMutex);
            lock.unlock();
            (void)m_pack.add(forms);
            return;
        }
        lock.unlock();
        // The thread is woken once a batch is queued, not for each form: a
        // wake is a system call, about one per segment otherwise.
        if (wakes)
            m_ready.notify_one();
    }

    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_finished)
                return;
            m_finished = true;
        }
        m_ready.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_started)
            (void)m_pack.finish();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::vector<std::pair<SegmentDigest, std::string>> forms;
        for (;;) {
            m_ready.wait(lock, [this] { return m_queuedBytes >= WakeBytes || m_finished; });
            if (m_queue.empty())
                return;
            forms.clear();
            forms.swap(m_queue);
            m_queuedBytes = 0;
            std::unique_lock<std::mutex> writing(m_packMutex);
            lock.unlock();
            (void)m_pack.add(forms);
            writing.unlock();
            forms.clear();
            lock.lock();
        }
    }

    static constexpr size_t QueuedBytes = size_t(1) << 20;
    // What the thread is woken for; the rest waits for the next batch or
    // the finish.
    static constexpr size_t WakeBytes = size_t(1) << 18;

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::pair<SegmentDigest, std::string>> m_queue;
    size_t m_queuedBytes = 0;
    bool m_started = false;
    bool m_finished = false;
    std::thread m_thread;
    // Held by whoever writes to the pack (the thread, or a caller that
    // found the queue full); taken while m_mutex is held, never the other
    // way round.
    std::mutex m_packMutex;
    SegmentPackWriter m_pack;
};

void WarmCompile::keepSegment(const Segment& segment, const BuildRecord::Compound& entry, std::string stored,
    const std::map<std::string, SegmentDigest>& lastOutputs, std::shared_ptr<const Segment> shared,
    SegmentFileWriter* writer)
{
    const auto before = lastOutputs.find(segmentDigestHex(entry.inputKey));
    const bool known = before != lastOutputs.end() && before->second == entry.output;
    // A cold compile's pack replaces the last one: it takes every segment.
    // Else written whatever a file of the key holds unless the last record
    // has this very segment and its pack or file holds it (a damaged file
    // was removed on reading it): one of an earlier compile under the same
    // inputs may hold other bytes, which the output digest would refuse.
    if (storing() && writer) {
        writer->write(entry.inputKey, std::move(stored));
    } else if (storing() &&
        !(known &&
            ((lastPack() && lastPack()->holds(entry.inputKey, entry.output)) ||
                KFile::exists(SegmentStore::storedPath(entry.inputKey))))) {
        SegmentStore::writeFile(SegmentStore::storedPath(entry.inputKey), stored);
    }
    // A caller that keeps no compile (the command line) keeps no copy.
    if (!m_releasesUnits && (!known || !m_store.find(entry.inputKey))) {
        m_store.keep(shared ? std::move(shared) : std::make_shared<const Segment>(segment), entry.inputKey);
        m_keptOutputs[segmentDigestHex(entry.inputKey)] = entry.output;
    }
}

namespace {

// The stored link layout, two files. The link file: magic, format version,
// this build's identifier, the link digest, the digest digits of the module
// it laid out (the module cache entry's own header digest, which binds it to
// that payload), each compound's output digest in the record's order, the
// storedSegmentDigestOf and the size of the kept link's layout form
// (KeptLink::encode), then storedSegmentDigestOf all that. The layout file:
// the form alone. An edit whose link kept the seeded layouts writes only
// the link file (a few kilobytes), not the form again (hundreds). Each is
// replaced by a rename; a reader whose layout file is not the one the link
// file names (damaged, or another process's in between) drops both. The
// image is the module cache's payload, not a copy here.
constexpr char LinkMagic[4] = {'K', 'L', 'N', 'K'};
constexpr uint32_t LinkVersion = 3;
constexpr size_t LinkBuildIdLength = 40;
constexpr size_t LinkModuleDigestLength = 32;
constexpr size_t LinkModuleDigestAt = 12 + LinkBuildIdLength;
constexpr size_t LinkFixedLength = 4 + 4 + LinkBuildIdLength + 4 + LinkModuleDigestLength + 8;
// The form's digest and size, after the outputs.
constexpr size_t LinkFormFieldsLength = sizeof(SegmentDigest) + 8;

// The stored link file's head: all it holds but the module's digest and the
// form's digest and size (zeros in their places), known only later.
std::string unfinishedLink(uint32_t linkDigest, const std::vector<SegmentDigest>& outputs)
{
    std::string out;
    out.reserve(16 * outputs.size() + 128);
    out.append(LinkMagic, 4);
    out.append(reinterpret_cast<const char*>(&LinkVersion), 4);
    std::string build = binaryCacheBuildId().toStdString().substr(0, LinkBuildIdLength);
    build.resize(LinkBuildIdLength, '0');
    out.append(build);
    out.append(reinterpret_cast<const char*>(&linkDigest), 4);
    out.append(LinkModuleDigestLength, '0');
    const uint64_t count = outputs.size();
    out.append(reinterpret_cast<const char*>(&count), 8);
    for (const SegmentDigest& output : outputs)
        out.append(reinterpret_cast<const char*>(output.data()), output.size());
    out.append(LinkFormFieldsLength, '\0');
    return out;
}

// The layout file written unless formDigest is given (the form is the
// layout file's already, as a seeded form is), then the link file: the
// head with the module's and the form's digests in their places and its
// check. False when a step failed (a link file of the new form is then not
// put in place).
bool writeLink(const KString& path, const KString& layoutPath, std::string& head, std::string_view form,
    const std::optional<SegmentDigest>& formDigest, std::string_view moduleDigest)
{
    if (moduleDigest.size() < LinkModuleDigestLength || head.size() < LinkFixedLength + LinkFormFieldsLength)
        return false;
    const SegmentDigest digest = formDigest ? *formDigest : storedSegmentDigestOf(form);
    if (!formDigest && !writeCacheFile(layoutPath, std::string_view(), form))
        return false;
    head.replace(LinkModuleDigestAt, LinkModuleDigestLength, moduleDigest.substr(0, LinkModuleDigestLength));
    const uint64_t size = form.size();
    const size_t at = head.size() - LinkFormFieldsLength;
    std::memcpy(head.data() + at, digest.data(), digest.size());
    std::memcpy(head.data() + at + digest.size(), &size, 8);
    const SegmentDigest check = storedSegmentDigestOf(head);
    return writeCacheFile(path, head, std::string_view(reinterpret_cast<const char*>(check.data()), check.size()));
}

} // namespace

// What seedStoredLink reads: the stored layout of the main file, checked,
// and the module cache's payload it laid out, checked there. Nothing here
// touches the warm compile, so it may be read on a thread of its own.
struct WarmCompile::StoredLinkRead {
    // False when there is nothing to link over and nothing to say.
    bool found = false;
    // The layout file's mapping, which holds the form.
    std::shared_ptr<const MappedStoredFile> file;
    std::vector<SegmentDigest> outputs;
    std::string_view form;
    SegmentDigest formDigest{};
    std::optional<KStringBytes> image;
    // Why the layout is dropped (none when it can be seeded), and whether
    // the files are removed for it.
    const char* why = nullptr;
    std::string reason;
    bool damaged = true;
    // The link of the form over the image, seeded here (on the read's
    // thread, beside the sub-compile) when nothing refused them; whether
    // it holds one layout an output and the module's.
    KeptLink seeded;
    bool fits = false;

    StoredLinkRead(const KString& nameKey, const KString& path, const KString& layoutPath, uint32_t linkDigest);
};

WarmCompile::StoredLinkRead::StoredLinkRead(
    const KString& nameKey, const KString& path, const KString& layoutPath, uint32_t linkDigest)
{
    // Without a module to link over, the layout is not read.
    if (!KFile::exists(binaryCachePath(nameKey)))
        return;
    const MappedStoredFile head(path);
    if (!head.opened())
        return;
    found = true;
    const std::string_view all = head.bytes();
    SegmentDigest check{};
    std::string_view moduleDigest;
    uint64_t formSize = 0;
    if (all.size() < LinkFixedLength + LinkFormFieldsLength + sizeof check) {
        why = "cut short";
    } else {
        std::memcpy(check.data(), all.data() + all.size() - sizeof check, sizeof check);
        uint32_t version = 0, storedLinkDigest = 0;
        uint64_t count = 0;
        std::memcpy(&version, all.data() + 4, 4);
        std::memcpy(&storedLinkDigest, all.data() + 8 + LinkBuildIdLength, 4);
        moduleDigest = all.substr(12 + LinkBuildIdLength, LinkModuleDigestLength);
        std::memcpy(&count, all.data() + 12 + LinkBuildIdLength + LinkModuleDigestLength, 8);
        std::string build = binaryCacheBuildId().toStdString().substr(0, LinkBuildIdLength);
        build.resize(LinkBuildIdLength, '0');
        if (storedSegmentDigestOf(all.substr(0, all.size() - sizeof check)) != check)
            why = "damaged";
        else if (all.substr(0, 4) != std::string_view(LinkMagic, 4) || version != LinkVersion ||
            all.substr(8, LinkBuildIdLength) != build)
            why = "written by another build";
        else if (storedLinkDigest != linkDigest)
            why = "linked with other type and library tables";
        else if (count !=
                (all.size() - LinkFixedLength - LinkFormFieldsLength - sizeof check) / sizeof(SegmentDigest) ||
            (all.size() - LinkFixedLength - LinkFormFieldsLength - sizeof check) % sizeof(SegmentDigest) != 0)
            why = "cut short";
        else {
            outputs.resize(size_t(count));
            for (size_t i = 0; i < outputs.size(); ++i)
                std::memcpy(outputs[i].data(), all.data() + LinkFixedLength + 16 * i, 16);
            const size_t at = LinkFixedLength + 16 * outputs.size();
            std::memcpy(formDigest.data(), all.data() + at, formDigest.size());
            std::memcpy(&formSize, all.data() + at + formDigest.size(), 8);
        }
    }
    if (why)
        return;
    // The form it names: the layout file, when it holds that very form.
    file = std::make_shared<const MappedStoredFile>(layoutPath);
    if (!file->opened() || file->bytes().size() != formSize || storedSegmentDigestOf(file->bytes()) != formDigest) {
        why = file->opened() ? "its layout file is not the one it names" : "its layout file is missing";
        file.reset();
        return;
    }
    form = file->bytes();
    // The image it laid out is the module cache's payload when that holds
    // the same module, checked there.
    image = binaryCachePayloadOf(nameKey, moduleDigest, &reason);
    if (!image) {
        // Without the module it laid out there is nothing to link over,
        // and nothing to say unless the module was damaged: the segments
        // are read, and this compile stores a new layout.
        if (reason.empty()) {
            found = false;
            return;
        }
        why = reason.c_str();
        damaged = false;
        return;
    }
    fits = seeded.seed(form, std::move(*image), file) && seeded.heldCount() == outputs.size() + 1;
}

// The read started ahead of the link, on its thread.
struct WarmCompile::StoredLinkReading {
    std::thread thread;
    std::unique_ptr<StoredLinkRead> read;
    ~StoredLinkReading()
    {
        if (thread.joinable())
            thread.join();
    }
};

void WarmCompile::startStoredLinkRead(const KString& mainPath)
{
    if (!storing() || m_link.holds() || m_linkSeedTried || m_linkReading)
        return;
    // The link digest walks tables the compile beside may fill: made here.
    auto reading = std::make_unique<StoredLinkReading>();
    try {
        reading->thread =
            std::thread([&read = reading->read, nameKey = moduleCacheNameKey(mainPath), path = linkPath(mainPath),
                            layout = layoutPath(mainPath), digest = LinkRecord::digest()] {
                read = std::make_unique<StoredLinkRead>(nameKey, path, layout, digest);
            });
    } catch (const std::system_error&) {
        return;
    }
    m_linkReading = std::move(reading);
}

void WarmCompile::dropStoredLinkRead()
{
    m_linkReading.reset();
}

void WarmCompile::seedStoredLink(const KString& mainPath)
{
    std::unique_ptr<StoredLinkReading> reading = std::move(m_linkReading);
    if (!storing() || m_link.holds() || m_linkSeedTried)
        return;
    m_linkSeedTried = true;
    std::unique_ptr<StoredLinkRead> read;
    if (reading) {
        reading->thread.join();
        read = std::move(reading->read);
    } else {
        read = std::make_unique<StoredLinkRead>(
            moduleCacheNameKey(mainPath), linkPath(mainPath), layoutPath(mainPath), LinkRecord::digest());
    }
    if (!read->found)
        return;
    const char* why = read->why;
    if (!why && !read->fits)
        why = "its link does not fit together";
    if (why) {
        const KString path = linkPath(mainPath);
        KDebug() << "The stored link " << path.toUtf8().toStdString() << " is dropped: " << why << "\n";
        m_link.forget();
        // A layout of another module is replaced by this compile's.
        if (read->damaged) {
            KFile::remove(path);
            KFile::remove(layoutPath(mainPath));
        }
        return;
    }
    m_link = std::move(read->seeded);
    m_linkedOutputs = std::move(read->outputs);
    m_linkOverPayload = true;
    m_seededForm = read->form;
    m_seededFormDigest = read->formDigest;
    m_seededFile = std::move(read->file);
}

void WarmCompile::storeLink(const BuildRecord& record, const std::vector<SegmentDigest>& outputs,
    const std::string& form, const KString& module, const std::vector<std::pair<uint64_t, uint64_t>>* written,
    const std::string* digest)
{
    if (!storing() || !m_releasesUnits || form.empty() || outputs.size() != record.compounds.size())
        return;
    const std::string moduleDigest =
        digest ? *digest : binaryCacheDigestOf(moduleCacheNameKey(record.mainPath), module, written);
    std::string head = unfinishedLink(record.linkDigest, outputs);
    KDir::makePath(StandardPaths::cachePath());
    writeLink(linkPath(record.mainPath), layoutPath(record.mainPath), head, form, std::nullopt, moduleDigest);
}

const LinkedModule* WarmCompile::linkRecord(const KString& mainPath, std::shared_ptr<const Segment> module,
    const std::vector<const BuildRecord::Compound*>& compounds,
    const std::vector<std::shared_ptr<const Segment>>& recompiled, WarmResult& result)
{
    seedStoredLink(mainPath);
    // From the kept link's segments first; when one held only as a layout
    // would have to be linked whole, again from every segment whole.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<std::shared_ptr<const Segment>> order;
        order.reserve(compounds.size() + 1);
        order.push_back(module);
        for (size_t i = 0; i < compounds.size(); ++i) {
            if (i < recompiled.size() && recompiled[i]) {
                order.push_back(recompiled[i]);
                continue;
            }
            std::shared_ptr<const Segment> segment = keptSegment(*compounds[i], attempt == 0 ? i : SIZE_MAX, &result);
            if (!segment) {
                result.coldReason = KString("a kept segment is missing: ") + compounds[i]->name;
                return nullptr;
            }
            order.push_back(placedAt(std::move(segment), uint32_t(i + 1)));
        }
        const LinkedModule* linked = m_link.link(order);
        result.linkedOverKeptImage = linked && m_link.lastWasKept();
        if (linked) {
            m_linkedOutputs.clear();
            for (size_t i = 0; i < compounds.size(); ++i)
                m_linkedOutputs.push_back(
                    i < recompiled.size() && recompiled[i] ? SegmentDigest{} : compounds[i]->output);
            return linked;
        }
        m_linkedOutputs.clear();
        if (!m_link.lastNeededSegments())
            break;
    }
    result.coldReason = KString("the link refused the kept segments");
    return nullptr;
}

std::optional<KString> WarmCompile::linkKept(const BuildRecord& record, WarmResult& result)
{
    std::optional<Segment> module = decodeSegment(record.moduleSegment, "the build record's module segment");
    if (!module) {
        result.coldReason = KString("the module segment is damaged");
        return std::nullopt;
    }
    std::vector<const BuildRecord::Compound*> compounds;
    compounds.reserve(record.compounds.size());
    for (const BuildRecord::Compound& compound : record.compounds)
        compounds.push_back(&compound);
    const LinkedModule* linked =
        linkRecord(record.mainPath, std::make_shared<const Segment>(std::move(*module)), compounds, {}, result);
    if (!linked)
        return std::nullopt;
    result.segmentsLinked = record.compounds.size();
    return linkedBytes(*linked, &record);
}

std::shared_ptr<const Segment> WarmCompile::placedAt(std::shared_ptr<const Segment> segment, uint32_t place)
{
    bool placed = true;
    for (const Segment::Piece& piece : segment->pieces)
        placed = placed && piece.order == place;
    if (placed)
        return segment;
    auto copy = std::make_shared<Segment>(*segment);
    for (Segment::Piece& piece : copy->pieces)
        piece.order = place;
    // Kept in its place: the next link takes this very object.
    m_store.keep(copy);
    return copy;
}

struct WarmCompile::StartedModule {
    KString module;
    // The main file whose record was linked.
    KString mainPath;
    // The link's layout form, taken before the image went, and what keeps
    // its bytes: the string it was encoded into, or the seeded form's
    // stored file, whose mapping holds it.
    std::string_view form;
    std::shared_ptr<const void> formHolder;
    // The seeded form's digest: its layout file holds it already.
    std::optional<SegmentDigest> seededFormDigest;
    DigestFollowUp digested;
};

void WarmCompile::startModule(const LinkedModule& linked, const KString& mainPath)
{
    m_started.reset();
    if (!m_releasesUnits || !storing())
        return;
    auto started = std::make_unique<StartedModule>();
    started->mainPath = mainPath;
    // A link that kept the seeded layouts stores the seeded form.
    if (m_link.layoutAsSeeded() && !m_seededForm.empty()) {
        started->form = m_seededForm;
        started->formHolder = std::move(m_seededFile);
        started->seededFormDigest = m_seededFormDigest;
        m_seededForm = std::string_view();
    } else {
        auto encoded = std::make_shared<std::string>();
        m_link.encode(*encoded);
        started->form = *encoded;
        started->formHolder = std::move(encoded);
    }
    // Linked over the payload it checked: the store hashes again only the
    // stretches this link wrote. The image becomes the module (linked is
    // the kept link's).
    const bool overPayload = m_linkOverPayload && m_link.lastWasKept();
    const std::vector<std::pair<uint64_t, uint64_t>>* written = overPayload ? &m_link.lastWritten() : nullptr;
    KStringBytes image = m_link.holds() ? m_link.takeImage() : KStringBytes(linked.image.view());
    started->module = binaryCacheModuleOf(moduleCacheNameKey(mainPath), std::move(image), written, &started->digested);
    m_started = std::move(started);
}

KString WarmCompile::handOutCopy(std::string_view image)
{
    if (image.empty() || image.size() > size_t(KString::MaxLength))
        return KString::fromLatin1(image);
    const int size = int(image.size());
    KString bytes;
    if (KStringBytes::holdsBufferAlone(m_spareModule) && !m_spareModule.isUtf16() && m_spareModule.capacity() >= size) {
        bytes = std::move(m_spareModule);
        // In place: the room suffices and nobody else holds the buffer.
        bytes.resize(size);
    } else {
        // Freed first, so that its room can serve the new buffer.
        m_spareModule = KString();
        // A little room past the bytes, so that a later edit whose module
        // grows a little still writes into this buffer.
        bytes.reserveExtra(size + size / 64);
        bytes.resize(size);
    }
    if (bytes.length() != size || bytes.isUtf16())
        return KString::fromLatin1(image);
    std::memcpy(bytes.data(), image.data(), image.size());
    m_spareModule = std::move(m_handedOut);
    m_handedOut = bytes;
    return bytes;
}

KString WarmCompile::linkedBytes(
    const LinkedModule& linked, const BuildRecord* record, const std::function<void()>& alongside)
{
    // A caller that keeps no compile keeps no image to link again: the
    // next process takes it from the module cache, laid out as stored here.
    if (m_releasesUnits && record && storing() && !m_started)
        startModule(linked, record->mainPath);
    KString bytes;
    if (m_started && record && m_started->mainPath == record->mainPath && !m_started->module.isEmpty()) {
        std::unique_ptr<StartedModule> started = std::move(m_started);
        bytes = started->module;
        // The record first, then the layout naming the module's digest once
        // that is made (on the digest's thread while it runs), then the
        // module, whose store waits for both.
        if (alongside)
            alongside();
        if (!started->form.empty() && m_linkedOutputs.size() == record->compounds.size()) {
            KDir::makePath(StandardPaths::cachePath());
            // Written once the module's digest is made (on the digest's
            // thread while it runs): the layout file only when the form is
            // not the seeded one, which it holds already.
            started->digested.then([head = unfinishedLink(record->linkDigest, m_linkedOutputs), form = started->form,
                                       holder = started->formHolder, formDigest = started->seededFormDigest,
                                       path = linkPath(record->mainPath),
                                       layout = layoutPath(record->mainPath)](const std::string& digest) mutable {
                (void)holder; // keeps the form's bytes until it is written
                writeLink(path, layout, head, form, formDigest, digest);
            });
        }
    } else if (m_releasesUnits && m_link.holds()) {
        // Nothing links again over the image: it becomes the module.
        m_started.reset();
        bytes = m_link.takeImage().take();
        if (alongside)
            alongside();
    } else {
        m_started.reset();
        bytes = handOutCopy(linked.image.view());
        if (alongside)
            alongside();
    }
    if (m_releasesUnits) {
        m_linkOverPayload = false;
        m_seededForm = std::string_view();
        m_seededFile.reset();
        if (m_leavesMemoryToExit)
            m_link.abandon();
        else
            m_link.forget();
        m_linkedOutputs.clear();
        // A later compile of this object links from the stored link again.
        m_linkSeedTried = false;
    }
    return bytes;
}

namespace {

// The record's questions with those a later load asked again taken from
// it, then the later load's others: every question a whole load would ask
// now (the files not loaded ask what they asked, their bytes and the
// drive's answers being the same). A carried question keeps its stamp only
// when the stamp was sure against the record's load: a stamp taken within
// the margin of that load belongs to no later one.
// The record's questions (recorded, its load started at startedNs) are
// taken over: the record they came from is replaced by the one made here.
std::vector<CompileInputs::Entry> mergedQuestions(
    std::vector<CompileInputs::Entry> recorded, int64_t startedNs, const std::vector<CompileInputs::Entry>& asked)
{
    auto keyOf = [](const CompileInputs::Entry& entry) {
        std::string key(1, char(entry.query));
        key += std::to_string(entry.flags);
        key += ' ';
        key += entry.path;
        return key;
    };
    std::unordered_map<std::string, size_t> askedAt;
    // A question of a path the sub-load asked nothing of is the record's:
    // only those of asked paths are looked up by their whole key.
    std::unordered_set<std::string_view> askedPaths;
    for (size_t i = 0; i < asked.size(); ++i) {
        askedAt.emplace(keyOf(asked[i]), i);
        askedPaths.insert(asked[i].path);
    }
    // Merged in the record's own list (a new one would be another 1,500
    // entries of fresh memory for a project of 500 files).
    std::vector<bool> used(asked.size(), false);
    for (CompileInputs::Entry& entry : recorded) {
        const auto found = askedPaths.count(entry.path) ? askedAt.find(keyOf(entry)) : askedAt.end();
        if (found != askedAt.end()) {
            entry = asked[found->second];
            used[found->second] = true;
            continue;
        }
        if (entry.stamp && !stampShowsUnchanged(*entry.stamp, entry.stamp, startedNs))
            entry.stamp.reset();
    }
    for (size_t i = 0; i < asked.size(); ++i) {
        if (!used[i] && askedAt.at(keyOf(asked[i])) == i)
            recorded.push_back(asked[i]);
    }
    return recorded;
}

// A file's answers but those naming built-in value types and native types:
// a change among those (a property's type, a built-in child) changes no
// other file's compound and no compile order. (A compound such a name makes
// in the file itself is checked against the record after the sub-compile.)
std::vector<BuildRecord::Answer> orderingAnswers(const std::vector<BuildRecord::Answer>& answers)
{
    std::vector<BuildRecord::Answer> kept;
    for (const BuildRecord::Answer& answer : answers) {
        if (!answer.resolved.startsWith(KString("value:")) && !answer.resolved.startsWith(KString("native:")))
            kept.push_back(answer);
    }
    return kept;
}

bool sameAnswers(const std::vector<BuildRecord::Answer>& a, const std::vector<BuildRecord::Answer>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].resolved != b[i].resolved)
            return false;
    }
    return true;
}

// The ":module" segment for a sub-compile's link: the kept one (of the
// whole compile) with the main file's context record (in the header) when
// its compound was recompiled and the words it relocates to recompiled
// compounds taken from the one the sub-compile made, and those compounds'
// interfaces in its imports. The components' records lie in their own
// compounds' segments; those of units outside the compile order (in the
// script types step's pieces) are the same in both. Everything else must
// agree: the same pieces, the same relocations to the module itself and to
// recompiled compounds, the same other bytes but the words relocated to
// compounds the sub-compile did not compile. A relocation's target is
// matched by the compound's name, never by a number the compile gave it;
// unit ids and component ids are relocated words like the others. The
// static part is not in it (the link writes it from every segment's stretch
// and initialisers); a word that differs without a relocation refuses, as
// it must.
bool mergeModuleSegment(Segment& kept, const Segment& sub, const std::set<std::string, std::less<>>& recompiled,
    bool mainRecompiled, std::string& why)
{
    if (kept.data.size() != sub.data.size() || kept.pieces.size() != sub.pieces.size()) {
        why = "its size differs";
        return false;
    }
    constexpr size_t RecordSize = 32;
    std::vector<bool> taken(kept.data.size(), false);
    auto take = [&](uint64_t at, uint64_t length) {
        for (uint64_t k = at; k < at + length && k < taken.size(); ++k)
            taken[size_t(k)] = true;
    };
    if (mainRecompiled)
        take(8, RecordSize); // the main file's record in the header
    for (size_t i = 0; i < kept.pieces.size(); ++i) {
        const Segment::Piece& a = kept.pieces[i];
        const Segment::Piece& b = sub.pieces[i];
        if (a.step != b.step || a.offset != b.offset || a.length != b.length) {
            why = "its pieces differ";
            return false;
        }
    }
    auto targetName = [](const Segment& segment, uint32_t target) {
        return target == Segment::SelfTarget ? std::string(":self") : nameOf(segment.imports[target].name);
    };
    // The kept words only the whole compile could write.
    std::vector<bool> free(kept.data.size(), false);
    std::map<uint64_t, const Segment::Relocation*> subAt;
    for (const Segment::Relocation& r : sub.relocations) {
        if (!taken[size_t(r.at)])
            subAt[r.at] = &r;
    }
    size_t matched = 0;
    std::vector<std::pair<uint64_t, size_t>> patches;
    std::vector<Segment::Relocation> relocations;
    std::vector<std::string> relocationTargets;
    for (const Segment::Relocation& r : kept.relocations) {
        if (taken[size_t(r.at)])
            continue;
        const std::string target = targetName(kept, r.target);
        relocations.push_back(r);
        relocationTargets.push_back(target);
        const bool ours = target == ":self" || recompiled.count(target);
        const auto found = subAt.find(r.at);
        const size_t width = Segment::widthOf(r.kind);
        if (!ours) {
            for (size_t k = 0; k < width && r.at + k < free.size(); ++k)
                free[size_t(r.at + k)] = true;
            if (found != subAt.end())
                ++matched; // a word the sub-compile wrote for one it did not compile
            continue;
        }
        if (found == subAt.end() || found->second->kind != r.kind || found->second->from != r.from ||
            targetName(sub, found->second->target) != target) {
            why = "a relocation to " + target + " differs";
            return false;
        }
        if (target != ":self") {
            for (size_t k = 0; k < width && r.at + k < free.size(); ++k)
                free[size_t(r.at + k)] = true;
            patches.emplace_back(r.at, width);
        }
        ++matched;
    }
    if (matched != subAt.size()) {
        why = "it names data the whole compile's does not";
        return false;
    }
    // The main file's record is written only by a compile of its compound.
    if (!mainRecompiled) {
        for (size_t k = 8; k < 8 + RecordSize && k < free.size(); ++k)
            free[k] = true;
    }
    // The first word is the header's compile serial, each compile's own.
    for (size_t i = 4; i < kept.data.size(); ++i) {
        if (!free[i] && !taken[i] && kept.data[i] != sub.data[i]) {
            why = "a word at " + std::to_string(i) + " differs";
            return false;
        }
    }
    if (kept.natives.size() != sub.natives.size() || kept.functions.size() != sub.functions.size() ||
        kept.debugLocationCount != sub.debugLocationCount) {
        why = "its natives, functions or debug locations differ";
        return false;
    }
    for (const auto& [at, width] : patches)
        std::memcpy(kept.data.data() + at, sub.data.data() + at, width);
    for (size_t i = 0; i < taken.size(); ++i) {
        if (taken[i])
            kept.data[i] = sub.data[i];
    }
    for (const Segment::Relocation& r : sub.relocations) {
        if (taken[size_t(r.at)]) {
            relocations.push_back(r);
            relocationTargets.push_back(targetName(sub, r.target));
        }
    }
    // The imports: the kept ones, the recompiled ones' interfaces as the
    // sub-compile found them, then any the taken words name first.
    std::map<std::string, SegmentDigest> subInterfaces;
    for (const Segment::Import& import : sub.imports)
        subInterfaces[nameOf(import.name)] = import.interface;
    std::map<std::string, uint32_t> importIndex;
    for (size_t i = 0; i < kept.imports.size(); ++i) {
        const std::string name = nameOf(kept.imports[i].name);
        importIndex[name] = uint32_t(i);
        const auto found = subInterfaces.find(name);
        if (recompiled.count(name) && found != subInterfaces.end())
            kept.imports[i].interface = found->second;
    }
    std::vector<size_t> byPlace(relocations.size());
    for (size_t i = 0; i < relocations.size(); ++i) {
        byPlace[i] = i;
        const std::string& target = relocationTargets[i];
        if (target == ":self") {
            relocations[i].target = Segment::SelfTarget;
            continue;
        }
        auto index = importIndex.find(target);
        if (index == importIndex.end()) {
            index = importIndex.emplace(target, uint32_t(kept.imports.size())).first;
            kept.imports.push_back({KString::fromUtf8(target.data(), int(target.size())), subInterfaces[target]});
        }
        relocations[i].target = index->second;
    }
    std::sort(
        byPlace.begin(), byPlace.end(), [&](size_t x, size_t y) { return relocations[x].at < relocations[y].at; });
    kept.relocations.clear();
    for (const size_t i : byPlace)
        kept.relocations.push_back(relocations[i]);
    return true;
}

} // namespace

std::optional<KString> WarmCompile::subCompile(const FS::Path& mainFile,
    const std::vector<BuildRecord::File>& wholeLoadFiles, const WarmPlan& plan, WarmResult& result,
    std::unique_ptr<Compiler> loaded, const FS::Path& loadedFile, bool subLoad)
{
    // Lookups of the sets and maps below by views (of texts or of this).
    std::string scratch;
    std::vector<BuildRecord::File> subLoadedFiles;
    const std::vector<BuildRecord::File>& files = subLoad ? subLoadedFiles : wholeLoadFiles;
    const BuildRecord& last = *m_last;
    auto cold = [&](const std::string& why) {
        result.coldReason = KString::fromUtf8(why.data(), int(why.size()));
        return std::optional<KString>();
    };
    // A sub-load takes the compile order from the record: an edited file
    // that names other components than before may change it there. (A
    // sub-load's decision has the record's files by path already.)
    std::optional<FilesByPath> ownFiles;
    if (!subLoad || !m_subLoadFiles)
        ownFiles.emplace(last);
    const FilesByPath& lastFiles = ownFiles ? *ownFiles : *m_subLoadFiles;
    auto answersRefused = [&](const std::vector<BuildRecord::File>& checked) -> std::optional<std::string> {
        for (const BuildRecord::File& file : checked) {
            const BuildRecord::File* before = fileIn(lastFiles, file.path);
            if (before && before->textDigest != file.textDigest &&
                !sameAnswers(orderingAnswers(before->answers), orderingAnswers(file.answers)))
                return "an edited file names other components than before: " + nameOf(file.path);
            if (before && before->textDigest == file.textDigest && !sameAnswers(before->answers, file.answers))
                return "a file's names resolve to other files: " + nameOf(file.path);
            if (!before)
                return "a loaded file is not in the record: " + nameOf(file.path);
        }
        return std::nullopt;
    };
    // The record's compounds by name: views of the record's names, which
    // outlive this compile (their strings are moved into the next record,
    // not copied).
    NameKeys recordNames;
    std::unordered_map<std::string_view, size_t> placeOf;
    placeOf.reserve(last.compounds.size());
    for (size_t i = 0; i < last.compounds.size(); ++i)
        placeOf[recordNames(last.compounds[i].name)] = i;
    // A sub-load's compiler reads these places in each round's load.
    // A sub-load's compile order is the record's: while the record names
    // each compound once, a compound's place in the order is its place in
    // the record, and these places serve as the order's.
    const bool orderIsRecord = subLoad && placeOf.size() == last.compounds.size();

    // The files compiled: those of the dirty compounds and those the record
    // has not; further rounds add the files of importers.
    std::set<std::string, std::less<>> paths;
    std::vector<KString> fileList;
    auto addFile = [&](const KString& file) {
        if (paths.insert(nameOf(file)).second)
            fileList.push_back(file);
    };
    for (const KString& name : result.dirty) {
        const auto place = placeOf.find(nameView(name, scratch));
        if (place == placeOf.end())
            return cold("a recompiled compound is not in the record: " + nameOf(name));
        addFile(last.compounds[place->second].file);
    }
    for (const KString& file : plan.added)
        addFile(file);
    // Compounds of no file are compiled with any file that names them; those
    // an importer step reaches are taken from the sub-compile.
    std::set<std::string, std::less<>> takenWithoutFile;

    // The files a sub-load loaded, walked from the compiled files, with
    // their digests (the record's where the file is not edited) and answers.
    auto subLoadedFrom = [&](Compiler& loader) {
        std::vector<const SourceUnit*> roots;
        for (const CompoundUnit* unit : loader.compoundOrder()) {
            if (unit->source && paths.count(nameView(unit->source->path, scratch)) &&
                std::find(roots.begin(), roots.end(), unit->source) == roots.end())
                roots.push_back(unit->source);
        }
        const std::set<std::string, std::less<>>& edited = m_subLoadEdited;
        KnownFileDigest known = [&](const KString& path, const KString*, bool) -> const SegmentDigest* {
            const BuildRecord::File* before = fileIn(lastFiles, path);
            std::string own;
            return before && !edited.count(nameView(path, own)) ? &before->textDigest : nullptr;
        };
        std::vector<BuildRecord::File> loaded = loadedFiles(loader, mainFile.drive(), known, roots);
        // The style file, last, is the record's: its bytes are.
        loaded.pop_back();
        return loaded;
    };

    std::unique_ptr<Compiler> compiler;
    // With debug data, the records of the last round's compile.
    std::unique_ptr<Debug::Data> fresh;
    const Compiler* firstCompiler = nullptr; // the one that loaded for the decision
    // Keyed by views of the segments' names (the round's compiler holds
    // them), in the names' order.
    std::map<std::string_view, const Segment*> compiled;
    NameKeys segmentNames;
    std::set<std::string, std::less<>> recompiled;
    // Whether the compound at each place of the order is recompiled.
    std::vector<char> recompiledAt;
    // The compile order (a whole load's, or the record's for a sub-load):
    // each compound's name and file, and the names of the record's compounds
    // it no longer has.
    std::vector<std::pair<KString, KString>> order;
    std::set<std::string, std::less<>> gone;
    // At most one compile per step of importers; a chain longer than that
    // compiles cold.
    for (int round = 0;; ++round) {
        if (round == 8)
            return cold("the interfaces changed through too many importers");
        if (fileList.empty() && takenWithoutFile.empty())
            return cold("the project's files changed and no file is to be recompiled");
        // The first round goes on from the deciding load (the same files,
        // parsed units and answers); a later one loads again.
        compiler.reset();
        if (round == 0 && loaded) {
            compiler = std::move(loaded);
            firstCompiler = compiler.get();
        } else
            compiler = std::make_unique<Compiler>();
        prepare(*compiler);
        compiler->setCompilerCache(m_units.get());
        compiler->setKeepsSegments(true);
        // (A path no file has keeps only the compounds of no file.)
        compiler->setCompiledFiles(fileList.empty() ? std::vector<KString>{KString()} : fileList);
        if (subLoad)
            compiler->setLoadsCompiledFilesOnly(&placeOf, last.compounds.size());
        const bool goesOn = round == 0 && compiler.get() == firstCompiler;
        if (goesOn)
            fresh = std::move(m_loadedDebug);
        else if (m_debug)
            fresh = std::make_unique<Debug::Data>();
        const KString module = compiler->compile(goesOn ? loadedFile : mainFile, fresh.get());
        ++result.subCompiles;
        result.filesLoaded = compiler->filesLoaded();
        // The cold compile reports a broken edit's errors as they are.
        if (compiler->namedADroppedRecord())
            return cold("a compound named the record of one the sub-compile does not make");
        if (module.isEmpty() || !compiler->errors().empty()) {
            // A sub-load's order is the record's: an edit that names other
            // components than before may fail only in that order.
            if (subLoad) {
                if (std::optional<std::string> why = answersRefused(subLoadedFrom(*compiler)))
                    return cold(*why);
            }
            return cold("the edit has errors");
        }
        const std::vector<Segment>* segments = compiler->segments();
        if (!compiler->linkedThroughSegments() || !segments || segments->size() != compiler->compoundOrder().size() + 1)
            return cold("the sub-compile's module did not split");
        order.clear();
        // Keyed by views of order's names, made again with it each round.
        NameKeys orderNames;
        std::unordered_map<std::string_view, size_t> orderPlaces;
        if (subLoad) {
            for (const BuildRecord::Compound& compound : last.compounds)
                order.emplace_back(compound.name, compound.file);
        } else {
            for (const CompoundUnit* unit : compiler->wholeCompoundOrder()) {
                KString name = unit->segmentName();
                KString file = unit->source ? unit->source->path : KString();
                name.ensureOwned();
                file.ensureOwned();
                order.emplace_back(std::move(name), std::move(file));
            }
        }
        if (!orderIsRecord) {
            orderPlaces.reserve(order.size());
            for (size_t i = 0; i < order.size(); ++i) {
                if (!orderPlaces.emplace(orderNames(order[i].first), i).second)
                    return cold("two compounds of one name: " + nameOf(order[i].first));
            }
        }
        const std::unordered_map<std::string_view, size_t>& newPlace = orderIsRecord ? placeOf : orderPlaces;
        // The compiled compounds are a part of the order, in its order.
        compiled.clear();
        size_t lastPlace = 0;
        for (size_t i = 0; i + 1 < segments->size(); ++i) {
            const Segment& segment = (*segments)[i + 1];
            const std::string_view name = segmentNames(segment.name);
            const auto place = newPlace.find(name);
            if (place == newPlace.end())
                return cold("the sub-compile made a compound outside the compile order: " + std::string(name));
            if (i && place->second <= lastPlace)
                return cold("the compile order changed at " + std::string(name));
            lastPlace = place->second;
            compiled[name] = &segment;
        }
        // Taken from the sub-compile: every compound of a compiled file, every
        // compound the record has not, and those of no file an importer step
        // reached; the others are the record's.
        recompiled.clear();
        recompiledAt.assign(order.size(), 0);
        std::string keyScratch;
        for (size_t i = 0; i < order.size(); ++i) {
            const auto& [name, file] = order[i];
            const std::string_view key = nameView(name, keyScratch);
            const bool ofCompiledFile = !file.isEmpty() && paths.count(nameView(file, scratch));
            const bool known = orderIsRecord || placeOf.count(key) != 0;
            if (!ofCompiledFile && known && !takenWithoutFile.count(key)) {
                // A sub-load makes every compound of no file it needs.
                if (subLoad && file.isEmpty() && !compiled.count(key))
                    return cold("a compound of no file is gone: " + std::string(key));
                continue;
            }
            if (!compiled.count(key))
                return cold((known ? "a compound of a recompiled file was not compiled: "
                                   : "a compound the record has not was not compiled: ") +
                    std::string(key));
            recompiled.emplace(key);
            recompiledAt[i] = 1;
        }
        gone.clear();
        std::vector<KString> changed;
        for (size_t i = 0; i < order.size(); ++i) {
            if (recompiledAt[i])
                changed.push_back(order[i].first);
        }
        // (The record's own order has every compound of the record.)
        for (size_t i = 0; !orderIsRecord && i < last.compounds.size(); ++i) {
            const BuildRecord::Compound& compound = last.compounds[i];
            if (!newPlace.count(nameView(compound.name, scratch))) {
                gone.insert(nameOf(compound.name));
                changed.push_back(compound.name);
            }
        }
        // Importers of every compound whose interface changed, or which went,
        // are recompiled too, step by step. (A compound not compiled yet
        // counts as unchanged here: the next round compiles it and asks
        // again.)
        const std::vector<KString> closure = recompileClosure(last, changed, [&](const KString& name) {
            const std::string key = nameOf(name);
            if (gone.count(key))
                return true;
            const auto found = compiled.find(key);
            const auto place = placeOf.find(key);
            return found != compiled.end() && recompiled.count(key) && place != placeOf.end() &&
                found->second->interface != last.compounds[place->second].interface;
        });
        bool more = false;
        for (const KString& name : closure) {
            const std::string key = nameOf(name);
            const auto place = newPlace.find(key);
            if (recompiled.count(key) || gone.count(key) || place == newPlace.end())
                continue;
            const KString& file = order[place->second].second;
            if (file.isEmpty())
                more = takenWithoutFile.insert(key).second || more;
            else if (paths.insert(nameOf(file)).second) {
                fileList.push_back(file);
                more = true;
            }
        }
        // A compound compiled for context whose interface is not the
        // record's (one that reaches a recompiled compound through no import
        // the record knows) has a kept segment of other sources: it is
        // recompiled in the next round, and its importers after it.
        for (const auto& [key, segment] : compiled) {
            const auto place = placeOf.find(key);
            if (recompiled.count(key) || place == placeOf.end() ||
                segment->interface == last.compounds[place->second].interface)
                continue;
            // (Every compiled compound has a place in the order: see above.)
            const KString& file = order[newPlace.find(key)->second].second;
            if (file.isEmpty())
                more = takenWithoutFile.emplace(key).second || more;
            else if (paths.insert(nameOf(file)).second) {
                fileList.push_back(file);
                more = true;
            }
        }
        if (!more)
            break;
    }
    result.recompile.clear();
    for (size_t i = 0; i < order.size(); ++i) {
        if (recompiledAt[i])
            result.recompile.push_back(order[i].first);
    }
    result.segmentsCompiled = recompiled.size();
    result.compiledForContext = compiled.size() - recompiled.size();
    // The files a sub-load loaded, walked from the recompiled files: the
    // edited ones with their new digests and answers, checked as a whole
    // load's are; every other file is the record's (its bytes and the
    // drive's answers are).
    // The new record's copies of the record's files and questions with the
    // sub-load's merged in are made after the link, beside the module's
    // digest.
    std::vector<BuildRecord::File> subLoaded;
    if (subLoad) {
        subLoaded = subLoadedFrom(*compiler);
        if (std::optional<std::string> why = answersRefused(subLoaded))
            return cold(*why);
    }

    std::optional<Segment> module = decodeSegment(last.moduleSegment, "the build record's module segment");
    if (!module)
        return cold("the module segment is damaged");
    // Whether the main file's compound, whose record the header holds, was
    // recompiled.
    bool mainRecompiled = false;
    for (const CompoundUnit* unit : compiler->compoundOrder()) {
        if (!unit->source || unit->source != compiler->mainUnit() || unit != compiler->fileUnitOf(unit->source))
            continue;
        mainRecompiled = recompiled.count(nameView(unit->segmentName(), scratch)) != 0;
    }
    // A word of the kept module segment naming a compound that went must be
    // the sub-compile's too, so it refuses.
    std::set<std::string, std::less<>> ours = recompiled;
    ours.insert(gone.begin(), gone.end());
    std::string why;
    if (!mergeModuleSegment(*module, compiler->segments()->front(), ours, mainRecompiled, why))
        return cold("the module segment would differ: " + why);

    // In the compile order: the recompiled segments with their pieces placed
    // there, the kept ones (placed there too when they moved).
    std::vector<std::shared_ptr<const Segment>> taken;
    taken.reserve(recompiled.size());
    std::vector<const BuildRecord::Compound*> compounds(order.size(), nullptr);
    std::vector<std::shared_ptr<const Segment>> byPlace(order.size());
    const std::shared_ptr<const Segment> linkedModule = std::make_shared<const Segment>(std::move(*module));
    for (size_t i = 0; i < order.size(); ++i) {
        if (orderIsRecord && !recompiledAt[i]) {
            compounds[i] = &last.compounds[i];
            continue;
        }
        const std::string_view key = nameView(order[i].first, scratch);
        if (recompiledAt[i]) {
            auto segment = std::make_shared<Segment>(*compiled.find(key)->second);
            for (Segment::Piece& piece : segment->pieces)
                piece.order = uint32_t(i + 1);
            taken.push_back(segment);
            byPlace[i] = std::move(segment);
            continue;
        }
        const auto place = placeOf.find(key);
        if (place == placeOf.end())
            return cold("a kept compound is not in the record: " + std::string(key));
        compounds[i] = &last.compounds[place->second];
    }
    const LinkedModule* linked = linkRecord(last.mainPath, linkedModule, compounds, byPlace, result);
    if (!linked) {
        const std::string why = result.coldReason == KString("the link refused the kept segments")
            ? std::string("the link refused the recompiled segments")
            : result.coldReason.toUtf8().toStdString();
        return cold(why);
    }
    // The module's digest is made while the record is.
    if (!m_debug)
        startModule(*linked, last.mainPath);
    result.segmentsLinked = order.size() - taken.size();
    // With debug data: the records of the recompiled compounds' files from
    // the sub-compile, the others' kept, joined for this link.
    std::unique_ptr<Debug::Data> joined;
    std::vector<std::shared_ptr<const Segment>> linkedSegments;
    std::vector<std::vector<uint64_t>> linkedPieces;
    std::vector<uint32_t> linkedUnitBases;
    if (m_debug) {
        std::set<std::string> freshFiles;
        for (size_t i = 0; i < order.size(); ++i) {
            if (!recompiledAt[i])
                continue;
            const auto& [name, file] = order[i];
            if (file.isEmpty())
                return cold("a recompiled compound of no file has debug records: " + nameOf(name));
            freshFiles.insert(nameOf(file));
        }
        if (!fresh)
            return cold("the sub-compile made no debug records");
        if (!joinSubCompileDebugData(*compiler, *fresh, !subLoad, freshFiles, *linked, joined, result))
            return std::nullopt;
        linkedSegments = m_link.held();
        linkedPieces = linked->piecePositions;
        linkedUnitBases = linked->unitBases;
    }

    if (subLoad) {
        // Nothing refuses from here on, and the last record is replaced by
        // the one made below: its files and questions are taken over, not
        // copied.
        std::vector<std::string> loadedPaths;
        loadedPaths.reserve(subLoaded.size());
        for (const BuildRecord::File& file : subLoaded)
            loadedPaths.push_back(nameOf(file.path));
        std::unordered_map<std::string_view, size_t> loadedAt;
        for (size_t i = 0; i < loadedPaths.size(); ++i)
            loadedAt.emplace(loadedPaths[i], i);
        subLoadedFiles = std::move(m_last->files);
        std::string pathScratch;
        for (BuildRecord::File& file : subLoadedFiles) {
            const auto found = loadedAt.find(nameView(file.path, pathScratch));
            if (found != loadedAt.end())
                file = subLoaded[found->second];
        }
        subLoadedFiles = ownedCopy(std::move(subLoadedFiles));
        const CompileInputs inputs = m_subLoadRecorder->inputsSince(m_subLoadFirstQuestion);
        m_questions = inputs.complete()
            ? mergedQuestions(std::move(m_last->questions), last.startedNs, inputs.entries())
            : std::vector<CompileInputs::Entry>();
    }

    // The new record: the files as loaded now, the compounds in the compile
    // order (the recompiled ones' entries new), the module segment linked.
    BuildRecord record;
    record.mainPath = last.mainPath;
    record.linkDigest = last.linkDigest;
    record.extraUnits = m_extraUnits;
    // Nothing refuses from here on: what the new record takes of the
    // sub-load's files and of the last record's kept compounds is moved.
    if (subLoad)
        record.files = std::move(subLoadedFiles);
    else
        record.files = files;
    // The deciding load's drive questions (it read the same files).
    record.questions = std::move(m_questions);
    record.startedNs = m_startedNs;
    record.moduleSegment = encodeSegment(*linkedModule);
    // The last record's outputs under the recompiled segments' keys: a
    // segment the last record had is not kept or written again.
    std::vector<SegmentDigest> takenKeys;
    takenKeys.reserve(taken.size());
    for (const std::shared_ptr<const Segment>& segment : taken)
        takenKeys.push_back(segment->inputKey());
    std::map<std::string, SegmentDigest> lastOutputs;
    for (const BuildRecord::Compound& compound : last.compounds) {
        if (std::find(takenKeys.begin(), takenKeys.end(), compound.inputKey) != takenKeys.end())
            lastOutputs[segmentDigestHex(compound.inputKey)] = compound.output;
    }
    if (storing())
        KDir::makePath(StandardPaths::cachePath());
    size_t nextTaken = 0;
    std::string nameScratch;
    for (size_t i = 0; i < order.size(); ++i) {
        const auto& [name, file] = order[i];
        if (!recompiledAt[i]) {
            // Every compound the sub-compile did not make is the record's.
            size_t at = i;
            if (!orderIsRecord) {
                const auto place = placeOf.find(nameView(name, nameScratch));
                at = place == placeOf.end() ? 0 : place->second;
            }
            record.compounds.push_back(std::move(m_last->compounds[at]));
            continue;
        }
        const size_t at = nextTaken++;
        const std::shared_ptr<const Segment>& shared = taken[at];
        const Segment& segment = *shared;
        BuildRecord::Compound entry;
        entry.name = name;
        entry.file = file;
        entry.inputKey = takenKeys[at];
        entry.interface = segment.interface;
        std::string stored = encodeSegment(segment);
        entry.output = outputDigestOf(stored);
        entry.imports = segment.imports;
        keepSegment(segment, entry, std::move(stored), lastOutputs, shared);
        record.compounds.push_back(std::move(entry));
    }
    // As after a cold compile, the segments only the replaced record named
    // go with it.
    std::vector<KString> replaced;
    if (storing()) {
        // Mostly each at the same place in both (an edit keeps the order):
        // only the others are searched for, through the new keys in turn
        // while they are few (a body edit's one or two), else sorted.
        std::vector<SegmentDigest> named;
        named.reserve(record.compounds.size());
        for (const BuildRecord::Compound& compound : record.compounds)
            named.push_back(compound.inputKey);
        std::vector<SegmentDigest> moved;
        for (size_t i = 0; i < last.compounds.size(); ++i) {
            const SegmentDigest& key = last.compounds[i].inputKey;
            if (i >= named.size() || named[i] != key)
                moved.push_back(key);
        }
        constexpr size_t SearchedInTurn = 8;
        std::vector<SegmentDigest> sorted;
        if (moved.size() > SearchedInTurn) {
            sorted = named;
            std::sort(sorted.begin(), sorted.end());
        }
        for (const SegmentDigest& key : moved) {
            const bool kept = sorted.empty() ? std::find(named.begin(), named.end(), key) != named.end()
                                             : std::binary_search(sorted.begin(), sorted.end(), key);
            if (!kept)
                replaced.push_back(SegmentStore::storedPath(key));
        }
    }
    m_linkedOutputs.clear();
    for (const BuildRecord::Compound& compound : record.compounds)
        m_linkedOutputs.push_back(compound.output);
    m_last = std::move(record);
    // The record is written while the module's digest is made, before the
    // module and its layout are stored.
    KString bytes = linkedBytes(*linked, &*m_last, [this, &replaced] {
        // Appended as a patch of the file's base form when that is all
        // that changed (a body edit: a few digests and stamps).
        bool patched = false;
        if (storing() &&
            storeBuildRecord(
                recordPath(m_last->mainPath), *m_last, m_lastStored ? &*m_lastStored : nullptr, &patched)) {
            for (const KString& path : replaced)
                KFile::remove(path);
        }
        if (!patched)
            m_lastStored.reset();
    });
    if (joined)
        keepDebugData(std::move(joined), std::move(fresh), bytes, std::move(linkedSegments), std::move(linkedPieces),
            std::move(linkedUnitBases));
    // Torn down once the result is on its way (releaseReplaced).
    m_replacedCompiler = std::move(compiler);
    return bytes;
}

std::optional<KString> WarmCompile::subLoadCompile(const FS::Path& mainFile, RecordingDrive* recorder,
    const std::vector<std::string>& changedFiles, WarmResult& result)
{
    const BuildRecord& last = *m_last;
    if (last.files.empty() || last.questions.empty() || !recorder)
        return std::nullopt;
    // Each changed file is a file of the record or its states companion.
    const auto lastFiles = filesByPath(last);
    std::set<std::string, std::less<>> edited;
    const std::string states = ".states.kivo";
    for (const std::string& path : changedFiles) {
        if (lastFiles.find(path)) {
            edited.insert(path);
            continue;
        }
        if (path.size() <= states.size() || path.compare(path.size() - states.size(), states.size(), states) != 0)
            return std::nullopt;
        const std::string file = path.substr(0, path.size() - states.size()) + ".kivo";
        if (!lastFiles.find(file))
            return std::nullopt;
        edited.insert(file);
    }
    // The keys below are views of the record's texts (or of scratch).
    std::string scratch;
    // The style file reaches every compound.
    if (edited.count(nameView(last.files.back().path, scratch)))
        return std::nullopt;
    // A file not loaded keeps its answers only when none of them could
    // resolve into an edited file's declarations: one that names an edited
    // file and has answers of another kind than a file, a value type or a
    // native type is decided by a whole load.
    for (const BuildRecord::File& file : last.files) {
        if (edited.count(nameView(file.path, scratch)))
            continue;
        bool namesEdited = false;
        bool inner = false;
        for (const BuildRecord::Answer& answer : file.answers) {
            // The kinds are told by their prefixes; only a file's path is
            // looked up.
            const KString& resolved = answer.resolved;
            if (startsWithAscii(resolved, "file:")) {
                if (!namesEdited)
                    namesEdited = edited.count(nameView(resolved, scratch).substr(5)) != 0;
            } else if (!startsWithAscii(resolved, "value:") && !startsWithAscii(resolved, "native:"))
                inner = true;
        }
        if (namesEdited && inner)
            return std::nullopt;
    }
    // A compound of no file is made by whichever compile names it: one the
    // files not loaded name would be lost.
    std::vector<KString> dirty;
    for (const BuildRecord::Compound& compound : last.compounds) {
        if (compound.file.isEmpty())
            return std::nullopt;
        if (edited.count(nameView(compound.file, scratch)))
            dirty.push_back(compound.name);
    }
    if (dirty.empty())
        return std::nullopt;
    result.dirty = dirty;
    m_subLoadEdited = edited;
    const size_t firstQuestion = recorder->questionCount();
    const int64_t startedNs = wallClockNs();
    // The record the sub-compile writes takes the record's questions with
    // the sub-load's merged in.
    m_questions.clear();
    // The record's questions carried on were confirmed after its start
    // (the decision's, restampRecord), the sub-load's after this moment.
    m_startedNs = std::min(startedNs, last.startedNs);
    m_subLoadRecorder = recorder;
    m_subLoadFirstQuestion = firstQuestion;
    m_subLoadFiles = &lastFiles;
    // The stored layout and the payload it links over are read and checked
    // beside the sub-compile, which needs them only at its link.
    startStoredLinkRead(last.mainPath);
    std::optional<KString> module = subCompile(mainFile, {}, WarmPlan(), result, nullptr, FS::Path(), true);
    dropStoredLinkRead();
    m_subLoadRecorder = nullptr;
    m_subLoadFiles = nullptr;
    m_subLoadEdited.clear();
    if (module) {
        result.subLoaded = true;
        return module;
    }
    // The cold compile reports a broken edit's errors; any other refusal
    // (the merge, the order, a compound lost) may be the sub-load's own,
    // and the whole load decides.
    if (result.coldReason != KString("the edit has errors")) {
        result.subLoadRefusal = result.coldReason;
        result.coldReason = KString();
        result.dirty.clear();
        result.recompile.clear();
        result.segmentsCompiled = result.compiledForContext = result.subCompiles = result.segmentsLinked = 0;
        result.segmentsLoaded = 0;
        result.filesLoaded = 0;
    }
    return module;
}

WarmResult WarmCompile::compile(const FS::Path& mainFile)
{
    return compile(mainFile, WarmSettings());
}

WarmResult WarmCompile::compile(const FS::Path& mainFile, const WarmSettings& settings)
{
    WarmResult result = compileOnce(mainFile, settings);
    afterDecision(result);
    return result;
}

const std::unordered_set<std::string>* WarmCompile::takeNotices(FS::Drive* asked)
{
    if (!m_followsChanges) {
        m_notices.reset();
        m_followed.clear();
        return nullptr;
    }
    if (!asked || !m_last || m_last->questions.empty())
        return nullptr;
    if (m_notices) {
        std::vector<KString> changed;
        if (asked->changesSince(*m_notices, changed)) {
            m_decidedUnderNotices = true;
            for (const KString& path : changed)
                m_askAgain.insert(path.toUtf8().toStdString());
            return m_noticesCover ? &m_askAgain : nullptr;
        }
        m_notices.reset();
    }
    // Made before this decision asks every answer, they cover the record
    // once a compile after it is good.
    if (startNotices(asked))
        m_decidedUnderNotices = true;
    return nullptr;
}

bool WarmCompile::startNotices(FS::Drive* asked)
{
    m_noticesCover = false;
    m_askAgain.clear();
    m_followed.clear();
    if (m_noticesRefused == m_last->questions.data())
        return false;
    std::vector<KString> paths;
    for (const CompileInputs::Entry& entry : m_last->questions) {
        if (m_followed.emplace(entry.path).second)
            paths.push_back(KString::fromUtf8(entry.path.data(), int(entry.path.size())));
    }
    m_notices = asked->followChanges(paths);
    if (!m_notices) {
        m_followed.clear();
        m_noticesRefused = m_last->questions.data();
        return false;
    }
    return true;
}

void WarmCompile::giveQuestions(RecordingDrive& outer)
{
    // A caller that compiles once and leaves the object to the process's end
    // never asks the record again: its questions are handed over, not copied
    // (the stored record has them already).
    if (m_leavesMemoryToExit)
        outer.addAnswered(std::move(m_last->questions));
    else
        outer.addAnswered(m_last->questions);
}

void WarmCompile::followChanges(FS::Drive* asked)
{
    // Made after the compile that left the record, then every answer of the
    // record asked once, here instead of at the next decision: when all are
    // the record's, what changes from now on is noticed, and the notices
    // cover the record; a changed one leaves that decision asking them all.
    if (!m_followsChanges || m_notices || !asked || !m_last || m_last->questions.empty())
        return;
    if (!startNotices(asked))
        return;
    KString why;
    size_t filesRead = 0;
    m_noticesCover = answersUnchanged(*m_last, asked, why, filesRead, nullptr, nullptr, nullptr);
}

void WarmCompile::afterDecision(const WarmResult& result)
{
    const bool decided = m_decidedUnderNotices;
    m_decidedUnderNotices = false;
    if (!m_notices)
        return;
    // A compile that failed or was cancelled keeps its record, and what
    // was noticed is asked again.
    if (result.module.isEmpty() || !result.errors.empty())
        return;
    // A record not decided under the notices, or of paths they do not
    // follow, is not covered.
    bool covered = decided && m_last && !m_last->questions.empty();
    std::string followed;
    for (size_t i = 0; covered && i < m_last->questions.size(); ++i)
        covered = m_followed.count(followed.assign(m_last->questions[i].path.view())) != 0;
    m_askAgain.clear();
    m_noticesCover = covered;
    if (!covered) {
        m_notices.reset();
        m_followed.clear();
    }
}

WarmResult WarmCompile::compileOnce(const FS::Path& mainFile, const WarmSettings& settings)
{
    WarmResult result;
    m_decidedUnderNotices = false;
    if (settings.options != m_options) {
        // Units parsed under other options are not reused.
        m_units = std::make_unique<CompilerCache>();
        m_options = settings.options;
    }
    releaseReplaced();
    // The stored pack is opened again if this compile needs it: another
    // process may have replaced it.
    m_pack.reset();
    m_packOpened = false;
    m_cancel = settings.cancel;
    // The same list as before is not copied again: each copy writes every
    // path's count.
    if (m_extraUnits != settings.extraUnits)
        m_extraUnits = settings.extraUnits;
    struct CancelDone {
        std::shared_ptr<std::atomic<uint8_t>>& cancel;
        ~CancelDone() { cancel.reset(); }
    } cancelDone{m_cancel};
    // With debug data the records of each compound are kept beside its
    // segment and joined for the link (nothing of them is stored).
    m_debug = settings.debugData;
    struct DebugDone {
        Debug::Data*& debug;
        ~DebugDone() { debug = nullptr; }
    } debugDone{m_debug};
    FS::Drive* drive = mainFile.drive();
    const KString& mainPath = mainFile.path();
    std::optional<RecordRead> readBefore = std::move(m_recordRead);
    m_recordRead.reset();
    if (!m_last && storing()) {
        const KString path = recordPath(mainPath);
        RecordRead read = readBefore && readBefore->path == path ? std::move(*readBefore) : readRecord(mainPath);
        if (read.found) {
            m_last = std::move(read.record);
            m_lastStored.reset();
            if (m_last && !read.form.held.isNull())
                m_lastStored = std::move(read.form);
            m_mainName = KString();
            if (!m_last)
                KFile::remove(path);
        }
    }
    // Options that change the module change the digest (a bijection, so no
    // two option sets share one; the compiler's default keeps the link's own).
    // Debug data changes the module (its header flag, its location
    // operands): one more bit, above every option bit.
    const uint32_t linkDigest = LinkRecord::digest() ^
        (((m_options ^ CompileOptionBits::EnumFromInteger) | (m_debug ? DebugDataMark : 0)) * 0x9E3779B1u);

    // First from what the drive says: when every answer the record's load
    // got is the same (a file whose stamp is the recorded one counts as
    // unchanged unread), the kept segments are the module. A caller's
    // recording drive is asked through, and then gets the record's
    // questions as if the load had asked them.
    auto* outer = dynamic_cast<RecordingDrive*>(drive);
    bool goesCold = false;
    FS::Drive* asked = outer && outer->inner() ? outer->inner() : drive;
    if (m_last && m_last->mainPath == mainPath && m_last->linkDigest == linkDigest &&
        m_last->extraUnits == m_extraUnits) {
        KString why;
        std::vector<std::string> changedFiles;
        const std::unordered_set<std::string>* noticed = takeNotices(asked);
        result.decidedByNotices = noticed != nullptr;
        Restamps restamps;
        const bool unchanged = answersUnchanged(*m_last, asked, why, result.decisionFilesRead, &changedFiles,
            outer && outer->inner() ? outer->earlierAnswers() : nullptr, noticed, &restamps);
        // A decision that asked every question gives the record the stamps
        // it took before the reads it made: files it had to read (their
        // stamps within the margin of the record's load) become sure for
        // the next decision once they are older than the margin before this
        // one, and the record the caller and a sub-load carry on has them.
        if (unchanged || !changedFiles.empty())
            restampRecord(*m_last, restamps);
        // Only some files' bytes changed: a sub-compile that loads what
        // their compounds need, asking through a recording drive of its
        // own; the caller's gets the questions of the record it writes.
        // With debug data the files it does not load keep their kept
        // records.
        if (!unchanged && !changedFiles.empty() && asked && (!m_debug || !m_keptDebugSegments.empty())) {
            auto* subRecorder = new RecordingDrive(asked);
            // The replay's answers were the same drive's: its listing of the
            // project folder is the sub-load's too.
            if (outer && outer->inner())
                subRecorder->setEarlierAnswers(outer->sharedEarlierAnswers());
            std::optional<KString> module =
                subLoadCompile(FS::Path(subRecorder, mainPath), subRecorder, changedFiles, result);
            subRecorder->release();
            if (module) {
                if (outer && m_last->questions.empty()) {
                    CompileInputs answered;
                    answered.markIncomplete("questions the sub-load could not record");
                    outer->addAnswered(answered);
                } else if (outer) {
                    giveQuestions(*outer);
                }
                result.linked = true;
                result.mainName = m_mainName;
                result.module = std::move(*module);
                return result;
            }
            // A refusal with a reason compiles cold; one without needs the
            // whole load to decide.
            if (!result.coldReason.isEmpty())
                goesCold = true;
            else
                result.dirty.clear();
        }
        if (unchanged && m_debug && m_keptDebug) {
            if (outer)
                outer->addAnswered(m_last->questions);
            giveKeptDebugData(result);
            result.decidedWithoutLoad = true;
            return result;
        }
        if (unchanged && !m_debug) {
            if (std::optional<KString> module = linkKept(*m_last, result)) {
                if (outer)
                    giveQuestions(*outer);
                result.linked = true;
                result.mainName = m_mainName;
                result.decidedWithoutLoad = true;
                result.module = std::move(*module);
                return result;
            }
            result.coldReason = KString();
            result.segmentsLinked = result.segmentsLoaded = 0;
        }
    }

    // With debug data an edit links only from kept segments and records.
    if (m_debug && m_last && !goesCold && m_keptDebugSegments.empty()) {
        result.coldReason =
            KString(m_keptDebug ? "the compile with debug data kept no segments" : "no debug records kept");
        goesCold = true;
    }

    // The load or compile that makes the next record asks through a
    // recording drive (the caller's, or one of this compile's), which takes
    // each file's stamp before reading it and digests only the files whose
    // stamps do not show them unchanged since the last record.
    RecordingDrive* recorder = outer;
    if (!recorder && drive)
        recorder = new RecordingDrive(drive);
    else if (recorder)
        recorder->retain();
    struct RecorderDone {
        RecordingDrive* recorder;
        ~RecorderDone()
        {
            if (recorder) {
                recorder->setKnownDigest({});
                recorder->release();
            }
        }
    } recorderDone{recorder};
    // What this compile's reads confirmed by stamp (their bytes are the
    // record's), and the files the record's load read or saw: the probe's
    // files then take the record's digests.
    // The maps are keyed by views of paths, whose texts they hold: a copy
    // of a mapped record's text is one more holder of the mapping, not a
    // copy of its bytes, and the record may be replaced while they live.
    struct KnownReads {
        std::vector<QuestionText> paths;
        std::unordered_map<std::string_view, std::pair<FS::FileStamp, QuestionText>> byPath;
        std::mutex mutex;
        std::unordered_set<std::string_view> confirmed;
        std::unordered_set<std::string_view> present;
    };
    std::shared_ptr<KnownReads> reads;
    if (recorder && m_last && !m_last->questions.empty()) {
        reads = std::make_shared<KnownReads>();
        // Reserved whole first: a path's view must not move.
        reads->paths.reserve(m_last->questions.size());
        for (const CompileInputs::Entry& entry : m_last->questions) {
            const bool read = entry.query == CompileInputs::Query::Bytes;
            if (!read && !(entry.query == CompileInputs::Query::Exists && entry.digest == "1"))
                continue;
            const std::string_view path = reads->paths.emplace_back(entry.path).view();
            if (read && entry.stamp)
                reads->byPath.emplace(path, std::make_pair(*entry.stamp, entry.digest));
            reads->present.insert(path);
        }
        recorder->setKnownDigest([reads, startedNs = m_last->startedNs](
                                     std::string_view path, const FS::FileStamp& stamp) -> std::optional<QuestionText> {
            const auto found = reads->byPath.find(path);
            if (found == reads->byPath.end() || !stampShowsUnchanged(found->second.first, stamp, startedNs))
                return std::nullopt;
            std::lock_guard<std::mutex> lock(reads->mutex);
            reads->confirmed.insert(found->first);
            return found->second.second;
        });
    }
    const FS::Path recorded = recorder ? FS::Path(recorder, mainPath) : mainFile;
    FS::Drive* recordedDrive = recorded.drive();
    // The questions asked since first, when every one was recorded.
    auto questionsSince = [&](size_t first) {
        std::vector<CompileInputs::Entry> questions;
        if (!recorder)
            return questions;
        const CompileInputs inputs = recorder->inputsSince(first);
        if (inputs.complete())
            questions = inputs.entries();
        return questions;
    };

    // Which compounds the edit touched: the project loaded (unchanged files
    // come from the parsed-unit cache) and compared with the record.
    std::vector<BuildRecord::File> files;
    if (m_last && !goesCold) {
        // The load is kept: a sub-compile goes on from it.
        auto probe = std::make_unique<Compiler>();
        prepare(*probe);
        probe->setCompilerCache(m_units.get());
        const size_t firstQuestion = recorder ? recorder->questionCount() : 0;
        m_startedNs = wallClockNs();
        // With debug data the load fills the sub-compile's records.
        m_loadedDebug = m_debug ? std::make_unique<Debug::Data>() : nullptr;
        if (probe->loadForCompile(recorded, m_loadedDebug.get())) {
            // A file whose text and companion this load read unchanged (or
            // whose companion was absent then and now) keeps the record's
            // digest: no digest of its text.
            const auto lastFiles = filesByPath(*m_last);
            KnownFileDigest known;
            if (reads) {
                known = [&](const KString& path, const KString* companion,
                            bool companionExists) -> const SegmentDigest* {
                    const BuildRecord::File* before = fileIn(lastFiles, path);
                    if (!before)
                        return nullptr;
                    std::lock_guard<std::mutex> lock(reads->mutex);
                    if (!reads->confirmed.count(nameOf(path)))
                        return nullptr;
                    // The companion as the record's load found it: read
                    // then and now with the same stamp, or read neither
                    // then nor now (the load reads every companion the
                    // folder lists, even an empty one).
                    if (companion) {
                        const std::string states = companion->toUtf8().toStdString();
                        const bool sure =
                            companionExists ? reads->confirmed.count(states) != 0 : !reads->present.count(states);
                        if (!sure)
                            return nullptr;
                    }
                    return &before->textDigest;
                };
            }
            files = loadedFiles(*probe, recordedDrive, known);
            m_questions = questionsSince(firstQuestion);
            const WarmPlan plan = planWarmCompile(*m_last, files, mainPath, linkDigest, m_extraUnits);
            result.dirty = plan.dirty;
            if (!plan.cold.isEmpty()) {
                result.coldReason = plan.cold;
            } else if (plan.dirty.empty() && plan.added.empty() && plan.removed.empty() && m_debug) {
                if (m_keptDebug) {
                    m_last->questions = m_questions;
                    m_last->startedNs = m_startedNs;
                    giveKeptDebugData(result);
                    return result;
                }
                result.coldReason = KString("no debug records kept");
            } else if (m_debug && !m_keptDebug) {
                result.coldReason = KString("no debug records kept");
            } else if (plan.dirty.empty() && plan.added.empty() && plan.removed.empty()) {
                if (std::optional<KString> module = linkKept(*m_last, result)) {
                    m_last->questions = m_questions;
                    m_last->startedNs = m_startedNs;
                    result.linked = true;
                    result.mainName = m_mainName;
                    result.module = std::move(*module);
                    return result;
                }
            } else if (std::optional<KString> module =
                           subCompile(mainFile, files, plan, result, std::move(probe), recorded)) {
                result.linked = true;
                result.mainName = m_mainName;
                result.module = std::move(*module);
                return result;
            }
        } else {
            result.coldReason = KString("the project did not load");
        }
    } else if (!m_last) {
        result.coldReason = KString("no build record");
    }

    // Declared before the compiler, so that the segment files are written
    // while the rest of this compile and the compiler's teardown run.
    SegmentFileWriter segmentFiles(packPath(mainPath));
    // This compile's pack replaces the one a later load would read.
    m_pack.reset();
    m_packOpened = false;
    // Torn down before a kept link's copies of the module are made (below),
    // so that they take memory the compile has freed, past its peak.
    auto compilerOwner = std::make_unique<Compiler>();
    Compiler& compiler = *compilerOwner;
    prepare(compiler);
    // Without a probe's load there are no parsed units to share.
    const bool releasing = m_releasesUnits && !m_last;
    std::optional<std::vector<BuildRecord::File>> releasedFiles;
    std::vector<KString> releasedCompoundFiles;
    KString releasedMainName;
    std::unordered_map<std::string, SegmentDigest> keptDigests;
    // Segments made where the split left them hold no data after the link:
    // each one's stored form comes while the link runs (on the compile's
    // own thread for them), and is stored then.
    std::string madeModuleSegment;
    std::vector<BuildRecord::Compound> madeCompounds;
    if (releasing) {
        compiler.setReleasesUnitsBeforeLink(true);
        compiler.setStoredSegmentSink([&](size_t index, const Segment& segment, std::string stored) {
            if (index == 0) {
                madeModuleSegment = std::move(stored);
                if (storing())
                    KDir::makePath(StandardPaths::cachePath());
                return;
            }
            BuildRecord::Compound entry;
            entry.name = segment.name;
            entry.file = index - 1 < releasedCompoundFiles.size() ? releasedCompoundFiles[index - 1] : KString();
            entry.inputKey = segment.inputKey();
            entry.interface = segment.interface;
            entry.output = outputDigestOf(stored);
            entry.imports = segment.imports;
            // Without a last record no segment is known stored already.
            keepSegment(segment, entry, std::move(stored), {}, nullptr, &segmentFiles);
            madeCompounds.push_back(std::move(entry));
        });
        // The load lets the files' texts go before the layout: their
        // digests are taken first, by path.
        compiler.setBeforeTextsDropped([&](const std::vector<SourceUnit*>& units) {
            for (const SourceUnit* unit : units)
                keptDigests.emplace(unit->path.toStdString(), fileDigestOf(compiler, unit, {}));
        });
        compiler.setBeforeUnitsRelease([&] {
            releasedMainName = Compiler::unitName(compiler.mainUnit());
            const KnownFileDigest known = [&](const KString& path, const KString*, bool) -> const SegmentDigest* {
                const auto found = keptDigests.find(path.toStdString());
                return found == keptDigests.end() ? nullptr : &found->second;
            };
            releasedFiles = ownedCopy(loadedFiles(compiler, recordedDrive, known));
            for (const CompoundUnit* compound : compiler.compoundOrder()) {
                KString path = compound->source ? compound->source->path : KString();
                path.ensureOwned();
                releasedCompoundFiles.push_back(std::move(path));
            }
        });
    } else {
        compiler.setCompilerCache(m_units.get());
    }
    compiler.setKeepsSegments(true);
    const size_t firstColdQuestion = recorder ? recorder->questionCount() : 0;
    const int64_t coldStartedNs = wallClockNs();
    result.module = compiler.compile(recorded, m_debug);
    result.errors = compiler.errors();
    const std::vector<Segment>* segments = compiler.segments();
    if (result.module.isEmpty() || !result.errors.empty()) {
        // The last good record and its segments stay, so undoing a broken
        // edit links them again.
        result.module = KString();
        return result;
    }
    if (!segments || segments->size() != compiler.compoundOrder().size() + 1) {
        // A module whose split was refused (one log line) is the written
        // image, a whole module: it is the compile's. No segments come of
        // it, so an edit compiles cold; with debug data the record keeps
        // the drive's questions, so that a compile of unchanged sources gets
        // the kept module and records.
        m_last.reset();
        m_keptDebug.reset();
        m_keptDebugSegments.clear();
        m_mainName = Compiler::unitName(compiler.mainUnit());
        result.mainName = m_mainName;
        if (m_debug) {
            BuildRecord record;
            record.mainPath = mainPath;
            record.linkDigest = linkDigest;
            record.extraUnits = m_extraUnits;
            record.questions = questionsSince(firstColdQuestion);
            record.startedNs = coldStartedNs;
            m_last = std::move(record);
            m_keptDebug = std::make_unique<Debug::Data>();
            m_keptDebug->copyRecordsFrom(*m_debug, copyDebugVariable);
            m_keptDebugDropped = 0;
            m_keptDebugModule = result.module;
        }
        return result;
    }
    // The stored link layout names the module by the module cache's header
    // digest of it, which needs nothing but the module:
    // a thread of its own makes it while the segments are encoded below
    // (without a thread, storeLink makes it). The module's cache file is
    // written beside it, for the caller's store of this module to rename.
    std::string moduleDigest;
    std::jthread digesting;
    if (storing() && m_releasesUnits && compiler.linkedThroughSegments() && !compiler.linkLayout().empty()) {
        try {
            digesting = std::jthread([&moduleDigest, nameKey = moduleCacheNameKey(mainPath), module = result.module] {
                moduleDigest = binaryCacheDigestOf(nameKey, module, nullptr, true);
            });
        } catch (const std::system_error&) {
        }
    }

    BuildRecord record;
    record.mainPath = mainPath;
    record.linkDigest = linkDigest;
    record.extraUnits = m_extraUnits;
    record.files = releasedFiles ? std::move(*releasedFiles) : loadedFiles(compiler, recordedDrive);
    record.questions = questionsSince(firstColdQuestion);
    record.startedNs = coldStartedNs;
    const bool madeInPlace = compiler.segmentsMadeInPlace();
    record.moduleSegment = madeInPlace ? std::move(madeModuleSegment) : encodeSegment(segments->front());
    std::map<std::string, SegmentDigest> interfaces;
    // What the last record holds under each key: a segment of the same key
    // and output is stored already (by this object or the one whose record
    // it read) and kept in memory.
    std::map<std::string, SegmentDigest> lastOutputs;
    if (m_last) {
        for (const BuildRecord::Compound& compound : m_last->compounds)
            lastOutputs[segmentDigestHex(compound.inputKey)] = compound.output;
    }
    if (storing() && !madeInPlace)
        KDir::makePath(StandardPaths::cachePath());
    if (madeInPlace) {
        for (const BuildRecord::Compound& entry : madeCompounds)
            interfaces[nameOf(entry.name)] = entry.interface;
        record.compounds = std::move(madeCompounds);
    }
    // A caller that keeps its compile keeps the compiler's very segments
    // (no copies): the kept link and the debug records' placement hold them
    // too, so an edit finds its unchanged segments placed as they are.
    const std::shared_ptr<const std::vector<Segment>> compiled =
        m_debug || !m_releasesUnits ? compiler.sharedSegments() : nullptr;
    for (size_t i = 0; !madeInPlace && i + 1 < segments->size(); ++i) {
        const Segment& segment = (*segments)[i + 1];
        const CompoundUnit* compound = compiler.compoundOrder()[i];
        BuildRecord::Compound entry;
        entry.name = segment.name;
        if (releasedFiles || !releasedCompoundFiles.empty())
            entry.file = i < releasedCompoundFiles.size() ? releasedCompoundFiles[i] : KString();
        else
            entry.file = compound->source ? compound->source->path : KString();
        entry.inputKey = segment.inputKey();
        entry.interface = segment.interface;
        std::string stored = encodeSegment(segment);
        entry.output = outputDigestOf(stored);
        entry.imports = segment.imports;
        interfaces[nameOf(segment.name)] = segment.interface;
        keepSegment(segment, entry, std::move(stored), lastOutputs,
            compiled ? std::shared_ptr<const Segment>(compiled, &segment) : nullptr, &segmentFiles);
        record.compounds.push_back(std::move(entry));
    }
    if (m_last) {
        const BuildRecord& last = *m_last;
        result.recompile = recompileClosure(last, result.dirty, [&](const KString& name) {
            for (const BuildRecord::Compound& compound : last.compounds) {
                if (compound.name == name) {
                    const auto found = interfaces.find(nameOf(name));
                    return found == interfaces.end() || found->second != compound.interface;
                }
            }
            return true;
        });
    }
    if (storing()) {
        KDir::makePath(StandardPaths::cachePath());
        m_lastStored.reset();
        if (storeBuildRecord(recordPath(mainPath), record) && m_last) {
            // The segments only the replaced record named go, so that the
            // folder holds about one compile's segments per project, not
            // one per edit. Another project's record naming one of them
            // (the same inputs) finds it missing and compiles it again.
            std::set<std::string> named;
            for (const BuildRecord::Compound& compound : record.compounds)
                named.insert(segmentDigestHex(compound.inputKey));
            for (const BuildRecord::Compound& compound : m_last->compounds) {
                if (!named.count(segmentDigestHex(compound.inputKey)))
                    KFile::remove(SegmentStore::storedPath(compound.inputKey));
            }
        }
    }
    // The next process links an edit over this image, as a kept link does.
    if (compiler.linkedThroughSegments()) {
        std::vector<SegmentDigest> outputs;
        outputs.reserve(record.compounds.size());
        for (const BuildRecord::Compound& compound : record.compounds)
            outputs.push_back(compound.output);
        const bool digested = digesting.joinable();
        if (digested)
            digesting.join();
        storeLink(record, outputs, compiler.linkLayout(), result.module, nullptr, digested ? &moduleDigest : nullptr);
    }
    m_last = std::move(record);
    m_mainName = releasedFiles ? releasedMainName : Compiler::unitName(compiler.mainUnit());
    result.mainName = m_mainName;
    // The segments as this compile's link placed them, shared with the
    // compiler's list: the kept records name that module, and the kept
    // link holds them.
    std::vector<std::shared_ptr<const Segment>> shared;
    if (compiled) {
        shared.reserve(compiled->size());
        for (const Segment& segment : *compiled)
            shared.emplace_back(compiled, &segment);
    }
    if (m_debug) {
        auto kept = std::make_unique<Debug::Data>();
        kept->copyRecordsFrom(*m_debug, copyDebugVariable);
        m_keptDebug = std::move(kept);
        m_keptDebugModule = result.module;
        m_keptDebugDropped = 0;
        m_keptDebugSegments = shared;
        m_keptDebugPieces = compiler.segmentPiecePositions();
        m_keptDebugUnitBases = compiler.segmentUnitBases();
    }
    // A caller that keeps its compile links its first edit over this
    // compile's link: the kept link holds its segments and a copy of the
    // module, so that edit copies in only what it recompiled instead of
    // linking the whole image, and a spare buffer is made for the module
    // it hands out. Both are made once the compiler is gone.
    std::string linkForm;
    const bool keepsLink = !m_releasesUnits && compiler.linkedThroughSegments() && !shared.empty();
    if (keepsLink)
        linkForm = compiler.linkLayout();
    // A caller whose process ends after this compile leaves the compiler
    // (its pools, the module data's writers, the units' records) to that
    // end, which gives the pages back at once: freed piece by piece it was
    // a fiftieth of a cold compile's thread. A compile that made its module
    // has joined every thread it started.
    if (m_leavesMemoryToExit && !keepsLink && !result.module.isEmpty())
        static_cast<void>(compilerOwner.release());
    compilerOwner.reset();
    if (keepsLink)
        keepColdLink(linkForm, std::move(shared), result.module);
    return result;
}

void WarmCompile::keepColdLink(
    std::string_view form, std::vector<std::shared_ptr<const Segment>> segments, const KString& module)
{
    const std::string_view bytes(module.constData(), size_t(std::max(module.length(), 0)));
    if (form.empty() || bytes.empty() || !m_link.seed(form, KStringBytes(bytes), segments)) {
        m_link.forget();
        return;
    }
    m_linkedOutputs.clear();
    for (const BuildRecord::Compound& compound : m_last->compounds)
        m_linkedOutputs.push_back(compound.output);
    m_linkOverPayload = false;
    m_seededForm = std::string_view();
    m_seededFile.reset();
    // The buffer the first edit's module is written into, as handOutCopy
    // makes one, its pages written now (unless a spare nobody holds has the
    // room already): that edit then writes resident pages. The cold module
    // stands as the one handed out before, the second edit's buffer once
    // nobody else holds it.
    m_handedOut = module;
    const int size = module.length();
    if (!KStringBytes::holdsBufferAlone(m_spareModule) || m_spareModule.isUtf16() || m_spareModule.capacity() < size) {
        m_spareModule = KString();
        KString spare;
        spare.reserveExtra(size + size / 64);
        spare.resize(size);
        if (spare.length() == size && !spare.isUtf16()) {
            std::memcpy(spare.data(), bytes.data(), bytes.size());
            m_spareModule = std::move(spare);
        }
    }
}

void WarmCompile::giveKeptDebugData(WarmResult& result)
{
    // The last compile's module, compile serial included, and a copy of its
    // records, which the caller may change.
    m_debug->copyRecordsFrom(*m_keptDebug, copyDebugVariable);
    result.linked = true;
    result.mainName = m_mainName;
    result.module = m_keptDebugModule;
}

bool WarmCompile::joinSubCompileDebugData(const Compiler& compiler, Debug::Data& fresh, bool loadedEveryFile,
    const std::set<std::string>& freshFiles, const LinkedModule& linked, std::unique_ptr<Debug::Data>& joined,
    WarmResult& result)
{
    DebugRecordSource kept;
    kept.data = m_keptDebug.get();
    for (const std::shared_ptr<const Segment>& segment : m_keptDebugSegments)
        kept.placement.segments.push_back(segment.get());
    kept.placement.piecePositions = &m_keptDebugPieces;
    kept.placement.unitBases = &m_keptDebugUnitBases;
    DebugRecordSource made;
    made.data = &fresh;
    made.loadedEveryFile = loadedEveryFile;
    for (const Segment& segment : *compiler.segments())
        made.placement.segments.push_back(&segment);
    made.placement.piecePositions = &compiler.segmentPiecePositions();
    made.placement.unitBases = &compiler.segmentUnitBases();
    DebugPlacement placement;
    for (const std::shared_ptr<const Segment>& segment : m_link.held())
        placement.segments.push_back(segment.get());
    placement.piecePositions = &linked.piecePositions;
    placement.unitBases = &linked.unitBases;
    // After a sub-load the kept records become the joined ones where they
    // lie, until the records an edit left in their pool outnumber the live
    // ones; then (and after a whole load) they are joined into a new data,
    // which holds only the live ones.
    std::string why;
    if (!loadedEveryFile && m_keptDebugDropped <= liveRecordCount(*m_keptDebug)) {
        size_t dropped = 0;
        if (!m_debugJoinNames)
            m_debugJoinNames = std::make_unique<DebugJoinNames>();
        why = joinDebugRecordsInPlace(
            *m_keptDebug, kept.placement, made, freshFiles, placement, &dropped, m_debugJoinNames.get());
        if (why.empty()) {
            m_keptDebugDropped += dropped;
            joined = std::move(m_keptDebug);
            return true;
        }
        // Half changed: the next compile with debug data compiles cold.
        m_keptDebug.reset();
        m_keptDebugSegments.clear();
    } else {
        joined = std::make_unique<Debug::Data>();
        why = joinDebugRecords(kept, made, freshFiles, placement, *joined);
        m_keptDebugDropped = 0;
        if (why.empty())
            return true;
        joined.reset();
    }
    result.coldReason = KString("the debug records do not join: ") + KString::fromUtf8(why.data(), int(why.size()));
    return false;
}

void WarmCompile::keepDebugData(std::unique_ptr<Debug::Data> joined, std::unique_ptr<Debug::Data> fresh,
    const KString& module, std::vector<std::shared_ptr<const Segment>> segments,
    std::vector<std::vector<uint64_t>> pieces, std::vector<uint32_t> unitBases)
{
    // The module's records name it by its serial, its first word.
    uint32_t serial = 0;
    if (module.length() >= 4)
        std::memcpy(&serial, module.constData(), sizeof serial);
    joined->setId(int32_t(serial));
    joined->setModuleData(module);
    m_debug->copyRecordsFrom(*joined, copyDebugVariable);
    if (m_keptDebug)
        m_replacedDebug.push_back(std::move(m_keptDebug));
    if (fresh)
        m_replacedDebug.push_back(std::move(fresh));
    m_keptDebug = std::move(joined);
    m_keptDebugModule = module;
    m_keptDebugSegments = std::move(segments);
    m_keptDebugPieces = std::move(pieces);
    m_keptDebugUnitBases = std::move(unitBases);
}

void WarmCompile::releaseReplaced()
{
    m_replacedCompiler.reset();
    m_replacedDebug.clear();
}

} // namespace Helium
