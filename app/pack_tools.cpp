/*
 * Backs the command-line tools that list a pack, extract it and append a linkVersion record to it.
 * Each tool reads its input whole through readToolInput, has PackFile::tryOpen check the bytes,
 * and only then walks the image with recordsOf, which relies on that check. The walk yields one
 * view per record in pack order, so records that share a name stay apart where a lookup by name
 * would merge them. Listing gathers its text in memory, while extraction vets each name and writes
 * below an open folder descriptor. Failures put a line on the error stream and give status 1.
 */
#include "app/pack_tools.h"

#include "app/tools.h"
#include "core/file/kdir.h"
#include "core/file/kfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Kivo {

std::string systemPathOf(const KString& path)
{
    // A path with no system form gives an empty string, which readToolInput takes as the sign of
    // failure.
    std::string bytes;
    if (!KFile::systemPath(path, bytes))
        return std::string();
    return bytes;
}

namespace {

// Text for messages only: system calls take the bytes of systemPathOf instead, which need not be
// the same.
std::string shown(const KString& text)
{
    return text.toUtf8().toStdString();
}

uint32_t readU32(const char* p)
{
    // Reading byte by byte as unsigned works at any alignment and host byte order, and keeps bytes
    // from 0x80 up from being sign-extended. The bytes 18 01 00 00 (hex) give 0x118, which is 280.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// One record of a checked image, as the listing and the extraction walk them
// (a pack may hold two records of one name; each is its own line or file).
struct RecordView {
    KString name;
    // Offset of the record's header in the image; it fits an int because the image length does.
    int offset;
    // Header, padded name and body together, without the padding that aligns the next record to 8
    // bytes.
    int size;
    int storage; // PackFile::Storage
    int64_t contentSize; // the content (its section list) before storage
};

std::vector<RecordView> recordsOf(const PackFile& pack)
{
    std::vector<RecordView> records;
    const KString& image = pack.image();
    const char* data = image.constData();
    const int64_t length = image.length();
    // Each record starts with a 24-byte header, and the walk ends when fewer bytes than that
    // remain. Sizes and name lengths are used as they stand, so the image must have passed
    // tryOpen: a size of 0, for instance, would never move the offset on.
    for (int64_t offset = 0; offset + 24 <= length;) {
        const uint32_t size = readU32(data + offset);
        const uint32_t nameWord = readU32(data + offset + 4);
        // The low 16 bits count name units, not bytes: a UTF-16 name of 5 units takes 10 bytes,
        // padded to 16, while a one-byte name of 5 takes 5, padded to 8.
        const int nameLength = int(nameWord & 0xFFFF);
        const bool utf16 = nameWord & (1u << 31);
        const int nameBytes = nameLength * (utf16 ? 2 : 1);
        const int paddedName = (nameBytes + 7) & ~7;
        KString name;
        if (utf16) {
            std::u16string units(size_t(nameLength), u'\0');
            for (int i = 0; i < nameLength; ++i) {
                units[size_t(i)] = char16_t(static_cast<unsigned char>(data[offset + 24 + 2 * i]) |
                    static_cast<unsigned char>(data[offset + 24 + 2 * i + 1]) << 8);
            }
            name = KString::fromUtf16(units.data(), nameLength);
        } else {
            name = KString(data + offset + 24, nameLength);
        }
        RecordView record{name, int(offset), int(size), PackFile::Plain, 0};
        // What is left after the header and the padded name. A size of 45 with a 5-byte name
        // leaves 45 - 24 - 8 = 13 bytes.
        const int64_t body = int64_t(size) - 24 - paddedName;
        // The first bit that matches decides, so a record has one storage mode here even if
        // several bits are set.
        if (nameWord & (1u << 30)) {
            record.storage = PackFile::Masked;
        } else if (nameWord & (1u << 28)) {
            record.storage = PackFile::Shifted;
        } else if (nameWord & (1u << 29)) {
            record.storage = PackFile::Compressed;
        }
        if (record.storage == PackFile::Compressed) {
            // A compressed body starts with the length of what it holds.
            const auto* b = reinterpret_cast<const unsigned char*>(data + offset + 24 + paddedName);
            // This length is stored high byte first, unlike the header words that readU32 reads. A
            // body too short to hold it counts as 0 and its bytes are not touched.
            record.contentSize =
                body >= 4 ? int64_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]) : 0;
        } else {
            record.contentSize = body;
        }
        records.push_back(record);
        // The stored size leaves out the trailing padding, so a record of size 45 is followed by
        // one 48 bytes further on.
        offset += (int64_t(size) + 7) & ~int64_t(7);
    }
    return records;
}

