#include "compiler/cache/binary_cache.h"

#include "compiler/cache/build_identity.h"
#include "compiler/cache/stored_digest.h"

#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/file/platform/standard_paths.h"
#include "core/log/kdebug.h"
#include "core/string/kstring_codec.h"
#include "core/string/md5.h"
#include "vm/interpreter/vme.h"
#include "vm/object/link_record.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Helium {

namespace {

constexpr int BuildIdLength = 40;
constexpr int ContentKeyLength = 32;
constexpr int DigestLength = 32;
constexpr int HeaderLength = BuildIdLength + ContentKeyLength + DigestLength;
// Bit 0 of the module data's fifth byte: compiled without debug data.
constexpr int DebugFlagByte = 4;

// A name key becomes part of one file name: anything but letters, digits,
// '-', '_' and '.' is replaced, so no key reaches another folder.
KString safeFileName(const KString& key)
{
    std::string name;
    name.reserve(size_t(key.length()));
    for (int i = 0; i < key.length(); ++i) {
        const uint16_t unit = key.at(i).unicode();
        const bool keep = (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
            (unit >= '0' && unit <= '9') || unit == '-' || unit == '_' || unit == '.';
        name += keep ? char(unit) : '_';
    }
    return KString::fromLatin1(name);
}

struct CacheFile {
    std::string header;
    // Mapped where the file can be (privately, writable): the module's
    // string takes these bytes over, and a read would fill megabytes of
    // fresh pages.
    KStringBytes payload;
    bool matches = false; // the header names this build and the key
    // The file read, to tell whether its path names another since.
    dev_t device = 0;
    ino_t inode = 0;
};

// Reads exactly n more bytes of fd into out, or to its end when there are
// fewer; false on a read error.
template <class Bytes>
bool readExactly(int fd, Bytes& out, size_t n)
{
    while (n > 0) {
        const size_t at = out.size();
        out.resize(at + n);
        const ssize_t got = ::read(fd, out.data() + at, n);
        out.resize(at + size_t(std::max<ssize_t>(got, 0)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        n -= size_t(got);
    }
    return true;
}

// Reads fd to its end into out, after what out holds; false on a read
// error. The first read asks one byte more than the hint, so that a file of
// the hinted size is read whole and its end seen without growing the buffer.
template <class Bytes>
bool readToEnd(int fd, Bytes& out, size_t hint)
{
    size_t have = out.size();
    out.resize(have + std::max<size_t>(hint, 4096) + 1);
    for (;;) {
        if (have == out.size())
            out.resize(have + 64 * 1024);
        const ssize_t got = ::read(fd, out.data() + have, out.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            out.resize(have);
            return got == 0;
        }
        have += size_t(got);
    }
}

// A cache file opened for reading without blocking, or -1: a FIFO put in
// its place must not hold the open. Callers check the descriptor is a
// regular file before they read it.
int openWithoutWaiting(const KString& path)
{
    std::string bytes;
    if (!KFile::systemPath(path, bytes))
        return -1;
    return ::open(bytes.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// The cache file's header, and its payload only when the header names this
// build and key: a file of another build or content is refused without
// reading its megabytes. Missing, unreadable or a folder: nothing.
CacheFile readCacheFile(const KString& path, std::string_view id, std::string_view key)
{
    CacheFile file;
    const int fd = openWithoutWaiting(path);
    if (fd < 0)
        return file;
    struct stat info { };
    const bool stated = ::fstat(fd, &info) == 0;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    const size_t size = stated && S_ISREG(info.st_mode) && info.st_size > 0 ? size_t(info.st_size) : 0;
    // Mapped readable first: populating a writable private mapping would
    // copy every page. The cache files are only ever replaced, never
    // rewritten in place, so the mapped bytes stay the opened file's.
    void* mapped =
        size >= size_t(HeaderLength) ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : MAP_FAILED;
    if (mapped != MAP_FAILED) {
        ::close(fd);
        const std::string_view header(static_cast<const char*>(mapped), HeaderLength);
        if (header.substr(0, BuildIdLength) != id || header.substr(BuildIdLength, ContentKeyLength) != key ||
            ::mprotect(mapped, size, PROT_READ | PROT_WRITE) != 0) {
            ::munmap(mapped, size);
            return file;
        }
        file.header = std::string(header);
        file.payload = KStringBytes::adoptMapping(mapped, size, size_t(HeaderLength));
        file.matches = file.payload.size() == size - size_t(HeaderLength);
        return file;
    }
    if (stated && S_ISREG(info.st_mode) && readExactly(fd, file.header, HeaderLength) &&
        file.header.size() == size_t(HeaderLength) && std::string_view(file.header).substr(0, BuildIdLength) == id &&
        std::string_view(file.header).substr(BuildIdLength, ContentKeyLength) == key) {
        // The size is a hint; the read runs to the end of the file.
        const bool ok =
            readToEnd(fd, file.payload, info.st_size > HeaderLength ? size_t(info.st_size - HeaderLength) : 0);
        file.matches = ok;
    }
    ::close(fd);
    return file;
}

// The payload's MD5 is most of what storing a module costs (about 10
// instructions a byte), and a new module is mostly the bytes of the last
// one. Beside the cache file lies a note of the last stored payload: per
// stretch of StretchBytes a fast hash of its bytes and the MD5 state before
// it, and the final digest. A new payload is hashed stretch by stretch
// (under a tenth of MD5's cost); the MD5 goes on from the state before its
// first stretch that differs, and nothing is digested when none does. The
// note is only a shortcut: a digest it got wrong (a hash collision) is
// refused by the next read of the cache file, which drops the note too.
constexpr size_t StretchBytes = 16 * 1024;
static_assert(StretchBytes % 64 == 0);
// Format 2: the final digest is the header's, of either kind (see
// digestsByStretches); format 1's were MD5s only.
const char DigestNoteHeader[] = "kivo-module-digests 2\n";
constexpr size_t DigestNoteHeaderLength = sizeof DigestNoteHeader - 1;

struct Stretch {
    SegmentDigest hash{};
    uint32_t before[4] = {}; // the MD5 state before the stretch
};

struct DigestNote {
    uint64_t length = 0;
    std::vector<Stretch> stretches;
    uint8_t md5[16] = {};
};

KString digestNotePath(const KString& nameKey)
{
    return binaryCacheSideFile(nameKey, KString(".digests"));
}

std::string encodeDigestNote(const DigestNote& note)
{
    std::string out(DigestNoteHeader, DigestNoteHeaderLength);
    const uint32_t count = uint32_t(note.stretches.size());
    out.append(reinterpret_cast<const char*>(&note.length), 8);
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (const Stretch& stretch : note.stretches) {
        out.append(reinterpret_cast<const char*>(stretch.hash.data()), stretch.hash.size());
        out.append(reinterpret_cast<const char*>(stretch.before), sizeof stretch.before);
    }
    out.append(reinterpret_cast<const char*>(note.md5), 16);
    const SegmentDigest check = storedSegmentDigestOf(out);
    out.append(reinterpret_cast<const char*>(check.data()), check.size());
    return out;
}

// Nothing when the note is missing, of another format or damaged.
std::optional<DigestNote> decodeDigestNote(std::string_view bytes)
{
    constexpr size_t StretchSize = 16 + 16;
    if (bytes.size() < DigestNoteHeaderLength + 12 + 16 + 16 ||
        bytes.substr(0, DigestNoteHeaderLength) != std::string_view(DigestNoteHeader, DigestNoteHeaderLength))
        return std::nullopt;
    const std::string_view body = bytes.substr(0, bytes.size() - 16);
    const SegmentDigest check = storedSegmentDigestOf(body);
    if (std::memcmp(check.data(), bytes.data() + body.size(), 16) != 0)
        return std::nullopt;
    DigestNote note;
    uint32_t count = 0;
    std::memcpy(&note.length, body.data() + DigestNoteHeaderLength, 8);
    std::memcpy(&count, body.data() + DigestNoteHeaderLength + 8, 4);
    const size_t at = DigestNoteHeaderLength + 12;
    if ((body.size() - at - 16) / StretchSize != count || (body.size() - at - 16) % StretchSize != 0 ||
        count != (note.length + StretchBytes - 1) / StretchBytes)
        return std::nullopt;
    note.stretches.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const char* stretch = body.data() + at + size_t(i) * StretchSize;
        std::memcpy(note.stretches[i].hash.data(), stretch, 16);
        std::memcpy(note.stretches[i].before, stretch + 16, 16);
    }
    std::memcpy(note.md5, body.data() + at + size_t(count) * StretchSize, 16);
    return note;
}

std::optional<DigestNote> readDigestNote(const KString& nameKey)
{
    const KResult<KString> bytes = KFile::tryReadRegularFile(digestNotePath(nameKey));
    if (!bytes.ok() || bytes.value().isUtf16())
        return std::nullopt;
    return decodeDigestNote(std::string_view(bytes.value().constData(), size_t(bytes.value().length())));
}

// Whether nameKey's files are the command line's module store, whose
// header digests the payload by its stretches (see binary_cache.h).
bool digestsByStretches(const KString& nameKey)
{
    return nameKey.startsWith(KString::fromLatin1(std::string(ModuleStoreKeyPrefix)));
}

// The stretch digest of a payload whose note holds its stretches' hashes:
// the fast hash of its length and those hashes in order. Any change to the
// payload changes one stretch's hash and so this digest; a store after an
// edit rehashes only the stretches the link wrote and digests a few
// kilobytes, where MD5 goes on over every byte after the first change.
void finishByStretches(DigestNote& note)
{
    StoredDigest digest;
    digest.add(std::string_view(reinterpret_cast<const char*>(&note.length), sizeof note.length));
    for (const Stretch& stretch : note.stretches)
        digest.add(std::string_view(reinterpret_cast<const char*>(stretch.hash.data()), stretch.hash.size()));
    const SegmentDigest made = digest.finish();
    std::memcpy(note.md5, made.data(), 16);
}

// The header's digest of payload (the kind nameKey's files take), going on
// from last where their stretches agree, and the note of payload.
// With unchanged, the stretches it marks are known to hold last's bytes:
// their hashes are last's, not computed again.
DigestNote digestWithNote(const KString& nameKey, std::string_view payload, const std::optional<DigestNote>& last,
    const std::vector<bool>* unchanged = nullptr)
{
    DigestNote note;
    note.length = payload.size();
    const size_t count = (payload.size() + StretchBytes - 1) / StretchBytes;
    note.stretches.resize(count);
    size_t same = 0; // leading stretches equal to last's
    for (size_t i = 0; i < count; ++i) {
        if (unchanged && last && i < unchanged->size() && (*unchanged)[i] && i < last->stretches.size()) {
            note.stretches[i].hash = last->stretches[i].hash;
        } else {
            note.stretches[i].hash = storedSegmentDigestOf(payload.substr(i * StretchBytes, StretchBytes));
        }
        if (same == i && last && i < last->stretches.size() && last->stretches[i].hash == note.stretches[i].hash &&
            (i + 1 < count || last->length == payload.size()))
            ++same;
    }
    if (digestsByStretches(nameKey)) {
        finishByStretches(note);
        return note;
    }
    if (last && same == count && last->stretches.size() == count) {
        note.stretches = last->stretches;
        std::memcpy(note.md5, last->md5, 16);
        return note;
    }
    Md5Digest md5;
    size_t from = 0;
    if (last && same > 0) {
        // Before the first stretch that differs, or before last's final
        // stretch when the new payload goes on past all of last's.
        from = std::min(same, last->stretches.size() - 1);
        Md5Digest::Midstate state{};
        std::memcpy(state.words, last->stretches[from].before, 16);
        state.byteCount = uint64_t(from) * StretchBytes;
        (void)md5.resume(state);
        for (size_t i = 0; i < from; ++i)
            std::memcpy(note.stretches[i].before, last->stretches[i].before, 16);
    }
    for (size_t i = from; i < count; ++i) {
        std::memcpy(note.stretches[i].before, md5.midstate().words, 16);
        const std::string_view stretch = payload.substr(i * StretchBytes, StretchBytes);
        md5.update(stretch.data(), stretch.size());
    }
    md5.finish(note.md5);
    return note;
}

// The command line's module store after an edit: the cache file holds the
// header, then a patch over a base file instead of the payload, so that a
// store writes the blocks the edit changed and not the megabytes around
// them (this file system cannot share a file's contents between files). The
// base is a whole cache file of the same name key, named
// "<cache file's stem>.<its header digest>.base" and never written once
// named: the first patch's store makes it a hard link to the very whole file
// its read checked. The patch holds the 4 KiB blocks of the file that differ
// from the base: the mark, the base's digest (32 lower-case hex digits),
// the base's payload length and the payload's (8 bytes each), the block
// count (4), the blocks' indices (4 each, ascending, over the whole file;
// block 0 begins with the header, which is the cache file's own and is not
// in the patch), their bytes in that order, and the fast check of it all.
// A payload never begins with the mark (module data begins "KIVO").
const char PatchMark[] = "kivo-module-patch 1\n";
constexpr size_t PatchMarkLength = sizeof PatchMark - 1;
constexpr size_t PatchBlockBytes = 4096;
constexpr size_t PatchFixedLength = PatchMarkLength + DigestLength + 8 + 8 + 4;
// Payloads past this are refused: no sum of lengths below overflows.
constexpr uint64_t PatchLengthLimit = uint64_t(1) << 40;
const char* const PatchBaseMissing = "the module cache's patch names a missing base";

struct Patch {
    std::string_view baseDigest; // in the decoded text
    uint64_t baseLength = 0;
    uint64_t length = 0;
    std::vector<uint32_t> blocks;
    std::string_view bytes; // the blocks' bytes in order, in the decoded text
};

// The bytes of the file that block holds, for a payload of length: from,
// to (file offsets; empty past the payload's end).
std::pair<uint64_t, uint64_t> patchBlockRange(uint64_t block, uint64_t length)
{
    const uint64_t from = std::max<uint64_t>(block * PatchBlockBytes, HeaderLength);
    const uint64_t to = std::min<uint64_t>((block + 1) * PatchBlockBytes, HeaderLength + length);
    return {from, std::max(from, to)};
}

bool isPatchForm(const KString& nameKey, std::string_view afterHeader)
{
    return digestsByStretches(nameKey) &&
        afterHeader.substr(0, PatchMarkLength) == std::string_view(PatchMark, PatchMarkLength);
}

bool isDigestHex(std::string_view text)
{
    return text.size() == size_t(DigestLength) &&
        std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The patch that text (the cache file past its header) holds; nothing when
// it is damaged or does not fit together.
std::optional<Patch> decodePatch(std::string_view text)
{
    constexpr size_t CheckLength = 16;
    if (text.size() < PatchFixedLength + CheckLength ||
        text.substr(0, PatchMarkLength) != std::string_view(PatchMark, PatchMarkLength))
        return std::nullopt;
    const std::string_view body = text.substr(0, text.size() - CheckLength);
    const SegmentDigest check = storedSegmentDigestOf(body);
    if (std::memcmp(check.data(), text.data() + body.size(), CheckLength) != 0)
        return std::nullopt;
    Patch patch;
    patch.baseDigest = body.substr(PatchMarkLength, DigestLength);
    uint32_t count = 0;
    std::memcpy(&patch.baseLength, body.data() + PatchMarkLength + DigestLength, 8);
    std::memcpy(&patch.length, body.data() + PatchMarkLength + DigestLength + 8, 8);
    std::memcpy(&count, body.data() + PatchMarkLength + DigestLength + 16, 4);
    if (!isDigestHex(patch.baseDigest) || patch.baseLength > PatchLengthLimit || patch.length > patch.baseLength ||
        count > (body.size() - PatchFixedLength) / 4)
        return std::nullopt;
    const uint64_t blockLimit = (HeaderLength + patch.length + PatchBlockBytes - 1) / PatchBlockBytes;
    patch.blocks.resize(count);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t block = 0;
        std::memcpy(&block, body.data() + PatchFixedLength + 4 * size_t(i), 4);
        if (block >= blockLimit || (i > 0 && block <= patch.blocks[i - 1]))
            return std::nullopt;
        patch.blocks[i] = block;
        const auto [from, to] = patchBlockRange(block, patch.length);
        bytes += to - from;
    }
    const size_t at = PatchFixedLength + 4 * size_t(count);
    if (bytes != body.size() - at)
        return std::nullopt;
    patch.bytes = body.substr(at);
    return patch;
}

// The patch of payload over a base of baseLength bytes named by baseDigest:
// the blocks given (ascending) with payload's bytes.
std::string encodePatch(
    std::string_view baseDigest, uint64_t baseLength, std::string_view payload, const std::vector<uint32_t>& blocks)
{
    const uint64_t length = payload.size();
    const uint32_t count = uint32_t(blocks.size());
    std::string out(PatchMark, PatchMarkLength);
    out.reserve(PatchFixedLength + 4 * blocks.size() + blocks.size() * PatchBlockBytes + 16);
    out.append(baseDigest);
    out.append(reinterpret_cast<const char*>(&baseLength), 8);
    out.append(reinterpret_cast<const char*>(&length), 8);
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (const uint32_t block : blocks)
        out.append(reinterpret_cast<const char*>(&block), 4);
    for (const uint32_t block : blocks) {
        const auto [from, to] = patchBlockRange(block, length);
        out.append(payload.substr(size_t(from - HeaderLength), size_t(to - from)));
    }
    const SegmentDigest check = storedSegmentDigestOf(out);
    out.append(reinterpret_cast<const char*>(check.data()), check.size());
    return out;
}

// Places the patch's blocks over payload (the base's first patch.length
// bytes, which payload holds).
void placePatch(char* payload, const Patch& patch)
{
    size_t at = 0;
    for (const uint32_t block : patch.blocks) {
        const auto [from, to] = patchBlockRange(block, patch.length);
        const size_t n = size_t(to - from);
        if (n > 0)
            std::memcpy(payload + (from - HeaderLength), patch.bytes.data() + at, n);
        at += n;
    }
}

// The blocks of a payload of length that the written pages of a mapping of
// its file (the system's pages, ascending) cover.
std::vector<uint32_t> patchBlocksOf(const std::vector<size_t>& pages, uint64_t length)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t perPage = std::max<size_t>(page / PatchBlockBytes, 1);
    std::vector<uint32_t> blocks;
    for (const size_t p : pages) {
        for (size_t b = p * perPage; b < (p + 1) * perPage; ++b) {
            const auto [from, to] = patchBlockRange(b, length);
            if (from < to && (blocks.empty() || blocks.back() < b))
                blocks.push_back(uint32_t(b));
        }
    }
    return blocks;
}

// How many bytes of blocks a patch may hold before the store writes a whole
// file instead (a compaction): each read of a patch places its blocks and
// each store writes them again, while a whole file costs one copy of the
// payload.
uint64_t patchBound(uint64_t length)
{
    return std::max<uint64_t>(length / 16, 64 * 1024);
}

KString patchBasePath(const KString& nameKey, std::string_view digestHex)
{
    return binaryCacheSideFile(nameKey, KString::fromLatin1("." + std::string(digestHex) + ".base"));
}

// Reads want bytes at offset at, retrying short and interrupted reads;
// gives how many were read, fewer only at the file's end or an error.
size_t readFullyAt(int fd, char* into, size_t want, off_t at)
{
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, into + got, want - got, at + off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got;
}

// The base a patch names, opened: a regular file whose header names this
// build and the patch's base digest and whose payload has the patch's base
// length. -1 and why when it is missing or another file.
int openPatchBase(const KString& nameKey, const Patch& patch, const char** why)
{
    std::string path;
    *why = PatchBaseMissing;
    if (!KFile::systemPath(patchBasePath(nameKey, patch.baseDigest), path))
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info { };
    char header[HeaderLength];
    *why = "the module cache's patch names another base";
    const bool fits = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        uint64_t(info.st_size) == HeaderLength + patch.baseLength &&
        ::pread(fd, header, HeaderLength, 0) == HeaderLength &&
        std::string_view(header, BuildIdLength) == binaryCacheBuildId().toStdString() &&
        std::string_view(header + BuildIdLength + ContentKeyLength, DigestLength) == patch.baseDigest;
    if (!fits) {
        ::close(fd);
        return -1;
    }
    *why = nullptr;
    return fd;
}

// Whether the file at path is no longer the one fd opened: a patch whose
// base went missing was then replaced meanwhile, and is read again.
bool replacedSince(const std::string& path, int fd)
{
    struct stat opened {
    }, now{};
    return ::fstat(fd, &opened) == 0 &&
        (::stat(path.c_str(), &now) != 0 || now.st_ino != opened.st_ino || now.st_dev != opened.st_dev);
}

// The payload a patch (text, the cache file past its header) describes:
// its base's bytes with its blocks placed over them, in a private mapping
// of the base where it can be mapped. Nothing, with why, when the patch is
// damaged or its base missing or another.
std::optional<KStringBytes> assembledPayload(const KString& nameKey, std::string_view text, const char** why)
{
    const std::optional<Patch> patch = decodePatch(text);
    if (!patch) {
        *why = "the module cache's patch is damaged";
        return std::nullopt;
    }
    const int fd = openPatchBase(nameKey, *patch, why);
    if (fd < 0)
        return std::nullopt;
    // Mapped readable first, then made writable: only the pages the blocks
    // land on are copied.
    const size_t baseSize = size_t(HeaderLength + patch->length);
    void* mapped = ::mmap(nullptr, baseSize, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped != MAP_FAILED && ::mprotect(mapped, baseSize, PROT_READ | PROT_WRITE) != 0) {
        ::munmap(mapped, baseSize);
        mapped = MAP_FAILED;
    }
    if (mapped != MAP_FAILED) {
        ::close(fd);
        KStringBytes payload = KStringBytes::adoptMapping(mapped, baseSize, size_t(HeaderLength));
        if (payload.size() != size_t(patch->length)) {
            *why = "the module cache's base is unreadable or cut short";
            return std::nullopt;
        }
        placePatch(payload.data(), *patch);
        return payload;
    }
    KStringBytes payload;
    payload.resize(size_t(patch->length));
    const size_t got = readFullyAt(fd, payload.data(), payload.size(), off_t(HeaderLength));
    ::close(fd);
    if (got != payload.size()) {
        *why = "the module cache's base is unreadable or cut short";
        return std::nullopt;
    }
    placePatch(payload.data(), *patch);
    return payload;
}

// Serialises the writers of one store key's cache file: a patch is put in
// place only while the base it names is there, and a whole file's store
// removes the bases no patch names any more. Readers take no lock (a
// reader whose base went reads the file again). Without the lock file the
// store goes on unserialised.
class StoreLock {
public:
    explicit StoreLock(const KString& nameKey)
    {
        std::string path;
        if (!KFile::systemPath(binaryCacheSideFile(nameKey, KString(".lock")), path))
            return;
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~StoreLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int m_fd = -1;
};

// Removes nameKey's bases: after a whole file's store, under its lock, no
// patch in place names one.
void removeBases(const KString& nameKey)
{
    std::string folder;
    if (!KFile::systemPath(StandardPaths::cachePath(), folder))
        return;
    const std::string stem = "kivo-compilecache-" + safeFileName(nameKey).toStdString() + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() == stem.size() + DigestLength + 5 && name.substr(0, stem.size()) == stem &&
            name.substr(stem.size() + DigestLength) == ".base" && isDigestHex(name.substr(stem.size(), DigestLength)))
            (void)::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Puts the file at temporary in target's place, atomically: a reader sees
// the old file or the new one. Over an existing file the two are exchanged
// and the old one then removed: ext4 starts writing out a file renamed
// over another at once (0.7 to 1.7 ms for a 6 MB module), not one exchanged
// with it. Where the exchange is refused (no file there, another file system),
// the file is renamed. A folder in target's place stays there.
bool replaceFile(const std::string& temporary, const std::string& target)
{
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlink(temporary.c_str()) == 0)
            return true;
        // A folder was there: put it back.
        (void)::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
        return false;
    }
    return ::rename(temporary.c_str(), target.c_str()) == 0;
}

// A temporary cache file beside the cache file of a name key that holds a
// payload already, written while its digest was made: the store writes the
// header (which begins with the digest) into the room left before it and
// renames it into place. One never renamed is removed when it is dropped.
class PreparedFile {
public:
    PreparedFile() = default;
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;
    PreparedFile(PreparedFile&& other) noexcept { *this = std::move(other); }
    PreparedFile& operator=(PreparedFile&& other) noexcept
    {
        if (this != &other) {
            discard();
            m_fd = std::exchange(other.m_fd, -1);
            m_temporary = std::move(other.m_temporary);
            m_target = std::move(other.m_target);
        }
        return *this;
    }
    ~PreparedFile() { discard(); }

    // A new temporary file beside the cache file at target, with
    // HeaderLength bytes of room left before the payload; nothing is kept
    // when it cannot be made.
    static PreparedFile create(std::string target);
    // Writes bytes of the payload, at of them into it; false on a failure.
    bool writePayload(std::string_view bytes, size_t at) const;
    bool holds() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    const std::string& target() const { return m_target; }
    // The header written into its room and the file renamed into place;
    // false (the file removed) when a step fails.
    bool finish(std::string_view header);

private:
    void discard()
    {
        if (m_fd < 0)
            return;
        ::close(m_fd);
        ::unlink(m_temporary.c_str());
        m_fd = -1;
    }
    int m_fd = -1;
    std::string m_temporary;
    std::string m_target;
};

// Writes all of bytes at offset; false on any failure.
bool writeAllAt(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
        offset += off_t(n);
    }
    return true;
}

PreparedFile PreparedFile::create(std::string target)
{
    // Named apart from writeCacheFile's temporary file of the same target.
    static std::atomic<unsigned> serial{0};
    PreparedFile file;
    file.m_temporary = target + "." + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)) + ".tmp";
    file.m_target = std::move(target);
    // Readable too: a copy made at a read is mapped to be compared.
    file.m_fd = ::open(file.m_temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return file;
}

bool PreparedFile::writePayload(std::string_view bytes, size_t at) const
{
    return m_fd >= 0 && writeAllAt(m_fd, bytes, off_t(HeaderLength + at));
}

bool PreparedFile::finish(std::string_view header)
{
    if (m_fd < 0)
        return false;
    const bool written = header.size() == size_t(HeaderLength) && writeAllAt(m_fd, header, 0);
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!written || !closed || !replaceFile(m_temporary, m_target)) {
        ::unlink(m_temporary.c_str());
        return false;
    }
    return true;
}

