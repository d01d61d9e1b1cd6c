#include "compiler/cache/compile_inputs.h"

#include "compiler/cache/binary_cache.h"
#include "compiler/cache/stored_digest.h"
#include "core/file/kfile.h"
#include "core/log/kdebug.h"
#include "core/string/kstring_bytes.h"
#include "core/string/kstring_codec.h"
#include "core/string/utf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Helium {

namespace {

const char ManifestHeader[] = "kivo-compile-inputs 1\n";
// A stamped manifest's first line goes on with the moment before its answers.
// (Format 3: a listing with a folder stamp keeps its names; a format-2
// manifest is no manifest, and the next compile writes format 3.)
const char StampedManifestHeader[] = "kivo-compile-inputs 3 ";

std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

// A text's bytes as they are held: narrow texts digest their bytes, wide
// ones (marked apart) their UTF-8 form.
std::string digestOf(const KString& text)
{
    if (!text.isUtf16())
        return KStringCodec::md5Hex(std::string_view(text.constData(), size_t(text.length())));
    return "w" + KStringCodec::md5Hex(utf8(text));
}

void appendField(std::string& out, std::string_view field)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, field.size());
    (void)error;
    out.append(digits, end);
    out += ':';
    out += field;
}

bool isQuery(char c)
{
    return c == char(CompileInputs::Query::Exists) || c == char(CompileInputs::Query::Bytes) ||
        c == char(CompileInputs::Query::Folder) || c == char(CompileInputs::Query::Listing);
}

// Reads "<digits><stop>" at at; false when the text has none. Inlined: a
// replay reads two for each of a project's questions.
[[gnu::always_inline]] inline bool readNumber(std::string_view text, size_t& at, char stop, uint64_t& value)
{
    value = 0;
    const size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 10)
        value = value * 10 + uint64_t(text[at++] - '0');
    if (at == start || at >= text.size() || text[at] != stop)
        return false;
    ++at;
    return true;
}