// The record's content: a pack of that one record answers it.
PackFile::Content contentOf(const PackFile& pack, const RecordView& record)
{
    // Looking the name up in the whole pack could not tell two records of one name apart. The
    // slice runs to the next multiple of 8 so that it takes in the record's padding, as in the
    // full image.
    const PackFile one(KString(pack.image().constData() + record.offset, (record.size + 7) & ~7));
    return one.content(record.name);
}

// The file's bytes are entry 0 of the content. A record without that entry gives an empty string,
// so it is extracted as an empty file.
KString fileOf(const PackFile& pack, const RecordView& record)
{
    const PackFile::Content content = contentOf(pack, record);
    const KStringRef entry = content.entry(0);
    return entry.isNull() ? KString() : KString(entry.latin1Data(), entry.length());
}

// The image field of the listing: what the image's patch record says.
const char* imageField(const PackFile& pack, const KString& name)
{
    KString stem;
    if (name.endsWith(KString::fromLiteral("@2x.png")))
        stem = name.left(name.length() - 7);
    else if (name.endsWith(KString::fromLiteral(".png")))
        stem = name.left(name.length() - 4);
    else
        return "     ";
    const KString patch = pack.file(stem + KString::fromLiteral(".png.kivopatch"));
    if (patch.length() < 4)
        return "     ";
    // The flags are the first four bytes of the patch, hence the length check before. When both
    // bits are set, "atlas" wins. Every answer is five characters wide, which keeps the listing's
    // columns aligned.
    const uint32_t flags = readU32(patch.constData());
    if (flags & 0x20)
        return "atlas";
    if (flags & 0x04)
        return "16bit";
    return "     ";
}

char modeLetter(int storage)
{
    switch (storage) {
    case PackFile::Masked:
        return 'o';
    case PackFile::Shifted:
        return 's';
    case PackFile::Compressed:
        return 'c';
    // A plain record still fills its column, with a space.
    default:
        return ' ';
    }
}

// Why a record name cannot be extracted below the output folder, null when
// it can: every segment must be a plain name.
const char* unsafeName(const KString& name)
{
    if (name.isEmpty())
        return "empty name";
    if (name.startsWith(KChar('/')))
        return "absolute name";
    std::vector<KString> segments;
    int start = 0;
    // The loop runs one step past the last character so that the final segment is collected too.
    // "a/b" gives "a" and "b"; "a/" gives "a" and an empty segment, which is refused below, as is
    // "a//b".
    for (int i = 0; i <= name.length(); ++i) {
        if (i == name.length() || name.at(i) == KChar('/')) {
            segments.push_back(name.mid(start, i - start));
            start = i + 1;
        } else if (name.at(i) == KChar('\\')) {
            return "backslash in name";
        } else if (name.at(i).ucs == 0) {
            // System calls end a path at the first NUL, so the file made would have a shorter name
            // than the one checked here.
            return "NUL in name";
        }
    }
    for (const KString& segment : segments) {
        if (segment.isEmpty())
            return "empty segment in name";
        if (segment == "." || segment == "..")
            return "'.' or '..' in name";
    }
    return nullptr;
}

