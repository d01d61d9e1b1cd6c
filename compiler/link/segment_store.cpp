#include "compiler/link/segment_store.h"

#include "compiler/cache/binary_cache.h"
#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/file/platform/standard_paths.h"
#include "core/log/kdebug.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Helium {

namespace {

// The whole file; missing, unreadable, a folder or no regular file: nothing.
// Read into a buffer that is not zero-filled first (the bytes are copied
// once more, into the segment, by the reader).
struct WholeFile {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    std::string_view view() const { return std::string_view(bytes.get(), size); }
};

std::optional<WholeFile> readWhole(const std::string& path)
{
    // A FIFO in the file's place must not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    std::optional<WholeFile> whole;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        WholeFile file;
        // One byte past the size it had, so a file that grew is seen whole.
        size_t capacity = size_t(info.st_size > 0 ? info.st_size : 0) + 1;
        file.bytes.reset(new char[capacity]);
        for (;;) {
            if (file.size == capacity) {
                const size_t larger = capacity + 64 * 1024;
                std::unique_ptr<char[]> grown(new char[larger]);
                std::memcpy(grown.get(), file.bytes.get(), file.size);
                file.bytes = std::move(grown);
                capacity = larger;
            }
            const ssize_t got = ::read(fd, file.bytes.get() + file.size, capacity - file.size);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0)
                whole = std::move(file);
            if (got <= 0)
                break;
            file.size += size_t(got);
        }
    }
    ::close(fd);
    return whole;
}

} // namespace

std::shared_ptr<const Segment> SegmentStore::find(const SegmentDigest& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_kept.find(key);
    return found == m_kept.end() ? nullptr : found->second;
}

void SegmentStore::keep(std::shared_ptr<const Segment> segment)
{
    if (!segment)
        return;
    const SegmentDigest key = segment->inputKey();
    keep(std::move(segment), key);
}

void SegmentStore::keep(std::shared_ptr<const Segment> segment, const SegmentDigest& key)
{
    if (!segment)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kept[key] = std::move(segment);
}

size_t SegmentStore::keptCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kept.size();
}

KString SegmentStore::storedPath(const SegmentDigest& key)
{
    return storedPathIn(StandardPaths::cachePath(), key);
}

KString SegmentStore::storedPathIn(const KString& folder, const SegmentDigest& key)
{
    return folder + KString("/kivo-segment-") + KString::fromLatin1(segmentDigestHex(key)) + KString(".kseg");
}

bool SegmentStore::store(const Segment& segment)
{
    KDir::makePath(StandardPaths::cachePath());
    return writeFile(storedPath(segment.inputKey()), encodeSegment(segment));
}

bool SegmentStore::writeFile(const KString& path, std::string_view bytes)
{
    std::string target;
    if (!KFile::systemPath(path, target))
        return false;
    const size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : target.substr(0, std::max<size_t>(slash, 1));
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        bool written = true;
        for (std::string_view left = bytes; written && !left.empty();) {
            const ssize_t n = ::write(fd, left.data(), left.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                written = false;
            else
                left.remove_prefix(size_t(n));
        }
        // Linked by its descriptor's name, which needs no privilege (a link
        // of the descriptor itself does); it fails when the name is taken.
        const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
        bool linked = written && ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
        // A file there already is replaced by a rename, the written bytes
        // linked under a temporary name first rather than written again.
        if (written && !linked && errno == EEXIST) {
            const std::string temporary = target + "." + std::to_string(::getpid()) + ".tmp";
            if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                linked = ::rename(temporary.c_str(), target.c_str()) == 0;
                if (!linked)
                    ::unlink(temporary.c_str());
            }
        }
        ::close(fd);
        if (linked)
            return true;
    }
    return writeCacheFile(path, bytes, std::string_view());
}

std::optional<Segment> SegmentStore::load(const SegmentDigest& key, SegmentDigest* stored)
{
    const KString path = storedPath(key);
    std::string target;
    if (!KFile::systemPath(path, target))
        return std::nullopt;
    const std::optional<WholeFile> file = readWhole(target);
    if (!file)
        return std::nullopt;
    const std::string_view bytes = file->view();
    const std::string name = "kivo-segment-" + segmentDigestHex(key) + ".kseg";
    std::optional<Segment> segment = decodeSegment(bytes, name);
    if (segment && segment->inputKey() != key) {
        KDebug() << "Dropping stored segment " << name << ": recorded for other inputs\n";
        segment.reset();
    }
    // A file that cannot be used is removed, so the compile that follows
    // stores a good one and no later run reads it again.
    if (!segment)
        ::unlink(target.c_str());
    else if (stored && bytes.size() >= stored->size())
        std::memcpy(stored->data(), bytes.data() + bytes.size() - stored->size(), stored->size());
    return segment;
}

} // namespace Helium