// The note a store of these very bytes takes instead of digesting them
// again: binaryCacheDigestOf's, held with the data it digested (a shared
// buffer, so the same pointer and length are the same bytes), and the
// temporary file that holds them already, when one was written. While
struct SeedCopy;
struct PatchBase;

// binaryCacheModuleOf's threads still make the note and write the file,
// they are joined before either is read, and when it is dropped.
struct DigestedPayload {
    KString nameKey;
    KString data;
    DigestNote note;
    PreparedFile file;
    std::thread digesting;
    std::thread writing;
    bool writeFailed = false;
    // The copy whose written pages the settle writes over, on its own
    // thread: a few pages, less than a thread's start under load.
    std::unique_ptr<SeedCopy> rewrite;
    std::vector<size_t> rewritePages;
    // For a store key: the base the store writes a patch over, and the
    // patch's blocks (the pages the image wrote).
    std::unique_ptr<PatchBase> patchBase;
    std::vector<uint32_t> patchBlocks;

    DigestedPayload(KString key, KString bytes) : nameKey(std::move(key)), data(std::move(bytes)) { }
    DigestedPayload(const DigestedPayload&) = delete;
    DigestedPayload& operator=(const DigestedPayload&) = delete;
    ~DigestedPayload();
    void settle();
};
std::mutex digestedMutex;
// Held by pointer: the threads write into it where it lies.
std::unique_ptr<DigestedPayload> digested;

