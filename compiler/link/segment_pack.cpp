/*
 * Stores many encoded segments in one pack file and finds them again by the key of their inputs. A
 * pack is a header, the forms padded to 8 bytes, an index sorted by key and a footer whose digest
 * covers header, index and index position. The writer appends forms over calls to add, then finish
 * writes index and footer and gives the file its name. Opening checks header, index and footer
 * alone; a form's own bytes are checked when load reads it. A refusal of the pack or of one form
 * also removes the pack's file.
 */
#include "compiler/link/segment_pack.h"

#include "compiler/cache/binary_cache.h"
#include "compiler/cache/stored_digest.h"
#include "core/file/kfile.h"
#include "core/log/kdebug.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Helium {

namespace {

constexpr char Magic[4] = {'K', 'S', 'P', 'K'};
constexpr uint32_t FormatVersion = 1;
// Header: 4 bytes of magic, 4 of version and 40 of build identifier make the 48. An index entry is
// two 16-byte digests and two 64-bit words, also 48; the footer is two words and a digest, 32.
// With one form of 100 bytes, the form lies at 48, 4 bytes of padding follow, the index starts at
// 152, the footer at 200, and the file is 232 bytes long.
constexpr size_t BuildIdLength = 40;
constexpr size_t HeaderSize = 48;
constexpr size_t EntrySize = 48;
constexpr size_t FooterSize = 32;
constexpr size_t DigestSize = 16;

// Digests are copied to and from the file as raw bytes, so the type's size must be the stored
// size.
static_assert(sizeof(SegmentDigest) == DigestSize);

// Copying by memcpy allows any alignment, which the plain char buffers used here don't promise.
// The bytes are in the host's order.
void putU64(char* at, uint64_t value)
{
    std::memcpy(at, &value, 8);
}
uint64_t getU64(const char* at)
{
    uint64_t value = 0;
    std::memcpy(&value, at, 8);
    return value;
}

// A build identifier shorter than 40 bytes leaves zeros after it, and a longer one is cut. The
// result depends on nothing but this build, so checked() can compare a stored header with it
// whole.
std::string headerBytes()
{
    std::string header(HeaderSize, '\0');
    std::memcpy(header.data(), Magic, 4);
    std::memcpy(header.data() + 4, &FormatVersion, 4);
    const std::string build = binaryCacheBuildId().toStdString();
    std::memcpy(header.data() + 8, build.data(), std::min(build.size(), BuildIdLength));
    return header;
}

// Entries are written in the order given: callers sort by key first, since checked() refuses an
// index that isn't strictly ascending.
std::string indexBytes(const std::vector<SegmentPackEntry>& index)
{
    std::string bytes(index.size() * EntrySize, '\0');
    char* at = bytes.data();
    for (const SegmentPackEntry& entry : index) {
        std::memcpy(at, entry.key.data(), DigestSize);
        std::memcpy(at + 16, entry.output.data(), DigestSize);
        putU64(at + 32, entry.offset);
        putU64(at + 40, entry.length);
        at += EntrySize;
    }
    return bytes;
}

// The footer of an index at indexOffset: its two words and the check of
// the header, the index and those words.
std::string footerBytes(const std::string& header, const std::string& index, uint64_t indexOffset, uint64_t count)
{
    std::string footer(FooterSize, '\0');
    putU64(footer.data(), indexOffset);
    putU64(footer.data() + 8, count);
    StoredDigest digest;
    digest.add(header);
    digest.add(index);
    digest.add(std::string_view(footer.data(), 16));
    const SegmentDigest check = digest.finish();
    std::memcpy(footer.data() + 16, check.data(), DigestSize);
    return footer;
}

// The last part of the path names the pack in log lines.
std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// The source is left with descriptor -1, so its destructor doesn't close the file the new pack now
// reads.
SegmentPack::SegmentPack(SegmentPack&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_bytes(std::move(other.m_bytes)),
      m_origin(std::move(other.m_origin)), m_dropped(other.m_dropped), m_index(std::move(other.m_index))
{
}

SegmentPack& SegmentPack::operator=(SegmentPack&& other) noexcept
{
    if (this != &other) {
        // The descriptor held until now is closed first, or it would leak when overwritten.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_bytes = std::move(other.m_bytes);
        m_origin = std::move(other.m_origin);
        m_dropped = other.m_dropped;
        m_index = std::move(other.m_index);
    }
    return *this;
}

SegmentPack::~SegmentPack()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<SegmentPack> SegmentPack::open(const KString& path)
{
    std::string target;
    if (!KFile::systemPath(path, target))
        return std::nullopt;
    // A FIFO in the file's place must not hold the open.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // From here the pack owns the descriptor, and its destructor closes it on every early return.
    SegmentPack pack;
    pack.m_fd = fd;
    pack.m_path = target;
    pack.m_origin = fileNameOf(target);
    struct stat info { };
    // Something other than a regular file is turned down without drop(), so it stays where it is.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return checked(std::move(pack), uint64_t(info.st_size > 0 ? info.st_size : 0));
}

std::optional<SegmentPack> SegmentPack::fromBytes(std::string bytes, std::string_view origin)
{
    SegmentPack pack;
    pack.m_bytes = std::move(bytes);
    pack.m_origin = std::string(origin);
    const uint64_t size = pack.m_bytes.size();
    return checked(std::move(pack), size);
}

// Takes the pack by value and hands it back only when header, index and footer agree. The digest
// is compared before the magic and build, so a changed header byte is reported as damage, while an
// intact pack of another build gets its own message.
std::optional<SegmentPack> SegmentPack::checked(SegmentPack pack, uint64_t size)
{
    auto refuse = [&pack](const char* why) -> std::optional<SegmentPack> {
        KDebug() << "Dropping stored segment pack " << pack.m_origin << ": " << why << "\n";
        pack.drop();
        return std::nullopt;
    };
    // Also keeps the subtractions of FooterSize below from wrapping. A pack with no forms is
    // exactly 80 bytes and passes.
    if (size < HeaderSize + FooterSize)
        return refuse("truncated");
    std::string header(HeaderSize, '\0');
    char footer[FooterSize];
    if (!pack.readAt(0, HeaderSize, header.data()) || !pack.readAt(size - FooterSize, FooterSize, footer))
        return refuse("truncated");
    const uint64_t indexOffset = getU64(footer);
    const uint64_t count = getU64(footer + 8);
    const uint64_t indexEnd = size - FooterSize;
    // The count is bounded by division first, so that count * EntrySize can't overflow; the
    // product must then fill the space up to the footer exactly. For the 232-byte example,
    // indexEnd is 200, and 200 - 152 = 48 admits a count of 1 and no other.
    if (indexOffset < HeaderSize || indexOffset > indexEnd || indexOffset % 8 != 0 ||
        count > (indexEnd - indexOffset) / EntrySize || count * EntrySize != indexEnd - indexOffset)
        return refuse("damaged (index)");
    std::string index(size_t(count * EntrySize), '\0');
    if (!index.empty() && !pack.readAt(indexOffset, index.size(), index.data()))
        return refuse("truncated");
    // The footer is rebuilt from what was read and compared whole. Its two words match by
    // construction, so the comparison turns on the digest.
    if (footerBytes(header, index, indexOffset, count) != std::string_view(footer, FooterSize))
        return refuse("damaged (digest)");
    uint32_t version = 0;
    std::memcpy(&version, header.data() + 4, 4);
    if (std::memcmp(header.data(), Magic, 4) != 0 || version != FormatVersion)
        return refuse("not a pack of this format");
    if (header != headerBytes())
        return refuse("written by another build");
    pack.m_index.resize(size_t(count));
    for (size_t i = 0; i < pack.m_index.size(); ++i) {
        Entry& entry = pack.m_index[i];
        const char* at = index.data() + i * EntrySize;
        std::memcpy(entry.key.data(), at, DigestSize);
        std::memcpy(entry.output.data(), at + 16, DigestSize);
        entry.offset = getU64(at + 32);
        entry.length = getU64(at + 40);
        // The offset is compared before it is subtracted, so the room left can't wrap. A length of
        // at least 16 lets load() read the form's trailing digest, and strictly rising keys are
        // what the binary search in entryOf() needs; they rule out duplicates too.
        if (entry.offset < HeaderSize || entry.offset % 8 != 0 || entry.offset > indexOffset ||
            entry.length > indexOffset - entry.offset || entry.length < DigestSize ||
            entry.length > size_t(SSIZE_MAX) || (i > 0 && !(pack.m_index[i - 1].key < entry.key)))
            return refuse("damaged (index)");
    }
    return pack;
}

// Reads the whole range or returns false, from memory when there is no descriptor and from the
// file otherwise. In memory the length is compared with what remains after the offset, since a sum
// of the two could overflow.
bool SegmentPack::readAt(uint64_t offset, size_t length, char* into) const
{
    if (m_fd < 0) {
        if (offset > m_bytes.size() || length > m_bytes.size() - offset)
            return false;
        if (length)
            std::memcpy(into, m_bytes.data() + offset, length);
        return true;
    }
    size_t done = 0;
    while (done < length) {
        // pread takes its own offset and may return fewer bytes than asked, hence the loop. A
        // result of 0 means the file ends before the range does.
        const ssize_t got = ::pread(m_fd, into + done, length - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// The pointer leads into m_index and is no longer valid once an entry is erased, so load() doesn't
// use it after that.
const SegmentPack::Entry* SegmentPack::entryOf(const SegmentDigest& key) const
{
    const auto found = std::lower_bound(
        m_index.begin(), m_index.end(), key, [](const Entry& e, const SegmentDigest& k) { return e.key < k; });
    return found != m_index.end() && found->key == key ? &*found : nullptr;
}

// Answers from the index without reading the form, so a true result doesn't mean that load() will
// accept its bytes.
bool SegmentPack::holds(const SegmentDigest& key, const SegmentDigest& output) const
{
    const Entry* entry = entryOf(key);
    return entry && entry->output == output;
}

// Sets stored only when a segment is returned. After a refusal the key is gone from the index and
// the file's name is removed, but the open descriptor still serves the other entries.
std::optional<Segment> SegmentPack::load(const SegmentDigest& key, SegmentDigest* stored)
{
    const Entry* entry = entryOf(key);
    if (!entry)
        return std::nullopt;
    const std::string origin = m_origin + "#" + segmentDigestHex(key);
    // Not zero-filled first: every byte is read over.
    std::unique_ptr<char[]> bytes(new char[size_t(entry->length)]);
    if (!readAt(entry->offset, size_t(entry->length), bytes.get())) {
        KDebug() << "Dropping stored segment " << origin << ": truncated\n";
        m_index.erase(m_index.begin() + (entry - m_index.data()));
        drop();
        return std::nullopt;
    }
    const std::string_view form(bytes.get(), size_t(entry->length));
    std::optional<Segment> segment = decodeSegment(form, origin);
    // decodeSegment has checked the form against its own digest; this ties that digest to the
    // index, whose output value holds() has been answering with.
    if (segment && std::memcmp(form.data() + form.size() - DigestSize, entry->output.data(), DigestSize) != 0) {
        KDebug() << "Dropping stored segment " << origin << ": damaged (index)\n";
        segment.reset();
    } else if (segment && segment->inputKey() != key) {
        // The key is computed again from the decoded segment, so an intact form filed under the
        // wrong key is refused.
        KDebug() << "Dropping stored segment " << origin << ": recorded for other inputs\n";
        segment.reset();
    }
    if (!segment) {
        // Refused once: the pack no longer names it.
        m_index.erase(m_index.begin() + (entry - m_index.data()));
        drop();
    } else if (stored)
        *stored = entry->output;
    return segment;
}

// A pack that cannot be used is removed, so that no later run reads it
// again (the compile that follows writes a new one).
void SegmentPack::drop()
{
    // The flag limits this to one unlink per pack, so a second refused form can't remove a new
    // pack written at the same path in between. A pack made from bytes has no path and removes
    // nothing.
    if (!m_dropped && !m_path.empty())
        ::unlink(m_path.c_str());
    m_dropped = true;
}

// No file is created yet: a path that can't be resolved just marks the writer failed, and add()
// and finish() then return false.
SegmentPackWriter::SegmentPackWriter(const KString& path)
{
    if (!KFile::systemPath(path, m_target))
        m_failed = true;
}

// An unnamed file vanishes when its descriptor closes; a temporary name still recorded here has to
// be unlinked.
SegmentPackWriter::~SegmentPackWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

bool SegmentPackWriter::start()
{
    // The file is created in the target's own folder, because neither a link nor a rename can
    // cross file systems. "/pack" gives "/", and a bare "pack" gives ".".
    const size_t slash = m_target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : m_target.substr(0, std::max<size_t>(slash, 1));
    m_fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    m_unnamed = m_fd >= 0;
    if (m_fd < 0) {
        // A folder that cannot hold unnamed files: a temporary name, renamed
        // at the end and removed when never finished.
        const std::string temporary = m_target + "." + std::to_string(::getpid()) + ".tmp";
        m_fd = ::open(temporary.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return false;
        m_temporary = temporary;
    }
    const std::string header = headerBytes();
    return writeAll({header});
}

void SegmentPackWriter::allocateTo(uint64_t end)
{
    if (!m_allocates || end <= m_allocated)
        return;
    // The reservation at least doubles, with a floor of 4 MiB, so many small adds need few calls.
    // With 4 MiB reserved, an end of 5 MiB reserves 4 more; with 8 reserved, an end of 9 brings it
    // to 16.
    constexpr uint64_t LeastStep = uint64_t(4) << 20;
    const uint64_t step = std::max({end - m_allocated, LeastStep, m_allocated});
    // The file's length stays what was written; the blocks past it go at
    // the finish.
    if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, off_t(m_allocated), off_t(step)) != 0) {
        // Reserving is an aid, not a condition: after one failure it is given up and the writes
        // extend the file themselves.
        m_allocates = false;
        return;
    }
    m_allocated += step;
}

// Appends the parts in order without copying them, so the views must outlive the call. m_size
// counts the bytes that reached the file, even when a later write fails.
bool SegmentPackWriter::writeAll(const std::vector<std::string_view>& parts)
{
    uint64_t total = 0;
    for (const std::string_view part : parts)
        total += part.size();
    allocateTo(m_size + total);
    std::vector<struct iovec> vectors;
    vectors.reserve(std::min<size_t>(parts.size(), IOV_MAX));
    size_t next = 0;
    while (next < parts.size()) {
        vectors.clear();
        size_t bytes = 0;
        // One writev takes at most IOV_MAX pieces, so longer lists go out in batches. Empty parts
        // are skipped.
        for (; next < parts.size() && vectors.size() < IOV_MAX; ++next) {
            if (parts[next].empty())
                continue;
            vectors.push_back({const_cast<char*>(parts[next].data()), parts[next].size()});
            bytes += parts[next].size();
        }
        // A short write goes on from where it stopped.
        size_t first = 0;
        while (bytes > 0) {
            const ssize_t n = ::writev(m_fd, vectors.data() + first, int(vectors.size() - first));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_size += uint64_t(n);
            bytes -= size_t(n);
            // Pieces written in full are passed over and the one cut short is moved forward. If
            // pieces of 100 and 50 bytes get a write of 120, the first is done and the second goes
            // on at byte 20 with 30 left.
            for (size_t left = size_t(n); left > 0;) {
                if (left >= vectors[first].iov_len) {
                    left -= vectors[first].iov_len;
                    ++first;
                } else {
                    vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
                    vectors[first].iov_len -= left;
                    left = 0;
                }
            }
        }
    }
    return true;
}

// Appends encoded forms, creating the file at the first call. A failed write fails the writer for
// good, since the file may then end in part of a form.
bool SegmentPackWriter::add(const std::vector<std::pair<SegmentDigest, std::string>>& forms)
{
    if (m_failed)
        return false;
    if (m_fd < 0 && !start()) {
        m_failed = true;
        return false;
    }
    static const char Padding[8] = {};
    std::vector<std::string_view> parts;
    parts.reserve(forms.size() * 2);
    std::vector<SegmentPackEntry> added;
    uint64_t at = m_size;
    for (const auto& [key, form] : forms) {
        // The first form of a key wins, across calls as well. A repeated key, or a form too short
        // to end in a digest, is skipped without making the call fail.
        if (form.size() < DigestSize || !m_keys.insert(key).second)
            continue;
        SegmentPackEntry entry;
        entry.key = key;
        // A stored form ends in its digest, which becomes the entry's output without hashing the
        // form again.
        std::memcpy(entry.output.data(), form.data() + form.size() - DigestSize, DigestSize);
        entry.offset = at;
        entry.length = form.size();
        parts.push_back(form);
        // Rounds the next offset up to a multiple of 8, which checked() demands of forms and index
        // alike: 100 bytes get 4 of padding, 104 get none.
        const size_t pad = (8 - form.size() % 8) % 8;
        if (pad)
            parts.push_back(std::string_view(Padding, pad));
        at += form.size() + pad;
        added.push_back(entry);
    }
    if (!writeAll(parts)) {
        m_failed = true;
        return false;
    }
    // Entries join the index after their bytes are written, so the index doesn't name a form that
    // failed to reach the file.
    m_index.insert(m_index.end(), added.begin(), added.end());
    return true;
}

// Writes the index at the current end, then the footer, and only then puts the file at its target,
// so a reader opening that path doesn't meet a half-written pack. With nothing added, it still
// writes a valid pack with an empty index.
bool SegmentPackWriter::finish()
{
    if (m_failed || (m_fd < 0 && !start()))
        return false;
    m_failed = true; // finished once
    std::sort(m_index.begin(), m_index.end(),
        [](const SegmentPackEntry& a, const SegmentPackEntry& b) { return a.key < b.key; });
    const std::string index = indexBytes(m_index);
    const std::string footer = footerBytes(headerBytes(), index, m_size, m_index.size());
    bool placed = writeAll({index, footer});
    // The blocks allocated past the end are given back.
    if (placed && m_allocated > m_size)
        placed = ::ftruncate(m_fd, off_t(m_size)) == 0;
    if (placed && m_unnamed) {
        // Linked by its descriptor's name, which needs no privilege; over a
        // file already there, under a temporary name renamed over it.
        const std::string unnamed = "/proc/self/fd/" + std::to_string(m_fd);
        placed = ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) == 0;
        // linkat doesn't replace an existing file, whereas rename does so in one step. The
        // temporary name is recorded before the rename, so the destructor removes it if the rename
        // fails.
        if (!placed && errno == EEXIST) {
            const std::string temporary = m_target + "." + std::to_string(::getpid()) + ".tmp";
            if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_temporary = temporary;
                placed = ::rename(temporary.c_str(), m_target.c_str()) == 0;
            }
        }
    } else if (placed) {
        placed = ::rename(m_temporary.c_str(), m_target.c_str()) == 0;
    }
    if (placed)
        m_temporary.clear();
    ::close(m_fd);
    // Keeps the destructor from closing the same descriptor number a second time.
    m_fd = -1;
    return placed;
}

// Builds in memory the same bytes a new writer would put in its file for these forms in this
// order, with the same skipping, padding and sorting. fromBytes() reads the result.
std::string SegmentPackWriter::encode(const std::vector<std::pair<SegmentDigest, std::string>>& forms)
{
    std::string bytes = headerBytes();
    std::vector<SegmentPackEntry> index;
    std::set<SegmentDigest> keys;
    for (const auto& [key, form] : forms) {
        if (form.size() < DigestSize || !keys.insert(key).second)
            continue;
        SegmentPackEntry entry;
        entry.key = key;
        std::memcpy(entry.output.data(), form.data() + form.size() - DigestSize, DigestSize);
        entry.offset = bytes.size();
        entry.length = form.size();
        bytes += form;
        bytes.append((8 - form.size() % 8) % 8, '\0');
        index.push_back(entry);
    }
    std::sort(
        index.begin(), index.end(), [](const SegmentPackEntry& a, const SegmentPackEntry& b) { return a.key < b.key; });
    const std::string table = indexBytes(index);
    // Taken before the table is appended, as the footer must record where the index begins.
    const uint64_t indexOffset = bytes.size();
    bytes += table;
    bytes += footerBytes(headerBytes(), table, indexOffset, index.size());
    return bytes;
}

} // namespace Helium
