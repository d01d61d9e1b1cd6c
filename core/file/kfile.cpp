/*
 * Reads and writes through one descriptor held in the private part, and offers path operations
 * that first convert the path with systemPath. Both ways of reading to the end share readRest:
 * tryReadAll drops partial content on failure, while readAll logs the error and keeps it. The
 * static readers use a local KFile, whose destructor closes the descriptor on each return. Saving
 * a whole file bypasses the descriptor and goes through an atomic replace.
 */
#include "core/file/kfile.h"

#include "core/file/platform/file_manager.h"
#include "core/file/platform/trash.h"
#include "core/fs/kurl.h"
#include "core/fs/platform/fd_io.h"
#include "core/log/kdebug.h"
#include "core/string/md5.h"
#include "core/time/kdatetime.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class KFilePrivate {
public:
    KString path;
    // -1 means closed; 0 is a valid descriptor, so tests use >= 0.
    int descriptor = -1;
};

namespace {

// Reads errno, so it has to follow the failing call with nothing in between that could change it.
void printError(const char* prefix)
{
    KDebug::error(prefix + std::string(std::strerror(errno)));
}

} // namespace

// An empty path is refused too. On failure bytes keeps its old content.
bool KFile::systemPath(const KString& path, std::string& bytes)
{
    if (path.isEmpty() || path.contains(KChar('\0')))
        return false;
    bytes = KUrl::fileSystemRepresentation(path).toStdString();
    return true;
}

KFile::KFile(const KString& path) : d(new KFilePrivate)
{
    d->path = path;
}

KFile::~KFile()
{
    close();
    delete d;
}

bool KFile::open(OpenMode mode)
{
    // An earlier descriptor is given up first, so a failed reopen leaves the file closed.
    close();
    std::string bytes;
    if (!systemPath(d->path, bytes))
        return false;
    int flags = O_RDONLY;
    if (mode == WriteOnly)
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (mode == Append)
        flags = O_WRONLY | O_CREAT | O_APPEND;
    // A signal can interrupt open before it finishes; that is retried rather than reported. The
    // mode 0644 matters only when the file is created, and the umask still narrows it.
    do {
        d->descriptor = ::open(bytes.c_str(), flags | O_CLOEXEC, 0644);
    } while (d->descriptor < 0 && errno == EINTR);
    return d->descriptor >= 0;
}

void KFile::close()
{
    if (d->descriptor >= 0) {
        ::close(d->descriptor);
        // Resetting makes a second close harmless; the destructor always calls it once more.
        d->descriptor = -1;
    }
}

bool KFile::isOpen() const
{
    return d->descriptor >= 0;
}

KResult<void> KFile::readRest(std::string& bytes)
{
    // Reads straight into the string, in large reads: the size the file
    // reports first (and one byte, which the end-of-file read uses), then
    // more room only when the string is full (files that grow or report no
    // size).
    struct stat info;
    // A 100-byte file gets room for 101: the first read fills 100, the second finds one spare
    // byte, returns 0 and ends the loop without another allocation.
    size_t room = 64 * 1024;
    if (fstat(d->descriptor, &info) == 0 && info.st_size > 0 && info.st_size <= KString::MaxLength)
        room = size_t(info.st_size) + 1;
    size_t filled = bytes.size();
    for (;;) {
        // The string's size is the buffer and filled marks the real content, so the string must be
        // cut back to filled on every way out.
        if (bytes.size() <= filled)
            bytes.resize(filled + room);
        const ssize_t n = Platform::readSome(d->descriptor, bytes.data() + filled, bytes.size() - filled);
        if (n <= 0) {
            bytes.resize(filled);
            if (n == 0)
                return {};
            return KError::fromErrno(errno, "KFile::readAll(): Error ");
        }
        filled += size_t(n);
        if (filled > size_t(KString::MaxLength)) {
            bytes.resize(filled);
            return KError(KErrorCode::TooLarge, KString("KFile::readAll(): Error file too large for a string"));
        }
        // Used only once the string is full. Growing by half keeps the copying low for large
        // content: with 1 MiB read, the next step adds 512 KiB.
        room = std::max<size_t>(64 * 1024, filled / 2);
    }
}

KResult<KString> KFile::tryReadAll()
{
    if (d->descriptor < 0)
        return KError(KErrorCode::InvalidArgument, KString("KFile::readAll(): file not open"));
    std::string bytes;
    const KResult<void> read = readRest(bytes);
    if (!read)
        return read.error();
    return KString(bytes.data(), int(bytes.size()));
}

KString KFile::readAll()
{
    if (d->descriptor < 0)
        return KString();
    std::string bytes;
    const KResult<void> read = readRest(bytes);
    // No return here: what was read before the failure is still handed back.
    if (!read)
        KDebug::error(read.error().message().toStdString());
    return KString(bytes.data(), int(bytes.size()));
}

bool KFile::write(const KString& data)
{
    // A UTF-16 string is written as its raw units in memory order, with no byte order mark added:
    // 3 units become 6 bytes. Otherwise the length already counts bytes.
    if (data.isUtf16())
        return write(reinterpret_cast<const char*>(data.constUtf16Data()), size_t(data.length()) * 2);
    return write(data.constData(), size_t(data.length()));
}

bool KFile::write(const char* data, size_t length)
{
    if (d->descriptor < 0) {
        KDebug::error("KFile::write(): Attempt to write to unopened file");
        return false;
    }
    if (!Platform::writeAll(d->descriptor, data, length)) {
        printError("KFile::write(): Error ");
        return false;
    }
    return true;
}