// Carries on after short writes and interrupted calls. A write that returns 0 counts as failure,
// so the loop cannot spin without progress; zero length succeeds without a call.
bool writeAllTo(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Writes one record below the output folder's descriptor, never following a
// link that is already there (a folder or the file itself).
bool extractOne(int rootFd, const KString& outputFolder, const KString& name, const KString& data, std::FILE* err)
{
    const std::string bytes = systemPathOf(name);
    // Works on a duplicate because the walk closes each folder as it steps into the next, while
    // the caller's descriptor must stay open for the records that follow.
    int dirFd = ::dup(rootFd);
    size_t start = 0;
    // Enters one folder per slash: for "a/b/c.txt" it makes and opens "a", then "b" inside it, and
    // leaves start at 4, where the leaf "c.txt" begins.
    for (size_t slash; dirFd >= 0 && (slash = bytes.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string segment = bytes.substr(start, slash - start);
        // Something already there is accepted at this point; the open below then refuses it unless
        // it is a real folder and not a link.
        if (::mkdirat(dirFd, segment.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(err, "%s/%s: cannot create folder: %s\n", shown(outputFolder).c_str(),
                bytes.substr(0, slash).c_str(), std::strerror(errno));
            ::close(dirFd);
            return false;
        }
        const int next = ::openat(dirFd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before the close, which may overwrite errno.
        const int failure = errno;
        ::close(dirFd);
        dirFd = next;
        if (dirFd < 0) {
            std::fprintf(err, "%s/%s: cannot open folder: %s\n", shown(outputFolder).c_str(),
                bytes.substr(0, slash).c_str(), std::strerror(failure));
            return false;
        }
    }
    // Only a failed dup arrives here with -1, as the loop returns on its own errors.
    if (dirFd < 0)
        return false;
    // An existing file is replaced by a new one rather than truncated (a
    // truncated file's blocks are written back at once on close by ext4,
    // which made a second extraction forty times slower); anything else
    // there (a link, a folder) is refused. O_EXCL keeps a link made in
    // between from being followed.
    const std::string leaf = bytes.substr(start);
    struct stat existing;
    if (::fstatat(dirFd, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            std::fprintf(err, "%s/%s: cannot write: %s\n", shown(outputFolder).c_str(), bytes.c_str(),
                S_ISLNK(existing.st_mode) ? "a link is in the way" : std::strerror(EISDIR));
            ::close(dirFd);
            return false;
        }
        ::unlinkat(dirFd, leaf.c_str(), 0);
    }
    const int fd = ::openat(dirFd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int failure = errno;
    ::close(dirFd);
    if (fd < 0) {
        std::fprintf(
            err, "%s/%s: cannot write: %s\n", shown(outputFolder).c_str(), bytes.c_str(), std::strerror(failure));
        return false;
    }
    const bool written = writeAllTo(fd, data.constData(), size_t(data.length()));
    const int writeFailure = errno;
    // The close comes first in the condition so that the descriptor is released even after a
    // failed write. Its own result counts too, since some file systems report a write error only
    // on close.
    if (::close(fd) != 0 || !written) {
        std::fprintf(err, "%s/%s: cannot write: %s\n", shown(outputFolder).c_str(), bytes.c_str(),
            std::strerror(written ? errno : writeFailure));
        return false;
    }
    return true;
}

} // namespace

bool readToolInput(const KString& path, KString& bytes, std::FILE* err)
{
    const std::string system = systemPathOf(path);
    // An unusable path never reaches open, so errno would say nothing about it; the message uses
    // EINVAL instead.
    const int fd = system.empty() ? -1 : ::open(system.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(err, "%s: cannot read: %s\n", shown(path).c_str(), std::strerror(system.empty() ? EINVAL : errno));
        return false;
    }
    struct stat info;
    // The buffer is sized from st_size, which is meaningful for regular files; a folder can be
    // opened read-only but not read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(err, "%s: cannot read: %s\n", shown(path).c_str(),
            S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        ::close(fd);
        return false;
    }
    // A file of exactly 1 GiB still passes. The limit also keeps the length within the int that
    // KString takes below.
    if (info.st_size > MaxToolInputBytes) {
        std::fprintf(err, "%s: larger than 1 GiB; refused\n", shown(path).c_str());
        ::close(fd);
        return false;
    }
    std::string data(size_t(info.st_size), '\0');
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::fprintf(err, "%s: cannot read: %s\n", shown(path).c_str(), std::strerror(errno));
            ::close(fd);
            return false;
        }
        // The file may have shrunk since fstat, so reading stops at its end and the buffer is cut
        // to what arrived. Bytes added after fstat are not read.
        if (n == 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    data.resize(done);
    bytes = KString(data.data(), int(data.size()));
    return true;
}

// The caller's pack is assigned only on success and is left as it was on failure.
bool readPackInput(const KString& path, PackFile& pack, std::FILE* err)
{
    KString bytes;
    if (!readToolInput(path, bytes, err))
        return false;
    KResult<PackFile> opened = PackFile::tryOpen(bytes);
    if (!opened) {
        std::fprintf(err, "%s: not a pack file: %s\n", shown(path).c_str(), shown(opened.error().message()).c_str());
        return false;
    }
    pack = opened.value();
    return true;
}

int toolLinkVersion(const ToolCall& call)
{
    // The words are indexed without a check here, so the caller must have matched their number to
    // the option: the option, the pack and the version text.
    const KString& path = call.words[1];
    KString bytes;
    if (!readToolInput(path, bytes, call.err))
        return 1;
    KResult<PackFile> opened = PackFile::tryOpen(bytes);
    if (!opened) {
        // A file that is no pack is never rewritten with a record after it.
        std::fprintf(
            call.err, "%s: not a pack file: %s\n", shown(path).c_str(), shown(opened.error().message()).c_str());
        return 1;
    }
    PackFile pack = opened.value();
    // A pack can hold two records of one name, so a second linkVersion has to be ruled out before
    // appending.
    for (const RecordView& record : recordsOf(pack)) {
        if (record.name == "linkVersion") {
            std::fprintf(call.err, "Pack already contains linkVersion file\n");
            return 1;
        }
    }
    // The record is added in memory, then the whole image is written back over the input path.
    pack.appendData(KString::fromLiteral("linkVersion"), call.words[2].toUtf8(), PackFile::Plain);
    if (!KFile::writeFile(path, pack.image())) {
        std::fprintf(call.err, "Unable to open output file %s: %s\n", shown(path).c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(call.out, "Write linkVersion '%s'\n", shown(call.words[2]).c_str());
    return 0;
}

int toolListPack(const ToolCall& call)
{
    // Three words are the option, "-la" and the pack; two are the option and the pack. Any other
    // middle word returns -1, which makes the caller print the usage text.
    const bool detailed = call.words.size() == 3;
    if (detailed && call.words[1] != "-la")
        return -1;
    const KString& path = call.words.back();
    PackFile pack;
    if (!readPackInput(path, pack, call.err))
        return 1;
    std::string text;
    char line[64];
    for (const RecordView& record : recordsOf(pack)) {
        // The buffer holds just the fixed-width columns; the name has no such bound and is
        // appended to the text separately.
        std::snprintf(line, sizeof line, "%10lld %s %c ", static_cast<long long>(record.contentSize),
            imageField(pack, record.name), modeLetter(record.storage));
        text += line;
        text += shown(record.name);
        text += '\n';
        if (!detailed)
            continue;
        if (record.storage == PackFile::Compressed) {
            std::snprintf(line, sizeof line, "                 storageSize: %d bytes\n", pack.storedSize(record.name));
            text += line;
        }
        const PackFile::Content content = contentOf(pack, record);
        for (uint32_t word : content.types()) {
            // The low 16 bits of a type word are the id by which the content's entry is fetched.
            const int id = int(word & 0xFFFF);
            std::snprintf(line, sizeof line, "                 stream %d: %d bytes\n", id, content.entry(id).length());
            text += line;
        }
    }
    // Written by length rather than as a C string, so a NUL inside a record name does not cut the
    // listing short.
    std::fwrite(text.data(), 1, text.size(), call.out);
    std::fflush(call.out);
    return 0;
}

int toolExtractPack(const ToolCall& call)
{
    const KString& path = call.words[1];
    const KString& output = call.words[2];
    PackFile pack;
    if (!readPackInput(path, pack, call.err))
        return 1;
    if (!KDir::makePath(output)) {
        std::fprintf(call.err, "%s: cannot create folder: %s\n", shown(output).c_str(), std::strerror(errno));
        return 1;
    }
    // All records are created relative to this descriptor, so they land in the same folder even if
    // its path is renamed meanwhile. The output folder itself may be a link, unlike the folders
    // below it.
    const int rootFd = ::open(systemPathOf(output).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        std::fprintf(call.err, "%s: cannot open folder: %s\n", shown(output).c_str(), std::strerror(errno));
        return 1;
    }
    bool failed = false;
    // One bad record does not stop the rest: the others are still extracted and the status becomes
    // 1 at the end. Of two records with the same name, the later one replaces the file of the
    // earlier.
    for (const RecordView& record : recordsOf(pack)) {
        if (const char* why = unsafeName(record.name)) {
            std::fprintf(
                call.err, "%s: record '%s' not extracted: %s\n", shown(path).c_str(), shown(record.name).c_str(), why);
            failed = true;
            continue;
        }
        if (!extractOne(rootFd, output, record.name, fileOf(pack, record), call.err))
            failed = true;
    }
    ::close(rootFd);
    std::fflush(call.err);
    return failed ? 1 : 0;
}

} // namespace Kivo