// Reads "<up to 20 digits><stop>" at at, for the 64-bit fields, a digit at
// a time past the first eight (see readNumber64).
bool readNumber64Slowly(std::string_view text, size_t& at, char stop, uint64_t& value)
{
    // In locals: at and value are both references to 64-bit words, so each
    // store to one would load the other again.
    const char* const bytes = text.data();
    const size_t start = at;
    size_t i = start;
    uint64_t number = 0;
    // Nineteen digits cannot overflow: only a twentieth is checked. (A
    // replay reads five of these for each of a project's files.)
    const size_t unchecked = std::min(text.size(), start + 19);
    // Eight digits at a time while eight are there (a stamp's times have
    // nineteen): each byte tested a digit, then joined in three steps.
    while (i + 8 <= unchecked) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (std::endian::native != std::endian::little || (word & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull ||
            ((word + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull)
            break;
        word -= 0x3030303030303030ull;
        word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFull;
        word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFull;
        word = (word * 10000 + (word >> 32)) & 0xFFFFFFFFull;
        number = number * 100000000 + word;
        i += 8;
    }
    while (i < unchecked && uint8_t(bytes[i] - '0') < 10)
        number = number * 10 + uint64_t(bytes[i++] - '0');
    if (i == start + 19 && i < text.size() && uint8_t(bytes[i] - '0') < 10) {
        if (__builtin_mul_overflow(number, uint64_t(10), &number) ||
            __builtin_add_overflow(number, uint64_t(bytes[i++] - '0'), &number))
            return false;
    }
    value = number;
    at = i;
    if (i == start || i >= text.size() || bytes[i] != stop)
        return false;
    ++at;
    return true;
}

// The powers of ten below 10^8.
constexpr uint64_t TenTo[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Eight digits' values (0 to 9, one a byte, the first lowest) as a number.
inline uint64_t eightDigits(uint64_t digits)
{
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFull;
    digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFFull;
    return (digits * 10000 + (digits >> 32)) & 0xFFFFFFFFull;
}

// Reads "<up to 20 digits><stop>" at at, for the 64-bit fields. A replay
// reads five for each of a project's files, most of nineteen digits: eight
// bytes at a time, each word's leading digits counted at once and joined,
// so that a number of up to nineteen digits with eight bytes after each
// word's start costs no loop over its digits; any other (twenty digits,
// the text's last bytes) is read slowly.
[[gnu::always_inline]] inline bool readNumber64(std::string_view text, size_t& at, char stop, uint64_t& value)
{
    if constexpr (std::endian::native != std::endian::little)
        return readNumber64Slowly(text, at, stop, value);
    const char* const bytes = text.data();
    const size_t start = at;
    size_t i = start;
    uint64_t number = 0;
    while (text.size() - i >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        // A byte is a digit when its value less '0' (by xor) is below ten;
        // a carry of the add lands only past the first byte that is not.
        const uint64_t digits = word ^ 0x3030303030303030ull;
        const uint64_t others = ((digits + 0x7676767676767676ull) | digits) & 0x8080808080808080ull;
        if (others == 0) {
            if (i - start == 16)
                return readNumber64Slowly(text, at, stop, value);
            number = number * 100000000 + eightDigits(digits);
            i += 8;
            continue;
        }
        const size_t count = size_t(std::countr_zero(others)) / 8;
        if (i - start + count > 19)
            return readNumber64Slowly(text, at, stop, value);
        if (count > 0) {
            // The digits moved to the word's top, zeros (leading digits) below.
            number = number * TenTo[count] + eightDigits(digits << (8 * (8 - count)));
            i += count;
        }
        if (i == start || bytes[i] != stop)
            return false;
        value = number;
        at = i + 1;
        return true;
    }
    return readNumber64Slowly(text, at, stop, value);
}

} // namespace

int64_t wallClockNs()
{
    return int64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

bool stampShowsUnchanged(const FS::FileStamp& recorded, const std::optional<FS::FileStamp>& now, int64_t startedNs)
{
    // A write sets both times to the clock's tick; the change time cannot
    // be set back, so a recorded one older than the margin is no tick a
    // later write can still share.
    return now && *now == recorded && recorded.changedNs < startedNs - RacyMarginNs &&
        recorded.modifiedNs < startedNs - RacyMarginNs;
}

void CompileInputs::add(Query query, uint32_t flags, const KString& path, std::string digest)
{
    m_entries.push_back(Entry{query, flags, utf8(path), std::move(digest), std::nullopt, nullptr});
}

void CompileInputs::add(std::vector<Entry>&& entries)
{
    if (m_entries.empty()) {
        m_entries = std::move(entries);
        return;
    }
    m_entries.insert(m_entries.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    entries.clear();
}

void CompileInputs::markIncomplete(const char* operation)
{
    if (m_incomplete.empty())
        m_incomplete = operation;
}

namespace {

// The two digits of each number below 100.
constexpr std::array<char, 200> DigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[size_t(2 * i)] = char('0' + i / 10);
        pairs[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return pairs;
}();

// The most bytes writeNumber writes (it may write past the digits it
// gives).
constexpr size_t NumberRoom = 20;

// A number's decimal digits at to, two at a time and without a string of
// their own: a stamped manifest writes five numbers for each file, most of
// them of 19 digits. Eight digits are split off in one 64-bit division and
// written from 32-bit halves, whose divisions are shorter. Writes
// NumberRoom bytes at to (one fixed copy) and returns the end of the digits.
char* writeNumber(char* to, uint64_t number)
{
    // Right-aligned at NumberRoom, so that a copy of NumberRoom bytes from
    // the first digit stays inside.
    char digits[2 * NumberRoom];
    char* const end = digits + NumberRoom;
    char* at = end;
    auto pair = [](char* place, uint32_t below100) { std::memcpy(place, &DigitPairs[2 * size_t(below100)], 2); };
    while (number >= 100000000) {
        const uint32_t eight = uint32_t(number % 100000000);
        number /= 100000000;
        const uint32_t high = eight / 10000, low = eight % 10000;
        at -= 8;
        pair(at, high / 100);
        pair(at + 2, high % 100);
        pair(at + 4, low / 100);
        pair(at + 6, low % 100);
    }
    uint32_t rest = uint32_t(number);
    while (rest >= 100) {
        at -= 2;
        pair(at, rest % 100);
        rest /= 100;
    }
    if (rest >= 10) {
        at -= 2;
        pair(at, rest);
    } else {
        *--at = char('0' + rest);
    }
    std::memcpy(to, at, NumberRoom);
    return to + (end - at);
}

} // namespace

std::string CompileInputs::key(const std::string& setup) const
{
    // Every field is length-prefixed, so no two records encode alike. The
    // text is digested a few kilobytes at a time, never held whole, by the
    // stored forms' fast hash: the key tells equal answers of one build
    // apart from others, as a stored segment's check does, and guards no
    // more than the cache folder does (MD5 of the 150 KB of a 500-file
    // project was a sixth of a new process's body edit).
    StoredDigest digest;
    {
        std::string head = ManifestHeader;
        appendField(head, setup);
        digest.add(head);
    }
    // Written in place into a buffer digested whenever it fills: 1,500
    // questions make no string appends.
    char buffer[8192];
    size_t used = 0;
    const auto put = [&](const char* bytes, size_t size) {
        while (size > 0) {
            if (used == sizeof buffer) {
                digest.add(std::string_view(buffer, used));
                used = 0;
            }
            const size_t taken = std::min(size, sizeof buffer - used);
            std::memcpy(buffer + used, bytes, taken);
            used += taken;
            bytes += taken;
            size -= taken;
        }
    };
    const auto number = [&](size_t value) {
        char digits[24];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
        (void)error;
        put(digits, size_t(end - digits));
    };
    const auto field = [&](std::string_view text) {
        number(text.size());
        put(":", 1);
        put(text.data(), text.size());
    };
    for (const Entry& entry : m_entries) {
        // A question with room left in the buffer (nearly all) is written
        // straight into it; one that would fill it goes through put, which
        // digests the buffer when full, so the bytes digested are the same.
        const std::string_view path = entry.path.view();
        const std::string_view answer = entry.digest.view();
        if (sizeof buffer - used > path.size() + answer.size() + 3 * (NumberRoom + 1) + 1) {
            char* at = buffer + used;
            *at++ = char(entry.query);
            at = writeNumber(at, entry.flags);
            *at++ = ':';
            at = writeNumber(at, path.size());
            *at++ = ':';
            std::memcpy(at, path.data(), path.size());
            at += path.size();
            at = writeNumber(at, answer.size());
            *at++ = ':';
            std::memcpy(at, answer.data(), answer.size());
            at += answer.size();
            used = size_t(at - buffer);
            continue;
        }
        const char query = char(entry.query);
        put(&query, 1);
        // The flags end with a colon: their digits run into the path's
        // length otherwise, and flags 1 before a 20-byte path would read
        // as flags 12 before an empty one.
        number(entry.flags);
        put(":", 1);
        field(entry.path);
        field(entry.digest);
    }
    digest.add(std::string_view(buffer, used));
    return segmentDigestHex(digest.finish());
}

namespace {

void appendNumber(std::string& text, uint64_t number)
{
    char digits[NumberRoom];
    text.append(digits, size_t(writeNumber(digits, number) - digits));
}

// A manifest line's question: query letter, filter flags, path length, path.
void appendQuestion(std::string& text, char query, uint32_t flags, std::string_view path)
{
    text += query;
    appendNumber(text, flags);
    text += ' ';
    appendNumber(text, path.size());
    text += ' ';
    text += path;
}

// Whether a name is held as its own UTF-8 form.
bool isAsciiName(const KString& name)
{
    return !name.isUtf16() &&
        KUtf::isAscii(reinterpret_cast<const unsigned char*>(name.constData()), int(name.length()));
}

// The digest of a folder listing's answer: each name in UTF-8 and a zero.
std::string listingDigest(const std::vector<KString>& names)
{
    std::string joined;
    for (const KString& name : names) {
        // An ASCII name is its own UTF-8 form: appended as it is held.
        if (isAsciiName(name))
            joined.append(name.constData(), size_t(name.length()));
        else
            joined += utf8(name);
        joined += '\0';
    }
    return KStringCodec::md5Hex(joined);
}

// The check of a kept listing: the fast hash of its digest and of its
// names as written.
std::string listingCheck(std::string_view digest, std::string_view names)
{
    StoredDigest check;
    check.add(digest);
    check.add(names);
    return segmentDigestHex(check.finish());
}

// Whether a stamped manifest keeps a question's listing with its names.
bool keepsNames(const CompileInputs::Entry& entry)
{
    return entry.query == CompileInputs::Query::Listing && entry.listed && entry.listed->stamp;
}

} // namespace

std::string CompileInputs::manifest() const
{
    // One line per question: query letter, filter flags, path length, path.
    std::string text = ManifestHeader;
    for (const Entry& entry : m_entries) {
        appendQuestion(text, char(entry.query), entry.flags, entry.path);
        text += '\n';
    }
    return text;
}

namespace {

// Whether a line of a replayed manifest says what a stamped manifest's line
// of entry would: the same question and, where the line keeps them, the
// same digest and stamp (and for a listing as many names: its digest is
// theirs).
bool sameLine(const DriveAnswers::Line& line, const CompileInputs::Entry& entry)
{
    // (Sizes first, then the bytes: each line asks this of a path and a
    // digest.)
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
    };
    if (line.query != char(entry.query) || line.flags != entry.flags || !same(line.path, entry.path.view()))
        return false;
    if (entry.query == CompileInputs::Query::Bytes) {
        if (!entry.stamp)
            return !line.hasStamp;
        return line.hasStamp && line.stamp == *entry.stamp && same(line.digest, entry.digest.view());
    }
    if (entry.query == CompileInputs::Query::Listing) {
        if (!keepsNames(entry))
            return !line.hasStamp;
        return line.hasStamp && line.stamp == *entry.listed->stamp && same(line.digest, entry.digest.view()) &&
            line.nameCount == entry.listed->names.size();
    }
    return !line.hasStamp;
}

} // namespace

std::string CompileInputs::stampedManifest(int64_t startedNs) const
{
    std::string text;
    (void)stampedManifestParts(startedNs, nullptr, text);
    return text;
}

std::vector<std::string_view> CompileInputs::stampedManifestParts(
    int64_t startedNs, const DriveAnswers* base, std::string& own) const
{
    // As manifest(), the first line with the moment, and a file read with a
    // stamp followed by its digest (length-prefixed) and the stamp's five
    // numbers.
    // Written in place into a text reserved once for the longest lines: a
    // line is its path, its digest and at most eight numbers with their
    // separators, and each number may write NumberRoom bytes. The text is
    // lengthened a stretch at a time ahead of the lines, so that only the
    // pages written are touched (within the reservation: no copy).
    // A listing's line goes on with its names, each a number and its bytes
    // (a name's UTF-8 form takes at most three bytes a unit).
    constexpr size_t LineRoom = 8 * (NumberRoom + 1) + 4;
    constexpr size_t Stretch = 16 * 1024;
    const auto lineRoom = [](const Entry& entry) {
        size_t room = entry.path.size() + entry.digest.size() + LineRoom;
        if (keepsNames(entry)) {
            room += 33; // the check and its space
            for (const KString& name : entry.listed->names)
                room += 3 * size_t(name.length()) + NumberRoom + 2;
        }
        return room;
    };
    // The entries whose lines base has at their places, up to the first
    // question that is not base's there.
    const std::vector<DriveAnswers::Line> noLines;
    const std::vector<DriveAnswers::Line>& lines = base ? base->lines : noLines;
    std::vector<bool> kept(m_entries.size(), false);
    size_t size = sizeof StampedManifestHeader + NumberRoom + 1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        if (i < lines.size() && sameLine(lines[i], entry)) {
            kept[i] = true;
            continue;
        }
        size += lineRoom(entry);
    }
    // The parts as runs of own or of base's text, made views once own is
    // whole.
    struct Run {
        bool ofBase;
        size_t begin;
        size_t end;
    };
    std::vector<Run> runs;
    own.clear();
    own.reserve(size);
    char* at = own.data();
    auto room = [&](size_t need) {
        const size_t used = size_t(at - own.data());
        if (own.size() - used < need)
            own.resize(std::min(size, std::max(used + need, used + Stretch)));
    };
    auto put = [&at](std::string_view part) {
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    };
    auto note = [&runs](bool ofBase, size_t begin, size_t end) {
        if (!runs.empty() && runs.back().ofBase == ofBase && runs.back().end == begin)
            runs.back().end = end;
        else
            runs.push_back(Run{ofBase, begin, end});
    };
    room(sizeof StampedManifestHeader + NumberRoom + 1);
    put(std::string_view(StampedManifestHeader, sizeof StampedManifestHeader - 1));
    at = writeNumber(at, uint64_t(startedNs));
    *at++ = '\n';
    note(false, 0, size_t(at - own.data()));
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (kept[i]) {
            note(true, lines[i].begin, lines[i].end);
            continue;
        }
        const Entry& entry = m_entries[i];
        room(lineRoom(entry));
        const size_t begin = size_t(at - own.data());
        *at++ = char(entry.query);
        at = writeNumber(at, entry.flags);
        *at++ = ' ';
        at = writeNumber(at, entry.path.size());
        *at++ = ' ';
        put(entry.path);
        if (entry.query == Query::Bytes && entry.stamp) {
            *at++ = ' ';
            at = writeNumber(at, entry.digest.size());
            *at++ = ':';
            put(entry.digest);
            for (const uint64_t number : {entry.stamp->device, entry.stamp->inode, entry.stamp->size,
                     uint64_t(entry.stamp->modifiedNs), uint64_t(entry.stamp->changedNs)}) {
                *at++ = ' ';
                at = writeNumber(at, number);
            }
        } else if (keepsNames(entry)) {
            // The listing's digest, the folder's stamp, then how many names
            // and each name.
            const FS::FileStamp& stamp = *entry.listed->stamp;
            *at++ = ' ';
            at = writeNumber(at, entry.digest.size());
            *at++ = ':';
            put(entry.digest);
            for (const uint64_t number : {stamp.device, stamp.inode, stamp.size, uint64_t(stamp.modifiedNs),
                     uint64_t(stamp.changedNs), uint64_t(entry.listed->names.size())}) {
                *at++ = ' ';
                at = writeNumber(at, number);
            }
            // The check, written once the names are.
            *at++ = ' ';
            char* const check = at;
            at += 32;
            const char* const names = at;
            for (const KString& name : entry.listed->names) {
                const std::string wide = isAsciiName(name) ? std::string() : utf8(name);
                const std::string_view bytes =
                    wide.empty() ? std::string_view(name.constData(), size_t(name.length())) : std::string_view(wide);
                *at++ = ' ';
                at = writeNumber(at, bytes.size());
                *at++ = ':';
                put(bytes);
            }
            const std::string hex = listingCheck(entry.digest, std::string_view(names, size_t(at - names)));
            std::memcpy(check, hex.data(), 32);
        }
        *at++ = '\n';
        note(false, begin, size_t(at - own.data()));
    }
    own.resize(size_t(at - own.data()));
    std::vector<std::string_view> parts;
    parts.reserve(runs.size());
    for (const Run& run : runs)
        parts.push_back(run.ofBase ? std::string_view(base->manifest).substr(run.begin, run.end - run.begin)
                                   : std::string_view(own).substr(run.begin, run.end - run.begin));
    return parts;
}

std::string CompileInputs::answer(FS::Drive* drive, Query query, uint32_t flags, const KString& path)
{
    switch (query) {
    case Query::Exists:
        return drive->rawFileExists(path) ? "1" : "0";
    case Query::Folder:
        return drive->isDir(path) ? "1" : "0";
    case Query::Bytes:
        return digestOf(drive->rawFile(path));
    case Query::Listing:
        return listingDigest(drive->entryList(path, flags));
    }
    return std::string();
}

bool CompileInputs::isBelow(std::string_view folder, std::string_view path)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    const char* rest = path.data();
    const char* const end = path.data() + path.size();
    if (folder.empty()) {
        // A main file named without a folder: relative paths only.
        if (path.empty() || path.front() == '/')
            return false;
    } else {
        if (path.size() < folder.size() || std::memcmp(path.data(), folder.data(), folder.size()) != 0)
            return false;
        rest += folder.size();
        if (rest == end)
            return true;
        if (folder != "/") {
            if (*rest != '/')
                return false;
            ++rest;
        }
    }
    // Each segment a name: none empty, none "." or "..", no zero.
    if (std::memchr(rest, '\0', size_t(end - rest)))
        return false;
    for (;;) {
        const char* slash = static_cast<const char*>(std::memchr(rest, '/', size_t(end - rest)));
        if (!slash)
            slash = end;
        const size_t length = size_t(slash - rest);
        if (length == 0 || (rest[0] == '.' && (length == 1 || (length == 2 && rest[1] == '.'))))
            return false;
        if (slash == end)
            return true;
        rest = slash + 1;
    }
}

