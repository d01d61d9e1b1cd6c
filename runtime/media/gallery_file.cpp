/*
 * Puts encoded pictures into an existing folder under names that were free. save encodes an image
 * as PNG and passes the bytes to saveBytes, which reserves a name, fills a temporary file and
 * renames it over the reservation. saveBytes uses its base as given, so callers run script text
 * through safeName first. Each failure of a save logs one line and returns an empty path.
 */
#include "runtime/media/gallery_file.h"

#include "core/image/kimage.h"
#include "core/image/platform/image_codec.h"
#include "core/log/kdebug.h"
#include "core/time/kdatetime.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The order matters: control characters go before the leading dots, so one placed in front of a
// dot cannot shield it, and trailing spaces go last, since the cut may expose one. "a/..notes "
// becomes "notes".
std::string GalleryFile::safeName(const KString& name)
{
    std::string text = name.toUtf8().toStdString();
    const size_t slash = text.find_last_of("/\\");
    if (slash != std::string::npos)
        text = text.substr(slash + 1);
    std::string kept;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            continue;
        kept += c;
    }
    size_t start = 0;
    while (start < kept.size() && kept[start] == '.')
        ++start; // "." and ".." go with every other leading dot
    kept = kept.substr(start);
    if (kept.size() > MaxNameBytes) {
        size_t cut = MaxNameBytes;
        // kept[cut] is the first byte to be dropped; if it continues a character, the cut moves
        // back to that character's first byte. A three-byte character at bytes 119 to 121 is left
        // out whole, leaving 119 bytes.
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80)
            --cut; // never in the middle of a character
        kept.resize(cut);
    }
    while (!kept.empty() && kept.back() == ' ')
        kept.pop_back();
    return kept.empty() ? std::string("Kivo") : kept;
}

std::string GalleryFile::fileName(const KString& name, const KDateTime& when)
{
    const std::string date = when.format(KString("YYYY-MM-DD 'at' h.mm.ss A")).toUtf8().toStdString();
    return safeName(name) + " " + date + ".png";
}

std::string GalleryFile::save(
    const KImage& image, const std::string& folder, const KString& name, const KDateTime& when)
{
    if (image.isNull()) {
        KDebug() << "Gallery: nothing was captured; no file is written\n";
        return {};
    }
    std::string bytes;
    if (!ImageCodec::encodePng(reinterpret_cast<const uint32_t*>(image.constBits()), uint32_t(image.width()),
            uint32_t(image.height()), ImageCodec::Alpha::Premultiplied, bytes)) {
        KDebug() << "Gallery: the screenshot could not be encoded\n";
        return {};
    }
    const std::string stem = fileName(name, when);
    // The four bytes of ".png" come off so that a number can go before the extension.
    return saveBytes(bytes, folder, stem.substr(0, stem.size() - 4), ".png", "screenshot");
}

std::string GalleryFile::saveBytes(const std::string& bytes, const std::string& folder, const std::string& base,
    const char* extension, const char* what)
{
    struct stat info;
    if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        KDebug() << "Gallery: the folder \"" << folder.c_str() << "\" does not exist; the " << what
                 << " is not saved\n";
        return {};
    }
    // Reserve the name: the first that does not exist yet.
    // The reserved file is made as any new file is (0666 less the umask);
    // the picture written beside it takes that mode, as mkostemp makes 0600.
    std::string path;
    mode_t mode = 0644;
    for (int n = 1; n < 10000; ++n) {
        path = folder + "/" + (n == 1 ? base : base + " " + std::to_string(n)) + extension;
        // O_EXCL makes the test and the creation one operation, so two writers cannot reserve the
        // same name. Only EEXIST moves on to the next number, up to 9999.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat reserved;
            if (fstat(fd, &reserved) == 0)
                mode = reserved.st_mode & 07777;
            close(fd);
            break;
        }
        if (errno != EEXIST) {
            KDebug() << "Gallery: cannot write into \"" << folder.c_str() << "\" (" << strerror(errno) << "); the "
                     << what << " is not saved\n";
            return {};
        }
        path.clear();
    }
    if (path.empty()) {
        KDebug() << "Gallery: no free file name for \"" << base.c_str() << "\"\n";
        return {};
    }
    // The temporary file lies in the same folder because rename does not work across file systems.
    // mkostemp replaces the X characters in place.
    std::string temporary = folder + "/.kivo-gallery-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    bool written = fd >= 0 && fchmod(fd, mode) == 0;
    for (size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write just moves done forward; a result of zero counts as failure, so the loop
        // cannot spin.
        written = n > 0;
        done += written ? size_t(n) : 0;
    }
    if (fd >= 0) {
        // Data is flushed before the rename gives it its final name. The calls stand left of && so
        // that close also runs after a failed write.
        written = fsync(fd) == 0 && written;
        written = close(fd) == 0 && written;
    }
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        KDebug() << "Gallery: writing \"" << path.c_str() << "\" failed (" << strerror(errno) << ")\n";
        if (fd >= 0)
            unlink(temporary.c_str());
        // The empty reservation is removed too, or it would remain as a picture without content.
        unlink(path.c_str());
        return {};
    }
    return path;
}