// The payload binaryCachePayloadOf checked, copied from the cache file into
// a new temporary file beside it by a thread started at the read: the next
// module of that name key is written by rewriting only what differs from
// it (a module linked over that payload differs in a few stretches), which
// leaves the megabytes of the write beside the link instead of after it.
// What differs is found by comparing the file's bytes, not taken from the
// link's account of what it wrote, so the file always holds the module.
struct SeedCopy {
    PreparedFile file;
    uint64_t length = 0; // of the payload
    // The read's mapping of the cache file, when its payload became an
    // image: nothing once unmapped, but never another live mapping's.
    const char* mapping = nullptr;
    std::thread copying;
    bool failed = false;

    SeedCopy() = default;
    SeedCopy(const SeedCopy&) = delete;
    SeedCopy& operator=(const SeedCopy&) = delete;
    ~SeedCopy() { settle(); }
    void settle()
    {
        if (copying.joinable())
            copying.join();
    }
    // The file made to hold bytes: false when a step fails.
    bool rewriteAs(std::string_view bytes);
    // The same for bytes that are the mapping's image, of which only the
    // file's pages given were written: only those are written over.
    bool rewritePages(std::string_view bytes, const std::vector<size_t>& pages);
};
// Under digestedMutex.
std::unique_ptr<SeedCopy> seeded;