void DriveAnswers::key(std::string& key, char query, uint32_t flags, std::string_view path)
{
    key.clear();
    key += query;
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, flags);
    (void)error;
    key.append(digits, end);
    key += ' ';
    key += path;
}

std::optional<CompileInputs> CompileInputs::replay(const std::string& manifest, FS::Drive* drive,
    const std::string& projectFolder, DriveAnswers* learnt, bool untilChanged)
{
    if (!drive)
        return std::nullopt;
    DriveAnswers own;
    DriveAnswers& asked = learnt ? *learnt : own;
    // The stamps are kept by path, as views of the text that asked says.
    // Stamps of an earlier replay into the same answers view the text
    // replaced here: they go with it.
    if (learnt && &manifest != &learnt->manifest) {
        learnt->stamps.clear();
        learnt->manifest = manifest;
    }
    if (asked.startedNs == 0)
        asked.startedNs = wallClockNs();
    asked.stampsGained = 0;
    const std::string_view text(learnt ? learnt->manifest : manifest);
    const std::string_view plainHeader(ManifestHeader);
    const std::string_view stampedHeader(StampedManifestHeader);
    size_t at = 0;
    uint64_t startedNs = 0;
    const bool stamped = text.substr(0, stampedHeader.size()) == stampedHeader;
    if (stamped) {
        at = stampedHeader.size();
        if (!readNumber64(text, at, '\n', startedNs))
            return std::nullopt;
    } else if (text.substr(0, plainHeader.size()) == plainHeader) {
        at = plainHeader.size();
    } else {
        return std::nullopt;
    }
    // Each line read in place: the path and the recorded digest as views of
    // the text, the path as a KString only when the drive is asked. The
    // lines stay with the answers (a manifest written next copies those
    // still the same), and what the replay got for each is beside them.
    asked.lines.clear();
    if (text.size() > UINT32_MAX)
        return std::nullopt;
    using Line = DriveAnswers::Line;
    std::vector<Line> lines;
    std::vector<std::string_view> recordedNames;
    // One question a line.
    size_t lineCount = 0;
    for (const char* line = text.data() + at;
         const void* end = std::memchr(line, '\n', size_t(text.data() + text.size() - line));
         line = static_cast<const char*>(end) + 1)
        ++lineCount;
    lines.reserve(lineCount);
    // A listing's digest, the folder's stamp and the names, at the space
    // after its path: " <length>:<digest> <five numbers> <count> <check>"
    // and " <length>:<name>" for each, to the line's end. The check (the
    // stored forms' fast hash of the digest and the names' text) must hold:
    // names that do not make the recorded digest would be compiled from,
    // so a damaged listing refuses the manifest, with one line. Each name
    // is one entry's besides (not empty, "." or "..", no "/" or zero, UTF-8
    // that reads back).
    const auto readListing = [&](Line& question) {
        ++at;
        uint64_t digestLength = 0;
        if (!readNumber(text, at, ':', digestLength) || digestLength > 64 || digestLength > text.size() - at)
            return false;
        question.digest = text.substr(at, digestLength);
        at += digestLength;
        uint64_t numbers[6] = {};
        for (int i = 0; i < 6; ++i) {
            if (at >= text.size() || text[at++] != ' ' || !readNumber64(text, at, ' ', numbers[i]))
                return false;
            --at; // the separator is read by the next field
        }
        constexpr size_t CheckSize = 32;
        if (text.size() - at < CheckSize + 2 || numbers[5] > (text.size() - at) / 4)
            return false;
        const std::string_view check = text.substr(at + 1, CheckSize);
        at += 1 + CheckSize;
        question.hasStamp = true;
        question.stamp = FS::FileStamp{numbers[0], numbers[1], numbers[2], int64_t(numbers[3]), int64_t(numbers[4])};
        question.firstName = uint32_t(recordedNames.size());
        question.nameCount = uint32_t(numbers[5]);
        const char* const end = text.data() + text.size();
        const char* const first = text.data() + at;
        const char* p = first;
        // Names that are all ASCII (the common case) need no UTF-8 check.
        const char* const lineEnd = static_cast<const char*>(std::memchr(first, '\n', size_t(end - first)));
        const bool plainLine = lineEnd &&
            KUtf::isAscii(
                reinterpret_cast<const unsigned char*>(first), int(std::min<size_t>(lineEnd - first, INT32_MAX)));
        question.asciiNames = plainLine;
        for (uint64_t i = 0; i < numbers[5]; ++i) {
            if (p == end || *p != ' ')
                return false;
            const char* const digits = ++p;
            size_t length = 0;
            while (p < end && uint8_t(*p - '0') < 10 && p - digits < 10)
                length = length * 10 + size_t(*p++ - '0');
            if (p == digits || p == end || *p != ':' || length == 0 || length > size_t(end - p - 1))
                return false;
            const char* const name = ++p;
            p += length;
            const std::string_view view(name, length);
            if (std::memchr(name, '/', length) || std::memchr(name, '\0', length) || view == "." || view == "..")
                return false;
            if (!plainLine && !KUtf::isAscii(reinterpret_cast<const unsigned char*>(name), int(length)) &&
                utf8(KString::fromUtf8(std::string(view))) != view)
                return false;
            recordedNames.push_back(view);
        }
        if (p == end || *p != '\n')
            return false;
        at = size_t(p - text.data()) + 1;
        if (listingCheck(question.digest, std::string_view(first, size_t(p - first))) != check) {
            KDebug::error("Helium::CompileInputs::replay: the manifest's listing of " + std::string(question.path) +
                " fails its check: the manifest is not used");
            return false;
        }
        return true;
    };
    while (at < text.size()) {
        const size_t begin = at;
        const char query = text[at++];
        uint64_t flags = 0, length = 0;
        if (!isQuery(query) || !readNumber(text, at, ' ', flags) || flags > UINT32_MAX ||
            !readNumber(text, at, ' ', length) || length > text.size() - at || at + length >= text.size())
            return std::nullopt;
        const std::string_view raw = text.substr(at, length);
        at += length;
        // Only the project's own paths, and only as they were written: a
        // path that UTF-8 does not read back is damage (an ASCII one always
        // does, and is taken as it is).
        const bool ascii = KUtf::isAscii(reinterpret_cast<const unsigned char*>(raw.data()), int(raw.size()));
        if (!isBelow(projectFolder, raw) || (!ascii && utf8(KString::fromUtf8(std::string(raw))) != raw))
            return std::nullopt;
        Line question;
        question.query = query;
        question.ascii = ascii;
        question.flags = uint32_t(flags);
        question.path = raw;
        if (stamped && Query(query) == Query::Bytes && text[at] == ' ') {
            ++at;
            uint64_t digestLength = 0;
            if (!readNumber(text, at, ':', digestLength) || digestLength > 64 || digestLength > text.size() - at)
                return std::nullopt;
            question.digest = text.substr(at, digestLength);
            at += digestLength;
            uint64_t numbers[5] = {};
            for (int i = 0; i < 5; ++i) {
                if (at >= text.size() || text[at++] != ' ' || !readNumber64(text, at, i == 4 ? '\n' : ' ', numbers[i]))
                    return std::nullopt;
                if (i < 4)
                    --at; // the separator is read by the next field
            }
            question.hasStamp = true;
            question.stamp =
                FS::FileStamp{numbers[0], numbers[1], numbers[2], int64_t(numbers[3]), int64_t(numbers[4])};
        } else if (stamped && Query(query) == Query::Listing && text[at] == ' ') {
            if (!readListing(question))
                return std::nullopt;
        } else {
            if (text[at] != '\n')
                return std::nullopt;
            ++at;
        }
        question.begin = uint32_t(begin);
        question.end = uint32_t(at);
        lines.push_back(question);
    }
    if (lines.empty())
        return std::nullopt;
    // Kept only from a stamped manifest: an unstamped one's lines are
    // written again as stamped ones.
    if (stamped)
        asked.lines = std::move(lines);
    const std::vector<Line>& questions = stamped ? asked.lines : lines;
    // What the replay got for each question: the answer when it is not the
    // recorded digest (a kept answer, whose node stays where it is), the
    // stamp the file's read goes with, and a listing's names.
    // The stamp a file read goes with: none, the recorded one (which showed
    // it unchanged), or the one this replay took before reading it.
    enum class ReadStamp : uint8_t {
        None,
        Recorded,
        Replayed
    };
    struct Got {
        ReadStamp readStamp = ReadStamp::None;
        const std::string* answer = nullptr;
        const DriveAnswers::Stamp* replayed = nullptr;
        const std::shared_ptr<const ListedNames>* listed = nullptr;
        // A file's entry in the stamps, found once.
        DriveAnswers::Stamp* file = nullptr;
    };
    std::vector<Got> gotten(questions.size());
    const auto pathOf = [](const Line& question) {
        return question.ascii ? KString(question.path.data(), int(question.path.size()))
                              : KString::fromUtf8(std::string(question.path));
    };
    // Nothing is asked of the drive before the whole manifest is read. Each
    // question is asked once (a compile asks some of them again); a file
    // whose stamp shows it unchanged since the recorded moment keeps the
    // recorded digest unread.
    std::unordered_map<std::string, std::string>& answers = asked.answers;
    auto& stamps = asked.stamps;
    stamps.reserve(questions.size());
    // The stamps first, of every file a stamped manifest reads (recorded
    // with a stamp or not): a file read again keeps the stamp taken before
    // its read. (A manifest without stamps is of a drive whose bytes no
    // stamp describes.) A path that
    // has one now is a regular file, so the folder question of it (a load
    // asks one of each file it lists) is answered "no folder" without
    // asking the drive, and without an answer kept for it (the decision
    // answers it from the stamp as well).
    // All asked in one call: the drive takes a folder's files by name.
    // (The map's entries stay where they are as it grows.)
    std::vector<std::string_view> paths;
    std::vector<DriveAnswers::Stamp*> slots;
    paths.reserve(questions.size());
    slots.reserve(questions.size());
    for (size_t i = 0; i < questions.size(); ++i) {
        const Line& question = questions[i];
        if (Query(question.query) != Query::Bytes || !stamped)
            continue;
        const auto [slot, added] = stamps.try_emplace(question.path);
        gotten[i].file = &slot->second;
        if (added) {
            paths.push_back(question.path);
            slots.push_back(&slot->second);
        }
    }
    std::vector<std::optional<FS::FileStamp>> taken(paths.size());
    drive->stamps(paths, taken);
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i]->stamp = taken[i];
    static const std::string NoFolder("0");
    // Each question's answer and the stamp its file read goes with are
    // noted beside the question: the inputs are made of them only when the
    // replay gives any (an edit's replay that finds a file changed gives
    // none).
    std::string key;
    for (size_t i = 0; i < questions.size(); ++i) {
        const Line& question = questions[i];
        Got& noted = gotten[i];
        const std::string* answer = nullptr;
        DriveAnswers::Stamp* stamp = nullptr;
        if (Query(question.query) == Query::Bytes && stamped) {
            stamp = noted.file;
            if (question.hasStamp && stampShowsUnchanged(question.stamp, stamp->stamp, int64_t(startedNs))) {
                stamp->sureDigest = question.digest;
                noted.readStamp = ReadStamp::Recorded;
                continue;
            }
        } else if (Query(question.query) == Query::Folder) {
            const auto found = stamps.find(question.path);
            if (found != stamps.end() && found->second.stamp)
                answer = &NoFolder;
        }
        if (!answer) {
            DriveAnswers::key(key, char(question.query), question.flags, question.path);
            auto found = answers.find(key);
            if (found == answers.end() && Query(question.query) == Query::Listing) {
                // The names are kept with the answer: a load that lists the
                // folder next takes them (RecordingDrive::entryList). A
                // folder whose stamp shows it unchanged since the recorded
                // moment has the recorded names, unlisted (the rule of a
                // file's stamp: every entry added, removed or renamed moves
                // the folder's times, and a listing with a link among its
                // entries has no stamp).
                auto listed = std::make_shared<ListedNames>();
                std::string digest;
                const KString path = pathOf(question);
                if (question.hasStamp &&
                    stampShowsUnchanged(question.stamp, drive->folderStamp(path), int64_t(startedNs))) {
                    listed->names.reserve(question.nameCount);
                    // The names' text copied once, each ASCII name a part of
                    // that copy: a folder of 1,000 files costs one string,
                    // not one a name.
                    KString held;
                    const char* heldFrom = nullptr;
                    if (question.nameCount > 0) {
                        const std::string_view first = recordedNames[question.firstName];
                        const std::string_view last = recordedNames[question.firstName + question.nameCount - 1];
                        heldFrom = first.data();
                        const size_t span = size_t(last.data() + last.size() - heldFrom);
                        if (KString::fitsLength(int64_t(span)))
                            held = KString(heldFrom, int(span));
                    }
                    for (uint32_t n = 0; n < question.nameCount; ++n) {
                        const std::string_view name = recordedNames[question.firstName + n];
                        const bool ascii = question.asciiNames ||
                            KUtf::isAscii(reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));
                        if (ascii && !held.isNull())
                            listed->names.push_back(
                                KStringBytes::heldPart(held, size_t(name.data() - heldFrom), name.size()));
                        else
                            listed->names.push_back(
                                ascii ? KString(name.data(), int(name.size())) : KString::fromUtf8(std::string(name)));
                    }
                    listed->stamp = question.stamp;
                    digest = std::string(question.digest);
                } else {
                    FS::Drive::StampedListing got = drive->stampedEntryList(path, question.flags);
                    digest = listingDigest(got.names);
                    if (got.stamp && stampShowsUnchanged(*got.stamp, got.stamp, asked.startedNs))
                        ++asked.stampsGained;
                    listed->names = std::move(got.names);
                    listed->stamp = got.stamp;
                }
                found = answers.emplace(key, std::move(digest)).first;
                asked.listings.insert_or_assign(key, std::move(listed));
            } else if (found == answers.end()) {
                found = answers
                            .emplace(key,
                                CompileInputs::answer(drive, Query(question.query), question.flags, pathOf(question)))
                            .first;
                // Read here, after the stamp: the pair is what the file
                // held then.
                if (stamp && stamp->stamp) {
                    stamp->readAfter = true;
                    if (stampShowsUnchanged(*stamp->stamp, stamp->stamp, asked.startedNs))
                        ++asked.stampsGained;
                }
            }
            // (An answer an earlier replay into the same answers got was
            // read before this replay's stamp: it gets none.)
            if (stamp && stamp->readAfter) {
                noted.readStamp = ReadStamp::Replayed;
                noted.replayed = stamp;
            }
            if (Query(question.query) == Query::Listing) {
                const auto names = asked.listings.find(key);
                if (names != asked.listings.end())
                    noted.listed = &names->second;
            }
            answer = &found->second;
        }
        if (Query(question.query) == Query::Bytes && question.hasStamp && *answer != question.digest)
            asked.bytesChanged = true;
        noted.answer = answer;
    }
    if (learnt && untilChanged && asked.bytesChanged)
        return std::nullopt;
    CompileInputs inputs;
    inputs.m_entries.reserve(questions.size());
    for (size_t i = 0; i < questions.size(); ++i) {
        const Line& question = questions[i];
        const Got& noted = gotten[i];
        std::optional<FS::FileStamp> readStamp;
        if (noted.readStamp == ReadStamp::Recorded)
            readStamp = question.stamp;
        else if (noted.readStamp == ReadStamp::Replayed)
            readStamp = noted.replayed->stamp;
        const std::string_view answer = noted.answer ? std::string_view(*noted.answer) : question.digest;
        inputs.add(Entry{Query(question.query), question.flags, std::string(question.path), std::string(answer),
            readStamp, noted.listed ? *noted.listed : nullptr});
    }
    return inputs;
}