KResult<KString> KFile::tryReadFile(const KString& path)
{
    std::string bytes;
    // Checked ahead of open, which also refuses such a path but sets no errno, so the error below
    // would name an unrelated cause.
    if (!systemPath(path, bytes))
        return KError(KErrorCode::InvalidArgument, KString("KFile::readFile(): Not a usable path"));
    KFile file(path);
    if (!file.open(ReadOnly))
        return KError::fromErrno(errno, "KFile::readFile(): Cannot open the file: ");
    return file.tryReadAll();
}

KResult<KString> KFile::tryReadRegularFile(const KString& path)
{
    std::string bytes;
    if (!systemPath(path, bytes))
        return KError(KErrorCode::InvalidArgument, KString("KFile::readFile(): Not a usable path"));
    KFile file(path);
    // Opened straight into the private part so that file owns the descriptor and closes it on the
    // early returns. O_NONBLOCK keeps a FIFO from waiting for a writer and does not change how a
    // regular file is read.
    do {
        file.d->descriptor = ::open(bytes.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (file.d->descriptor < 0 && errno == EINTR);
    if (file.d->descriptor < 0)
        return KError::fromErrno(errno, "KFile::readFile(): Cannot open the file: ");
    struct stat info;
    // Asks the open descriptor, not the path, so the file checked is the one read even if the path
    // is replaced meanwhile.
    if (::fstat(file.d->descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return KError(KErrorCode::InvalidArgument, KString("KFile::readFile(): Not a regular file"));
    return file.tryReadAll();
}

KString KFile::readFile(const KString& path)
{
    KFile file(path);
    if (!file.open(ReadOnly))
        return KString();
    return file.readAll();
}

bool KFile::writeFile(const KString& path, const KString& data)
{
    return tryWriteFile(path, data).ok();
}

KResult<void> KFile::tryWriteFile(const KString& path, const KString& data)
{
    const int slash = path.lastIndexOf(KChar('/'));
    // For "/a/b.txt" the message starts with "b.txt: cannot save: "; a path without a slash is
    // used whole.
    const std::string prefix = (slash >= 0 ? path.mid(slash + 1) : path).toStdString() + ": cannot save: ";
    std::string target;
    if (!systemPath(path, target))
        return KError(KErrorCode::InvalidArgument, KString::fromUtf8(prefix + "the path holds a NUL character"));
    // A missing file passes, since it is about to be created. When the file exists, errno comes
    // from the second access call.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
        return KError::fromErrno(errno, prefix.c_str());
    const char* bytes = data.isUtf16() ? reinterpret_cast<const char*>(data.constUtf16Data()) : data.constData();
    const size_t length = size_t(data.length()) * (data.isUtf16() ? 2 : 1);
    // Cleared so that a failure that sets no errno is reported as EIO instead of a stale error.
    errno = 0;
    if (!Platform::FileManager::writeAtomically(target, bytes, length))
        return KError::fromErrno(errno ? errno : EIO, prefix.c_str());
    return {};
}

// Follows links, so exists answers false for a link whose target is gone. A null info asks only
// whether the call succeeds.
bool KFile::stat(const KString& path, struct stat* info)
{
    std::string bytes;
    struct stat local;
    return systemPath(path, bytes) && ::stat(bytes.c_str(), info ? info : &local) == 0;
}

bool KFile::exists(const KString& path)
{
    return stat(path, nullptr);
}

bool KFile::isDir(const KString& path)
{
    struct stat info;
    return stat(path, &info) && S_ISDIR(info.st_mode);
}

int64_t KFile::size(const KString& path)
{
    struct stat info;
    // A file that cannot be statted answers 0, the same as an empty one.
    return stat(path, &info) ? int64_t(info.st_size) : 0;
}

KDateTime KFile::modificationTime(const KString& path)
{
    struct stat info;
    if (!stat(path, &info))
        return KDateTime();
    // Only whole seconds are kept: a file changed at 12.9 s gives 12000.
    return KDateTime::fromMilliseconds(int64_t(info.st_mtim.tv_sec) * 1000);
}

// Answers the 16 raw digest bytes, not hex text, and an empty string on failure. Reading in blocks
// keeps memory use constant for files of any size.
KString KFile::md5(const KString& path)
{
    KFile file(path);
    if (!file.open(ReadOnly))
        return KString();
    Md5Digest digest;
    char block[1024];
    for (;;) {
        const ssize_t n = Platform::readSome(file.d->descriptor, block, sizeof block);
        if (n == 0)
            break;
        if (n < 0)
            return KString();
        digest.update(block, size_t(n));
    }
    uint8_t bytes[16];
    digest.finish(bytes);
    return KString(reinterpret_cast<const char*>(bytes), 16);
}

bool KFile::remove(const KString& path)
{
    std::string bytes;
    return systemPath(path, bytes) && Platform::FileManager::removeItem(bytes);
}

bool KFile::moveToTrash(const KString& path)
{
    std::string bytes;
    // The path is made absolute here, unlike in remove, copy and move, which use it as given.
    return systemPath(KUrl::absolute(path), bytes) && Platform::Trash::moveToTrash(bytes);
}

bool KFile::copy(const KString& from, const KString& to)
{
    std::string source;
    std::string target;
    // Both paths are converted before the copy starts, so an unusable target leaves the disk
    // untouched.
    return systemPath(from, source) && systemPath(to, target) && Platform::FileManager::copyItem(source, target);
}

bool KFile::move(const KString& from, const KString& to)
{
    std::string source;
    std::string target;
    return systemPath(from, source) && systemPath(to, target) && Platform::FileManager::moveItem(source, target);
}