// What a store key's next store writes a patch over, as
// binaryCachePayloadOf read it: the whole cache file it checked (not a base
// yet: the store names it one, a hard link to the very file opened) or the
// base its patch named. Held open, so that its bytes stay the ones checked
// whatever is renamed meanwhile.
struct PatchBase {
    std::string target; // the cache file
    int fd = -1;
    std::string digestHex; // its header's, its name as a base
    uint64_t length = 0; // of its payload
    bool named = false; // a base file already
    // The read's mapping of it, when its payload became an image, and the
    // payload bytes mapped.
    const char* mapping = nullptr;
    uint64_t mapped = 0;

    PatchBase() = default;
    PatchBase(const PatchBase&) = delete;
    PatchBase& operator=(const PatchBase&) = delete;
    ~PatchBase()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
// Under digestedMutex.
std::unique_ptr<PatchBase> patchBase;

// The base kept for the cache file at target, if any; any other is dropped.
std::unique_ptr<PatchBase> takePatchBase(const std::string& target)
{
    std::unique_ptr<PatchBase> taken;
    {
        const std::lock_guard<std::mutex> lock(digestedMutex);
        taken = std::move(patchBase);
    }
    if (taken && taken->target != target)
        taken.reset();
    return taken;
}

// The copy kept for the cache file at target, if any; any other is dropped.
std::unique_ptr<SeedCopy> takeSeeded(const std::string& target)
{
    std::unique_ptr<SeedCopy> taken;
    {
        const std::lock_guard<std::mutex> lock(digestedMutex);
        taken = std::move(seeded);
    }
    if (taken && taken->file.target() != target)
        taken.reset();
    return taken;
}

// Copies length bytes of from's payload into to's, in the kernel.
bool copyPayload(int from, int to, uint64_t length)
{
    loff_t in = HeaderLength, out = HeaderLength;
    while (length > 0) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(length), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        length -= uint64_t(n);
    }
    return true;
}

bool SeedCopy::rewriteAs(std::string_view bytes)
{
    settle();
    const int fd = file.descriptor();
    if (failed || fd < 0)
        return false;
    if (bytes.size() != length && ::ftruncate(fd, off_t(HeaderLength + bytes.size())) != 0)
        return false;
    const size_t kept = size_t(std::min<uint64_t>(length, bytes.size()));
    const size_t mappedSize = HeaderLength + kept;
    void* mapped = kept > 0 ? ::mmap(nullptr, mappedSize, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0) : nullptr;
    if (mapped == MAP_FAILED)
        return false;
    const char* old = static_cast<const char*>(mapped) + HeaderLength;
    // Page by page: a page that differs is written over; past the copy's
    // end everything is.
    constexpr size_t Page = 4096;
    bool ok = true;
    for (size_t at = 0; ok && at < kept; at += Page) {
        const size_t n = std::min(Page, kept - at);
        if (std::memcmp(old + at, bytes.data() + at, n) != 0)
            ok = file.writePayload(bytes.substr(at, n), at);
    }
    if (mapped)
        ::munmap(mapped, mappedSize);
    return ok && (kept == bytes.size() || file.writePayload(bytes.substr(kept), kept));
}
bool SeedCopy::rewritePages(std::string_view bytes, const std::vector<size_t>& pages)
{
    settle();
    if (failed || !file.holds() || bytes.size() > length)
        return false;
    if (bytes.size() != length && ::ftruncate(file.descriptor(), off_t(HeaderLength + bytes.size())) != 0)
        return false;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t end = HeaderLength + bytes.size(); // in the file
    for (const size_t p : pages) {
        const size_t from = std::max(p * page, size_t(HeaderLength));
        const size_t to = std::min((p + 1) * page, end);
        if (from < to && !file.writePayload(bytes.substr(from - HeaderLength, to - from), from - HeaderLength))
            return false;
    }
    return true;
}