RecordingDrive::RecordingDrive(FS::Drive* inner) : FS::Drive(inner ? inner->flags() : 0), m_inner(inner)
{
    if (m_inner)
        m_inner->retain();
}

RecordingDrive::~RecordingDrive()
{
    if (m_inner)
        m_inner->release();
}

CompileInputs RecordingDrive::takeInputs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CompileInputs taken = std::move(m_inputs);
    m_inputs = CompileInputs();
    if (!m_inner)
        taken.markIncomplete("no drive");
    return taken;
}

CompileInputs RecordingDrive::inputs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CompileInputs copy = m_inputs;
    if (!m_inner)
        copy.markIncomplete("no drive");
    return copy;
}

void RecordingDrive::unrecorded(const char* operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.markIncomplete(operation);
}

bool RecordingDrive::rawFileExists(const KString& path)
{
    if (!m_inner)
        return false;
    const bool exists = m_inner->rawFileExists(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.add(CompileInputs::Query::Exists, 0, path, exists ? "1" : "0");
    return exists;
}

KString RecordingDrive::rawFile(const KString& path)
{
    if (!m_inner)
        return KString();
    // Stamped before the read: a write after it changes the stamp.
    std::optional<FS::FileStamp> stamp = m_inner->stamp(path);
    KString bytes = m_inner->rawFile(path);
    CompileInputs::Entry entry{CompileInputs::Query::Bytes, 0, utf8(path), std::string(), stamp, nullptr};
    std::optional<QuestionText> known = stamp && m_known ? m_known(entry.path, *stamp) : std::nullopt;
    entry.digest = known ? std::move(*known) : digestOf(bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.add(std::move(entry));
    return bytes;
}

RecordingDrive::Read RecordingDrive::readApart(const KString& path) const
{
    Read read;
    if (!m_inner)
        return read;
    // As rawFile: stamped before the read.
    read.stamp = m_inner->stamp(path);
    read.bytes = m_inner->rawFile(path);
    read.digest = digestOf(read.bytes);
    return read;
}

void RecordingDrive::record(const KString& path, const Read& read)
{
    if (!m_inner)
        return;
    CompileInputs::Entry entry{CompileInputs::Query::Bytes, 0, utf8(path), std::string(), read.stamp, nullptr};
    // The digest a record knows for the stamp, as rawFile takes it: the
    // same as the bytes' while the file is unchanged.
    std::optional<QuestionText> known = read.stamp && m_known ? m_known(entry.path, *read.stamp) : std::nullopt;
    entry.digest = known ? std::move(*known) : read.digest;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.add(std::move(entry));
}

std::optional<FS::FileStamp> RecordingDrive::stamp(const KString& path)
{
    return m_inner ? m_inner->stamp(path) : std::nullopt;
}

std::unique_ptr<FS::ChangeNotices> RecordingDrive::followChanges(const std::vector<KString>& paths)
{
    return m_inner ? m_inner->followChanges(paths) : nullptr;
}

bool RecordingDrive::changesSince(FS::ChangeNotices& notices, std::vector<KString>& paths)
{
    return m_inner && m_inner->changesSince(notices, paths);
}

size_t RecordingDrive::questionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inputs.entries().size();
}

CompileInputs RecordingDrive::inputsSince(size_t first) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CompileInputs since;
    for (size_t i = first; i < m_inputs.entries().size(); ++i)
        since.add(m_inputs.entries()[i]);
    if (!m_inputs.complete())
        since.markIncomplete(m_inputs.incompleteOperation().c_str());
    if (!m_inner)
        since.markIncomplete("no drive");
    return since;
}