// The pages of a private file mapping, at mapping and covering length
// bytes of the file, that this process wrote (copied on write), as the
// kernel's page table says (/proc/self/pagemap): a page still of the file,
// or not in memory and not swapped out, holds the file's bytes. Nothing
// when the table cannot be read.
std::optional<std::vector<size_t>> writtenPagesOf(const char* mapping, size_t length)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    if (page == 0 || reinterpret_cast<uintptr_t>(mapping) % page != 0)
        return std::nullopt;
    const size_t count = (length + page - 1) / page;
    std::vector<uint64_t> entries(count);
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const off_t at = off_t(reinterpret_cast<uintptr_t>(mapping) / page * sizeof(uint64_t));
    const size_t want = count * sizeof(uint64_t);
    const size_t got = readFullyAt(fd, reinterpret_cast<char*>(entries.data()), want, at);
    ::close(fd);
    if (got != want)
        return std::nullopt;
    constexpr uint64_t Present = uint64_t(1) << 63;
    constexpr uint64_t Swapped = uint64_t(1) << 62;
    constexpr uint64_t FilePage = uint64_t(1) << 61;
    std::vector<size_t> written;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t entry = entries[i];
        const bool fileBytes = (entry & Present) ? (entry & FilePage) != 0 : (entry & Swapped) == 0;
        if (!fileBytes)
            written.push_back(i);
    }
    return written;
}

DigestedPayload::~DigestedPayload()
{
    settle();
}

void DigestedPayload::settle()
{
    if (writing.joinable())
        writing.join();
    if (rewrite) {
        if (rewrite->rewritePages(std::string_view(data.constData(), size_t(data.length())), rewritePages))
            file = std::move(rewrite->file);
        else
            writeFailed = true;
        rewrite.reset();
    }
    if (writeFailed)
        file = PreparedFile();
    if (digesting.joinable())
        digesting.join();
}

// The note binaryCachePayloadOf last checked a payload against, and its
// name key: the bytes a later digest of an image made from that payload
// did not write keep its stretches' hashes.
std::optional<std::pair<KString, DigestNote>> checked;

bool isReleaseModule(const KString& data)
{
    return data.length() > DebugFlagByte && !data.isUtf16() && (uint8_t(data.constData()[DebugFlagByte]) & 1);
}

bool isReleasePayload(std::string_view data)
{
    return data.size() > size_t(DebugFlagByte) && (uint8_t(data[DebugFlagByte]) & 1);
}

} // namespace

const KString& binaryCacheBuildId()
{
    static const KString id = binaryCacheBuildIdFor(Ruda::VM::VME::handlerTable());
    return id;
}

KString binaryCacheBuildIdFor(const int64_t* handlerWords)
{
    // The first 32 digits are derived at build time from the sources of the
    // compiler, the VM, the run time and the core, and the C++ toolchain;
    // the last 8 are the digest of the interpreter's handler words, which
    // the code of every module holds and which the same sources built with
    // other options lay out otherwise. Every build that may write other
    // module data has its own.
    static_assert(sizeof(KIVO_BUILD_IDENTITY) == BuildIdLength + 1);
    char handlers[9];
    std::snprintf(handlers, sizeof handlers, "%08x", unsigned(LinkRecord::handlerDigest(handlerWords)));
    return KString::fromLatin1(std::string(KIVO_BUILD_IDENTITY, BuildIdLength - 8) + handlers);
}

bool readCacheSideFile(const KString& path, std::string& out)
{
    out.clear();
    const int fd = openWithoutWaiting(path);
    if (fd < 0)
        return false;
    struct stat info { };
    // The size is a hint: the read runs to the end of the file.
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        readToEnd(fd, out, size_t(std::max<off_t>(info.st_size, 0)));
    ::close(fd);
    if (!ok)
        out.clear();
    return ok;
}

std::optional<std::string> binaryCacheFileBytes(const KString& nameKey)
{
    auto read = [&]() -> std::optional<std::string> {
        const KResult<KString> file = KFile::tryReadRegularFile(binaryCachePath(nameKey));
        if (!file.ok() || file.value().isUtf16())
            return std::nullopt;
        return std::string(file.value().constData(), size_t(file.value().length()));
    };
    std::optional<std::string> bytes = read();
    // A file replaced between the read of its patch and of its base is read
    // again.
    for (int attempt = 0; bytes && attempt < 3; ++attempt) {
        if (bytes->size() < size_t(HeaderLength) ||
            !isPatchForm(nameKey, std::string_view(*bytes).substr(HeaderLength)))
            return bytes;
        const char* why = nullptr;
        const std::optional<KStringBytes> payload =
            assembledPayload(nameKey, std::string_view(*bytes).substr(HeaderLength), &why);
        if (payload)
            return bytes->substr(0, HeaderLength) + std::string(payload->view());
        std::optional<std::string> now = read();
        if (why != PatchBaseMissing || now == bytes)
            return std::nullopt;
        bytes = std::move(now);
    }
    return std::nullopt;
}

KString binaryCachePath(const KString& nameKey)
{
    return binaryCacheSideFile(nameKey, KString(".x86"));
}

KString binaryCacheSideFile(const KString& nameKey, const KString& suffix)
{
    return StandardPaths::cachePath() + KString("/kivo-compilecache-") + safeFileName(nameKey) + suffix;
}

std::string binaryCacheHeaderDigest(const KString& nameKey, std::string_view payload)
{
    if (!digestsByStretches(nameKey))
        return KStringCodec::md5Hex(payload);
    const DigestNote note = digestWithNote(nameKey, payload, std::nullopt);
    return KStringCodec::toHex(std::string_view(reinterpret_cast<const char*>(note.md5), 16));
}

KString loadBinaryCache(const KString& nameKey, const KString& contentKey, const std::function<KString()>& build)
{
    if (!build) {
        KDebug::error("Helium::loadBinaryCache: called without a compile callback");
        return KString();
    }
    if (nameKey.isEmpty() || contentKey.length() != ContentKeyLength)
        return build();

    // The file is 8-bit text: a key with units beyond ASCII never matches
    // and is never written.
    const KString key = contentKey.toNarrowIfAscii();
    if (!key.isUtf16()) {
        const std::string id = binaryCacheBuildId().toStdString();
        const KString path = binaryCachePath(nameKey);
        CacheFile file;
        bool damaged = false;
        // A patch is read with the base it names, and is damage when that
        // cannot be read; a file replaced between the two reads is read
        // again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            file = readCacheFile(path, id, std::string_view(key.constData(), 32));
            if (!file.matches || !isPatchForm(nameKey, file.payload))
                break;
            const char* why = nullptr;
            std::optional<KStringBytes> whole = assembledPayload(nameKey, file.payload, &why);
            if (whole) {
                file.payload = std::move(*whole);
                break;
            }
            struct stat now { };
            std::string systemPath;
            const bool replaced = why == PatchBaseMissing && KFile::systemPath(path, systemPath) &&
                (::stat(systemPath.c_str(), &now) != 0 || now.st_ino != file.inode || now.st_dev != file.device);
            if (!replaced || attempt == 2) {
                damaged = true;
                break;
            }
        }
        // The header names this build and key and a payload follows: the
        // digest decides.
        if (file.matches && (damaged || !file.payload.empty())) {
            if (!damaged &&
                binaryCacheHeaderDigest(nameKey, file.payload) ==
                    std::string_view(file.header).substr(BuildIdLength + ContentKeyLength))
                return file.payload.take();
            KDebug() << "Discarding corrupted binary cache\n";
            // The digest may have come from a note that was wrong: the next
            // store digests in full.
            (void)KFile::remove(digestNotePath(nameKey));
        }
    }

    KString data = build();
    (void)storeBinaryCache(nameKey, key, data);
    return data;
}