void RecordingDrive::giveEarlierNames(CompileInputs::Entry& entry, std::string& key) const
{
    // A listing question answered elsewhere (a build record's, which keeps
    // no names) whose answer is the one the replay got has the replay's
    // names and folder stamp: what the drive said after the record's start.
    if (entry.query != CompileInputs::Query::Listing || entry.listed || !m_earlier)
        return;
    DriveAnswers::key(key, char(entry.query), entry.flags, entry.path);
    const auto names = m_earlier->listings.find(key);
    const auto digest = m_earlier->answers.find(key);
    if (names != m_earlier->listings.end() && digest != m_earlier->answers.end() && entry.digest == digest->second)
        entry.listed = names->second;
}

void RecordingDrive::addAnswered(const CompileInputs& inputs)
{
    addAnswered(inputs.entries());
    if (!inputs.complete()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inputs.markIncomplete(inputs.incompleteOperation().c_str());
    }
}

void RecordingDrive::addAnswered(const std::vector<CompileInputs::Entry>& entries)
{
    std::string key;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const CompileInputs::Entry& entry : entries) {
        CompileInputs::Entry copy = entry;
        giveEarlierNames(copy, key);
        m_inputs.add(std::move(copy));
    }
}

void RecordingDrive::addAnswered(std::vector<CompileInputs::Entry>&& entries)
{
    std::string key;
    for (CompileInputs::Entry& entry : entries)
        giveEarlierNames(entry, key);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.add(std::move(entries));
}