namespace {

// binaryCachePayloadOf's read; again, when the base the patch it read names
// was missing because the file was replaced meanwhile.
std::optional<KStringBytes> payloadOfOnce(
    const KString& nameKey, std::string_view digestHex, std::string* why, bool* again)
{
    auto refuse = [why](const char* reason) -> std::optional<KStringBytes> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // Another module or none is no damage: nothing to say.
    if (nameKey.isEmpty() || digestHex.size() != size_t(DigestLength))
        return refuse("");
    std::string path;
    if (!KFile::systemPath(binaryCachePath(nameKey), path))
        return refuse("");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse("");
    // The file is mapped, not read: its payload is checked in place and the
    // mapping is the buffer the link keeps, which the module's string takes
    // over later (a copy would fill megabytes of fresh pages). The cache
    // files are only ever replaced (a rename or an exchange), never
    // rewritten in place, so the mapped bytes stay the opened file's.
    // Where a mapping fails, the file is read.
    struct stat info { };
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    size_t size = regular && info.st_size > 0 ? size_t(info.st_size) : 0;
    void* mapped =
        size >= size_t(HeaderLength) ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : MAP_FAILED;
    std::string header, read;
    std::string_view file;
    if (mapped != MAP_FAILED) {
        file = std::string_view(static_cast<const char*>(mapped), size);
    } else if (regular && readExactly(fd, header, HeaderLength) && header.size() == size_t(HeaderLength) &&
        readToEnd(fd, read, size > size_t(HeaderLength) ? size - size_t(HeaderLength) : 0)) {
        read.insert(0, header);
        file = read;
    }
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    struct Unmap {
        void* at;
        size_t size;
        ~Unmap() { release(); }
        void release()
        {
            if (at != MAP_FAILED)
                ::munmap(at, size);
            at = MAP_FAILED;
        }
    } unmap{mapped, size};
    if (file.size() < size_t(HeaderLength))
        return refuse("the module cache file is unreadable or cut short");
    const std::string_view headerText = file.substr(0, HeaderLength);
    const std::string_view payload = file.substr(HeaderLength);
    if (headerText.substr(0, BuildIdLength) != binaryCacheBuildId().toStdString())
        return refuse("the module cache file is another build's");
    if (headerText.substr(BuildIdLength + ContentKeyLength) != digestHex)
        return refuse("");
    // The note's stretch hashes are those of the payload it was written
    // for (a patch's too), its MD5 the header's: every stretch must match.
    // A note of another module is one a store beside this one is writing.
    const std::optional<DigestNote> note = readDigestNote(nameKey);
    if (!note || KStringCodec::toHex(std::string_view(reinterpret_cast<const char*>(note->md5), 16)) != digestHex)
        return refuse("");
    // A patch: the payload is its base's, mapped privately, with the
    // patch's blocks placed over it in this process; the checks below are
    // those of a whole file's payload.
    std::optional<Patch> patch;
    std::string baseDigestHex;
    int baseFd = -1;
    struct CloseBase {
        int& fd;
        ~CloseBase()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } baseCloser{baseFd};
    if (isPatchForm(nameKey, payload)) {
        patch = decodePatch(payload);
        if (!patch)
            return refuse("the module cache's patch is damaged");
        const char* baseWhy = nullptr;
        baseFd = openPatchBase(nameKey, *patch, &baseWhy);
        if (baseFd < 0) {
            if (baseWhy == PatchBaseMissing && replacedSince(path, fd))
                *again = true;
            return refuse(baseWhy);
        }
        // Mapped readable first: populating a writable private mapping
        // would copy every page.
        const size_t baseSize = size_t(HeaderLength + patch->length);
        void* baseMapping = ::mmap(nullptr, baseSize, PROT_READ, MAP_PRIVATE | MAP_POPULATE, baseFd, 0);
        if (baseMapping == MAP_FAILED || ::mprotect(baseMapping, baseSize, PROT_READ | PROT_WRITE) != 0) {
            if (baseMapping != MAP_FAILED)
                ::munmap(baseMapping, baseSize);
            return refuse("the module cache's base is unreadable or cut short");
        }
        placePatch(static_cast<char*>(baseMapping) + HeaderLength, *patch);
        // The patch file's bytes are not needed past here.
        baseDigestHex = patch->baseDigest;
        patch->baseDigest = std::string_view();
        patch->bytes = std::string_view();
        unmap.release();
        read = std::string();
        mapped = baseMapping;
        size = baseSize;
        unmap.at = baseMapping;
        unmap.size = baseSize;
        file = std::string_view(static_cast<const char*>(baseMapping), baseSize);
    }
    const std::string_view payloadBytes = file.substr(HeaderLength);
    if (note->length != payloadBytes.size())
        return refuse("the module cache's payload is cut short");
    if (digestsByStretches(nameKey)) {
        // The header's digest is made of the note's hashes: matching
        // stretches then give the payload that digest.
        DigestNote made = *note;
        finishByStretches(made);
        if (std::memcmp(made.md5, note->md5, 16) != 0)
            return refuse("the module cache's digest note is damaged");
    }
    // What the next module's cache file is made from, dropped when the
    // payload is refused: for a store key the file read, as the base of a
    // patch; else a copy of this one's, made beside the check and the link.
    std::unique_ptr<SeedCopy> seed;
    std::unique_ptr<PatchBase> base;
    if (isReleasePayload(payloadBytes) && digestsByStretches(nameKey)) {
        // The next store writes a patch over the base read, or over this
        // file as a base: nothing is copied.
        base = std::make_unique<PatchBase>();
        base->target = path;
        base->named = patch.has_value();
        base->fd = ::fcntl(patch ? baseFd : fd, F_DUPFD_CLOEXEC, 0);
        base->digestHex = patch ? baseDigestHex : std::string(digestHex);
        base->length = patch ? patch->baseLength : payloadBytes.size();
        base->mapped = payloadBytes.size();
        if (base->fd < 0)
            base.reset();
    } else if (isReleasePayload(payloadBytes)) {
        seed = std::make_unique<SeedCopy>();
        seed->file = PreparedFile::create(path);
        seed->length = payloadBytes.size();
        const int from = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (!seed->file.holds() || from < 0) {
            if (from >= 0)
                ::close(from);
            seed.reset();
        } else {
            SeedCopy& copy = *seed;
            try {
                copy.copying = std::thread([&copy, from] {
                    copy.failed = !copyPayload(from, copy.file.descriptor(), copy.length);
                    ::close(from);
                });
            } catch (const std::system_error&) {
                ::close(from);
                seed.reset();
            }
        }
    }
    auto matches = [&] {
        for (size_t i = 0; i < note->stretches.size(); ++i) {
            if (storedSegmentDigestOf(payloadBytes.substr(i * StretchBytes, StretchBytes)) != note->stretches[i].hash)
                return false;
        }
        return true;
    };
    std::optional<KStringBytes> bytes;
    if (mapped != MAP_FAILED) {
        // The mapping, checked, becomes the image: nothing is copied, and
        // the link's writes copy only the pages they change (the header's
        // page too, where the buffer's header goes), never into the file.
        // A writable private mapping does not write the file, whatever the
        // descriptor allows.
        if (!matches())
            return refuse("the module cache's payload is damaged");
        if (::mprotect(mapped, size, PROT_READ | PROT_WRITE) == 0) {
            bytes.emplace(KStringBytes::adoptMapping(mapped, size, size_t(HeaderLength)));
            unmap.at = MAP_FAILED;
            if (bytes->size() != payloadBytes.size())
                return refuse("the module cache file is unreadable or cut short");
            if (seed && bytes->isMapped())
                seed->mapping = static_cast<const char*>(mapped);
            if (base && bytes->isMapped())
                base->mapping = static_cast<const char*>(mapped);
        }
    }
    if (!bytes) {
        // Read, not mapped: the stretches are checked on a second thread
        // while the payload is copied into a buffer of its own, which is
        // answered only when every stretch matched. Where no thread can be
        // started, the check comes first.
        bool matched = false;
        std::thread checking;
        try {
            checking = std::thread([&] { matched = matches(); });
        } catch (const std::system_error&) {
            matched = matches();
        }
        if (!checking.joinable() && !matched)
            return refuse("the module cache's payload is damaged");
        bytes.emplace(payloadBytes);
        if (checking.joinable())
            checking.join();
        if (!matched)
            return refuse("the module cache's payload is damaged");
    }
    std::unique_ptr<SeedCopy> dropped;
    std::unique_ptr<PatchBase> droppedBase;
    {
        const std::lock_guard<std::mutex> lock(digestedMutex);
        checked.emplace(nameKey, *note);
        dropped = std::move(seeded);
        seeded = std::move(seed);
        droppedBase = std::move(patchBase);
        patchBase = std::move(base);
    }
    return bytes;
}

} // namespace

std::optional<KStringBytes> binaryCachePayloadOf(const KString& nameKey, std::string_view digestHex, std::string* why)
{
    // A file replaced between the read of its patch and of the base it
    // named is read again; a few times at most, as stores keep coming.
    for (int attempt = 0;; ++attempt) {
        bool again = false;
        std::optional<KStringBytes> bytes = payloadOfOnce(nameKey, digestHex, why, &again);
        if (!again || attempt == 2)
            return bytes;
    }
}

namespace {

// What a digest of a payload of size bytes goes on from: the note of the
// payload binaryCachePayloadOf checked (with written, the stretches no
// written stretch touches keep its hashes) or the stored note.
struct DigestStart {
    std::optional<DigestNote> last;
    std::vector<bool> unchanged;
    const std::vector<bool>* unchangedOrNull() const { return unchanged.empty() ? nullptr : &unchanged; }
};

DigestStart digestStart(
    const KString& nameKey, const size_t size, const std::vector<std::pair<uint64_t, uint64_t>>* written)
{
    DigestStart start;
    {
        const std::lock_guard<std::mutex> lock(digestedMutex);
        if (written && checked && checked->first == nameKey) {
            start.last = std::move(checked->second);
            // A stretch of the same extent in both that no written stretch
            // touches holds the checked payload's bytes.
            const size_t count = (size + StretchBytes - 1) / StretchBytes;
            start.unchanged.assign(count, true);
            for (size_t i = 0; i < count; ++i) {
                const uint64_t end = std::min<uint64_t>((i + 1) * StretchBytes, size);
                if (end != std::min<uint64_t>((i + 1) * StretchBytes, start.last->length))
                    start.unchanged[i] = false;
            }
            for (const auto& [at, length] : *written) {
                if (length == 0 || at >= size)
                    continue;
                const uint64_t lastByte = at + std::min<uint64_t>(length, size - at) - 1;
                for (size_t i = size_t(at / StretchBytes); i <= size_t(lastByte / StretchBytes); ++i)
                    start.unchanged[i] = false;
            }
        }
        checked.reset();
    }
    if (!start.last)
        start.last = readDigestNote(nameKey);
    return start;
}

std::string hexOf(const DigestNote& note)
{
    return KStringCodec::toHex(std::string_view(reinterpret_cast<const char*>(note.md5), 16));
}

// Keeps the payload's note (made or still being made) for the store of
// these very bytes; the one kept before goes, after the lock.
void keepDigested(std::unique_ptr<DigestedPayload> payload)
{
    std::unique_ptr<DigestedPayload> dropped;
    const std::lock_guard<std::mutex> lock(digestedMutex);
    dropped = std::move(digested);
    digested = std::move(payload);
}

// A new temporary file for the cache file at target, the cache folder made
// when it is missing.
PreparedFile createPreparedFile(const std::string& target)
{
    PreparedFile file = PreparedFile::create(target);
    if (!file.holds() && errno == ENOENT) {
        KDir::makePath(StandardPaths::cachePath());
        file = PreparedFile::create(target);
    }
    return file;
}

// Writes bytes (payload's data) into payload's prepared file on a thread of
// its own, which settle joins; without a thread the file is dropped and the
// store writes the whole file.
void startPayloadWrite(DigestedPayload& payload, std::string_view bytes)
{
    try {
        payload.writing =
            std::thread([&payload, bytes] { payload.writeFailed = !payload.file.writePayload(bytes, 0); });
    } catch (const std::system_error&) {
        payload.file = PreparedFile();
    }
}

} // namespace

std::string binaryCacheDigestOf(const KString& nameKey, const KString& data,
    const std::vector<std::pair<uint64_t, uint64_t>>* written, bool writesPayload)
{
    const std::string_view payload(data.constData(), size_t(data.length()));
    const DigestStart start = digestStart(nameKey, payload.size(), written);
    auto kept = std::make_unique<DigestedPayload>(nameKey, data);
    std::string target;
    if (writesPayload && isReleasePayload(payload) && KFile::systemPath(binaryCachePath(nameKey), target)) {
        kept->file = createPreparedFile(target);
        if (kept->file.holds())
            startPayloadWrite(*kept, payload);
    }
    kept->note = digestWithNote(nameKey, payload, start.last, start.unchangedOrNull());
    std::string hex = hexOf(kept->note);
    keepDigested(std::move(kept));
    return hex;
}

struct DigestFollowUp::State {
    std::mutex mutex;
    std::function<void(const std::string&)> work;
    std::optional<std::string> digest;

    // The digest made: the work given already runs here, later work runs
    // where it is given.
    void digested(std::string hex)
    {
        std::function<void(const std::string&)> given;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            given = std::move(work);
            digest = std::move(hex);
        }
        if (given)
            given(*digest);
    }
};

DigestFollowUp::DigestFollowUp() : state(std::make_shared<State>())
{
}
DigestFollowUp::~DigestFollowUp() = default;

void DigestFollowUp::then(std::function<void(const std::string& digestHex)> work)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!state->digest) {
        state->work = std::move(work);
        return;
    }
    lock.unlock();
    if (work)
        work(*state->digest);
}

KString binaryCacheModuleOf(const KString& nameKey, KStringBytes image,
    const std::vector<std::pair<uint64_t, uint64_t>>* written, DigestFollowUp* followUp)
{
    DigestStart start = digestStart(nameKey, image.size(), written);
    const size_t size = image.size();
    const bool release = isReleasePayload(image.view());
    const char* const mappedAt = image.isMapped() ? image.data() : nullptr;
    // The linked bytes are the module: its string takes their buffer over.
    auto kept = std::make_unique<DigestedPayload>(nameKey, image.take());
    if (size_t(kept->data.length()) != size)
        return KString();
    // The digest (MD5 from the first changed stretch on) and the write of
    // the cache file's payload (megabytes into fresh page-cache pages) are
    // most of what is left of the compile: a second thread digests while a
    // third writes the bytes into the temporary file the store will rename
    // (with room for the header, which begins with the digest), so the
    // store writes only the header, and the caller goes on beside both until
    // its store of the module waits for them. Where no thread can be
    // started, the digest is made here and the store writes the whole file.
    DigestedPayload& payload = *kept;
    const std::string_view bytes(payload.data.constData(), size);
    // A stretch digest of an image linked over the checked payload hashes
    // only the written stretches: tens of microseconds, less than a thread's
    // start under load, so it is made here.
    const bool quick = !start.unchanged.empty() && digestsByStretches(nameKey);
    std::shared_ptr<DigestFollowUp::State> handedTo = followUp ? followUp->state : nullptr;
    auto digest = [&payload, bytes, start = std::move(start), handedTo] {
        payload.note = digestWithNote(payload.nameKey, bytes, start.last, start.unchangedOrNull());
        if (handedTo)
            handedTo->digested(hexOf(payload.note));
    };
    if (!quick) {
        try {
            payload.digesting = std::thread(digest);
        } catch (const std::system_error&) {
        }
    }
    const bool threads = quick || payload.digesting.joinable();
    if (!payload.digesting.joinable())
        digest();
    std::string target;
    const bool writes = threads && release && KFile::systemPath(binaryCachePath(nameKey), target);
    // A store key's image that is still the read's mapping: the pages the
    // page table says were written (the link's, and the blocks a patch read
    // placed) are the patch over the base read, which the store writes,
    // unless it outgrew its bound; then the whole file is written.
    std::unique_ptr<PatchBase> base = writes && digestsByStretches(nameKey) ? takePatchBase(target) : nullptr;
    if (base && mappedAt && mappedAt == base->mapping + HeaderLength && size <= base->mapped) {
        if (const std::optional<std::vector<size_t>> written = writtenPagesOf(base->mapping, HeaderLength + size)) {
            std::vector<uint32_t> blocks = patchBlocksOf(*written, size);
            uint64_t patched = 0;
            for (const uint32_t block : blocks) {
                const auto [from, to] = patchBlockRange(block, size);
                patched += to - from;
            }
            if (patched <= patchBound(size)) {
                payload.patchBase = std::move(base);
                payload.patchBlocks = std::move(blocks);
            }
        }
    }
    base.reset();
    std::unique_ptr<SeedCopy> seed = writes && !payload.patchBase ? takeSeeded(target) : nullptr;
    std::optional<std::vector<size_t>> pages;
    if (seed && mappedAt && mappedAt == seed->mapping + HeaderLength && size <= seed->length)
        pages = writtenPagesOf(seed->mapping, HeaderLength + size);
    if (payload.patchBase) {
    } else if (pages) {
        // The image is still the read's mapping: the pages the page table
        // says were written are all that differ from the copy.
        payload.rewrite = std::move(seed);
        payload.rewritePages = std::move(*pages);
    } else if (seed) {
        // The copy of the payload read becomes this module's file: the
        // writer rewrites what differs, then hands the file over.
        try {
            payload.writing = std::thread([&payload, bytes, seed = std::move(seed)] {
                if (seed->rewriteAs(bytes))
                    payload.file = std::move(seed->file);
                else
                    payload.writeFailed = true;
            });
        } catch (const std::system_error&) {
        }
    } else if (writes) {
        payload.file = createPreparedFile(target);
    }
    if (!payload.writing.joinable() && payload.file.holds())
        startPayloadWrite(payload, bytes);
    KString module = payload.data;
    keepDigested(std::move(kept));
    return module;
}