bool RecordingDrive::isDirApart(const KString& path) const
{
    return m_inner && m_inner->isDir(path);
}

void RecordingDrive::recordFolder(const KString& path, bool folder)
{
    if (!m_inner)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.add(CompileInputs::Query::Folder, 0, path, folder ? "1" : "0");
}

bool RecordingDrive::isDir(const KString& path)
{
    if (!m_inner)
        return false;
    const bool folder = m_inner->isDir(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.add(CompileInputs::Query::Folder, 0, path, folder ? "1" : "0");
    return folder;
}

std::vector<KString> RecordingDrive::entryList(const KString& path, unsigned flags)
{
    return listed(path, flags).names;
}

FS::Drive::StampedListing RecordingDrive::stampedEntryList(const KString& path, unsigned flags)
{
    return listed(path, flags);
}

FS::Drive::StampedListing RecordingDrive::listed(const KString& path, unsigned flags)
{
    if (!m_inner)
        return {};
    CompileInputs::Entry entry{CompileInputs::Query::Listing, flags, utf8(path), std::string(), std::nullopt, nullptr};
    // The listing a replay just asked of the same drive (or took by the
    // folder's stamp) is its answer: what the drive said a moment before,
    // after the record's start.
    if (m_earlier) {
        std::string key;
        DriveAnswers::key(key, char(CompileInputs::Query::Listing), flags, entry.path);
        const auto names = m_earlier->listings.find(key);
        const auto digest = m_earlier->answers.find(key);
        if (names != m_earlier->listings.end() && digest != m_earlier->answers.end()) {
            StampedListing listing{names->second->names, names->second->stamp};
            entry.digest = digest->second;
            entry.listed = names->second;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inputs.add(std::move(entry));
            return listing;
        }
    }
    StampedListing listing = m_inner->stampedEntryList(path, flags);
    entry.digest = listingDigest(listing.names);
    if (listing.stamp)
        entry.listed = std::make_shared<ListedNames>(ListedNames{listing.names, listing.stamp});
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.add(std::move(entry));
    return listing;
}

std::optional<FS::FileStamp> RecordingDrive::folderStamp(const KString& path)
{
    return m_inner ? m_inner->folderStamp(path) : std::nullopt;
}

// The rest is answered but not recorded: a compile that asks any of it is
// not cached.
KString RecordingDrive::root()
{
    unrecorded("root");
    return m_inner ? m_inner->root() : KString();
}

KString RecordingDrive::md5(const KString& path)
{
    unrecorded("md5");
    return m_inner ? m_inner->md5(path) : KString();
}

uint32_t RecordingDrive::fileSize(const KString& path)
{
    unrecorded("fileSize");
    return m_inner ? m_inner->fileSize(path) : 0;
}

KResult<void> RecordingDrive::tryWriteRawFile(const KString& path, const KString& data)
{
    unrecorded("writeRawFile");
    if (m_inner)
        return m_inner->tryWriteRawFile(path, data);
    return FS::Drive::tryWriteRawFile(path, data);
}

KString RecordingDrive::contentMd5(const KString& path)
{
    unrecorded("contentMd5");
    return m_inner ? m_inner->contentMd5(path) : KString();
}

PackFile::Content RecordingDrive::file(const KString& path)
{
    unrecorded("file");
    return m_inner ? m_inner->file(path) : PackFile::Content();
}

void RecordingDrive::remoteFile(const KString& path, EventLoop* loop,
    std::function<void(const PackFile::Content&)> onContent, std::function<void(float)> onProgress)
{
    unrecorded("remoteFile");
    if (m_inner)
        m_inner->remoteFile(path, loop, std::move(onContent), std::move(onProgress));
    else if (onContent)
        onContent(PackFile::Content());
}

std::vector<FS::Drive::Entry> RecordingDrive::entryListWithKinds(const KString& path, unsigned flags)
{
    unrecorded("entryListWithKinds");
    return m_inner ? m_inner->entryListWithKinds(path, flags) : std::vector<Entry>();
}

std::vector<KString> RecordingDrive::sourceFiles(const KString& path)
{
    unrecorded("sourceFiles");
    return m_inner ? m_inner->sourceFiles(path) : std::vector<KString>();
}

std::vector<KString> RecordingDrive::pathFiles(const KString& path)
{
    unrecorded("pathFiles");
    return m_inner ? m_inner->pathFiles(path) : std::vector<KString>();
}

void RecordingDrive::addWatcher(const KString& path, const FS::Watcher& watcher)
{
    if (m_inner)
        m_inner->addWatcher(path, watcher);
}

void RecordingDrive::removeWatcher(const KString& path, const FS::Watcher& watcher)
{
    if (m_inner)
        m_inner->removeWatcher(path, watcher);
}

KString moduleCacheNameKey(const KString& mainPath)
{
    return KString::fromLatin1(std::string(ModuleStoreKeyPrefix) + KStringCodec::md5Hex(utf8(mainPath)).substr(0, 16));
}

namespace {

// The folder of the main file (UTF-8): everything a project's compile asks
// of its drive lies in it or below.
std::string projectFolderOf(const FS::Path& mainFile)
{
    const std::string path = utf8(mainFile.path());
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

KString compileThroughModuleCache(
    const FS::Path& mainFile, const std::string& setup, const std::function<KString(const FS::Path&)>& compile)
{
    FS::Drive* drive = mainFile.drive();
    const KString nameKey = moduleCacheNameKey(mainFile.path());
    const KString manifestPath = binaryCacheSideFile(nameKey, KString(".inputs"));

    // The questions of the last compile, asked again: when every answer is
    // the same, so is the module (a hit). The probe compiles nothing and
    // stores nothing; a damaged entry prints its one line there.
    // A manifest that is no regular file, or names paths outside the project
    // folder, is damage: a fresh compile then writes a new one.
    // Every answer the record holds is got after this moment: asked through
    // the recorder, or confirmed through it by stamp from an older record,
    // or by the replay below (whose answers the compile may take).
    const int64_t startedNs = wallClockNs();
    auto learnt = std::make_shared<DriveAnswers>();
    learnt->startedNs = startedNs;
    // Read straight into the answers, which keep the text their stamps'
    // paths lie in: one buffer, no copy.
    if (readCacheSideFile(manifestPath, learnt->manifest)) {
        // A file whose bytes are no longer the ones recorded makes another
        // key than the stored module's (whose manifest this is): no inputs
        // or key are made and no entry read for it.
        if (const std::optional<CompileInputs> now =
                CompileInputs::replay(learnt->manifest, drive, projectFolderOf(mainFile), learnt.get(), true);
            now && !learnt->bytesChanged) {
            KString cached = loadBinaryCache(nameKey, KString::fromLatin1(now->key(setup)), [] { return KString(); });
            if (!cached.isEmpty()) {
                // Files read again whose stamps are now sure (older than the
                // margin before this replay) are written with them, so that
                // the next replay leaves them unread; a hit over stamped
                // files writes nothing.
                if (learnt->stampsGained > 0) {
                    std::string lines;
                    (void)writeCacheFile(manifestPath, now->stampedManifestParts(startedNs, learnt.get(), lines));
                }
                return cached;
            }
        }
    }

    auto* recorder = new RecordingDrive(drive);
    // The compile's decision asks the same drive what the replay just did:
    // each file is stamped once on the edit path.
    // The answers stay here too: the manifest written after the compile
    // copies the lines of theirs that are still the same.
    recorder->setEarlierAnswers(learnt);
    KString module = compile(FS::Path(recorder, mainFile.path()));
    // The compile is over: its questions are moved out, not copied.
    const CompileInputs read = recorder->takeInputs();
    recorder->release();
    if (module.isEmpty())
        return module;
    if (!read.complete()) {
        // What the compile read cannot be checked again: no entry, and no
        // manifest that an older entry could be matched by.
        KDebug::error("Helium::compileThroughModuleCache: not cached, the compile used the drive's " +
            read.incompleteOperation());
        (void)KFile::remove(manifestPath);
        binaryCacheSettle();
        return module;
    }
    // Stored under the key of what this compile read itself, so a file
    // changed while it ran can never be matched with this module. Both are
    // made before the store, which may wait for the module's digest.
    const KString key = KString::fromLatin1(read.key(setup));
    std::string lines;
    const std::vector<std::string_view> stamped = read.stampedManifestParts(startedNs, learnt.get(), lines);
    if (storeBinaryCache(nameKey, key, module))
        (void)writeCacheFile(manifestPath, stamped);
    return module;
}

} // namespace Helium