void binaryCacheSettle()
{
    std::unique_ptr<DigestedPayload> running;
    {
        const std::lock_guard<std::mutex> lock(digestedMutex);
        running = std::move(digested);
    }
    if (!running)
        return;
    running->settle();
    // Kept for its store unless another was kept meanwhile.
    std::unique_ptr<DigestedPayload> dropped;
    const std::lock_guard<std::mutex> lock(digestedMutex);
    if (digested)
        dropped = std::move(running);
    else
        digested = std::move(running);
}

namespace {

// Puts a patch of payload over base in nameKey's place: the base named
// first (a hard link to the very file read, when it is no base yet), then,
// under the writers' lock and while the base is still there, the cache
// file. False when a step fails: the store then writes the whole file.
bool storePatch(const KString& nameKey, const std::string& header, std::string_view payload, const PatchBase& base,
    const std::vector<uint32_t>& blocks)
{
    std::string basePath;
    if (!KFile::systemPath(patchBasePath(nameKey, base.digestHex), basePath))
        return false;
    // A base of that name made meanwhile by another store is that digest's
    // payload too, and a read checks what it gives whatever it is.
    if (!base.named) {
        const std::string opened = "/proc/self/fd/" + std::to_string(base.fd);
        if (::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, basePath.c_str(), AT_SYMLINK_FOLLOW) != 0 && errno != EEXIST)
            return false;
    }
    const std::string patch = encodePatch(base.digestHex, base.length, payload, blocks);
    const StoreLock lock(nameKey);
    struct stat named { };
    if (::stat(basePath.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_size < 0 ||
        uint64_t(named.st_size) != HeaderLength + base.length)
        return false;
    return writeCacheFile(binaryCachePath(nameKey), header, patch);
}

} // namespace

bool storeBinaryCache(const KString& nameKey, const KString& contentKey, const KString& data)
{
    // What a digest of these very bytes kept is taken whatever happens: a
    // temporary file it wrote and this store does not rename goes with it.
    std::unique_ptr<DigestedPayload> taken;
    std::unique_ptr<DigestedPayload> dropped;
    {
        const std::lock_guard<std::mutex> lock(digestedMutex);
        if (digested && digested->nameKey == nameKey && digested->data.constData() == data.constData() &&
            digested->data.length() == data.length())
            taken = std::move(digested);
        dropped = std::move(digested);
    }
    dropped.reset();
    {
        std::unique_ptr<SeedCopy> seed;
        std::unique_ptr<PatchBase> base;
        const std::lock_guard<std::mutex> lock(digestedMutex);
        seed = std::move(seeded);
        base = std::move(patchBase);
    }
    if (taken)
        taken->settle();
    const KString key = contentKey.toNarrowIfAscii();
    if (nameKey.isEmpty() || key.length() != ContentKeyLength || key.isUtf16() || !isReleaseModule(data))
        return false;
    const std::string_view payload(data.constData(), size_t(data.length()));
    const DigestNote note = taken ? std::move(taken->note) : digestWithNote(nameKey, payload, readDigestNote(nameKey));
    const std::string header = binaryCacheBuildId().toStdString() + key.toStdString() +
        KStringCodec::toHex(std::string_view(reinterpret_cast<const char*>(note.md5), 16));
    const bool prepared = taken && taken->file.holds();
    if (!prepared)
        KDir::makePath(StandardPaths::cachePath());
    if (!(taken && taken->patchBase && storePatch(nameKey, header, payload, *taken->patchBase, taken->patchBlocks))) {
        // A store key's whole file leaves no patch in place: its bases go,
        // under the writers' lock.
        std::optional<StoreLock> lock;
        if (digestsByStretches(nameKey))
            lock.emplace(nameKey);
        // A prepared file that cannot be finished is removed; the store
        // then writes the whole file.
        if (!(prepared && taken->file.finish(header)) && !writeCacheFile(binaryCachePath(nameKey), header, payload))
            return false;
        if (lock)
            removeBases(nameKey);
    }
    (void)writeCacheFile(digestNotePath(nameKey), encodeDigestNote(note), std::string_view());
    return true;
}

PreparedCacheFile::~PreparedCacheFile()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(m_temporary.c_str());
}

std::unique_ptr<PreparedCacheFile> PreparedCacheFile::create(
    const KString& path, std::initializer_list<std::string_view> parts)
{
    auto file = std::make_unique<PreparedCacheFile>();
    if (!KFile::systemPath(path, file->m_target))
        return nullptr;
    // Named apart from writeCacheFile's temporary file of the same target.
    static std::atomic<unsigned> serial{0};
    file->m_temporary =
        file->m_target + "." + std::to_string(::getpid()) + "-p" + std::to_string(serial.fetch_add(1)) + ".tmp";
    file->m_fd = ::open(file->m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file->m_fd < 0)
        return nullptr;
    for (const std::string_view part : parts) {
        if (!writeAllAt(file->m_fd, part, off_t(file->m_size)))
            return nullptr;
        file->m_size += part.size();
    }
    return file;
}

bool PreparedCacheFile::writeAt(size_t at, std::string_view bytes)
{
    if (m_fd < 0 || at > m_size || bytes.size() > m_size - at || !writeAllAt(m_fd, bytes, off_t(at))) {
        m_failed = true;
        return false;
    }
    return true;
}

bool PreparedCacheFile::append(std::string_view bytes)
{
    if (m_fd < 0 || m_failed || !writeAllAt(m_fd, bytes, off_t(m_size))) {
        m_failed = true;
        return false;
    }
    m_size += bytes.size();
    return true;
}

bool PreparedCacheFile::finish()
{
    if (m_fd < 0)
        return false;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (m_failed || !closed || !replaceFile(m_temporary, m_target)) {
        ::unlink(m_temporary.c_str());
        return false;
    }
    return true;
}

bool writeCacheFile(const KString& path, std::string_view header, std::string_view body, std::string_view tail)
{
    const std::string_view parts[] = {header, body, tail};
    return writeCacheFile(path, std::span<const std::string_view>(parts));
}

bool writeCacheFile(const KString& path, std::span<const std::string_view> parts)
{
    std::string target;
    if (!KFile::systemPath(path, target))
        return false;
    // A temporary file beside it, renamed into place, so a reader sees the
    // old file or the new one. Not synced: a file torn by a crash fails its
    // digest and costs one compile, while a sync costs every compile that
    // stores (tens to hundreds of milliseconds for a module of megabytes).
    const std::string temporary = target + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // All parts in one call where the kernel takes them (a manifest copied
    // from its base is a few runs of it and the lines new); a short write
    // goes on from where it stopped.
    std::vector<iovec> pieces;
    pieces.reserve(parts.size());
    for (const std::string_view part : parts) {
        if (!part.empty())
            pieces.push_back(iovec{const_cast<char*>(part.data()), part.size()});
    }
    bool written = true;
    size_t next = 0;
    while (written && next < pieces.size()) {
        const ssize_t n = ::writev(fd, pieces.data() + next, int(std::min<size_t>(pieces.size() - next, IOV_MAX)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        size_t done = size_t(n);
        while (next < pieces.size() && done >= pieces[next].iov_len)
            done -= pieces[next++].iov_len;
        if (next < pieces.size()) {
            pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + done;
            pieces[next].iov_len -= done;
        }
    }
    written = ::close(fd) == 0 && written;
    if (!written || !replaceFile(temporary, target)) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace Helium
