/*
 * Unpacks zip archives into a folder through minizip, either from a file on disk or from bytes in
 * memory. Entries are handled one at a time: the name is checked, parent folders are made, then
 * the data is streamed to its file. The in-memory form writes the bytes to a temporary archive,
 * unpacks that beside the target and moves the finished folder into place, so a failed extraction
 * leaves the earlier content where it was.
 */
#include "core/fs/kzip.h"

#include "core/fs/kdir.h"
#include "core/fs/kfile.h"
#include "core/fs/kurl.h"
#include "core/platform/fd_io.h"

#include <minizip/unzip.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A name that stays inside the destination: relative, without ".." segments.
bool isSafeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/')
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find('/', start);
        const std::string segment = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Whole segments are compared, so "a/../b" is refused while "a..b" and "..a" pass.
        if (segment == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

// Copies the open entry into target; false when any part fails.
bool writeEntry(unzFile zip, const std::string& target, unsigned long externalAttributes) {
    // An existing file is emptied and overwritten, but the open fails when the target's last
    // component is a symbolic link.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    std::vector<char> block(4096);
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(zip, block.data(), unsigned(block.size()));
        if (n == 0)
            break;
        // A negative count is a read or decompression error and zero is the end of the entry. A
        // failure leaves the loop rather than the function, so the descriptor is still closed
        // below.
        if (n < 0 || !Platform::writeAll(fd, block.data(), size_t(n))) {
            ok = false;
            break;
        }
    }
    // Unix zippers keep the mode in the upper 16 bits; only the permission
    // bits of a regular file are taken (never setuid, setgid or sticky).
    const mode_t mode = mode_t(externalAttributes >> 16);
    // Attributes of 0xFFFF or less carry no Unix mode, and the file keeps what open() gave it. For
    // example, 0x81A40000 shifts to octal 100644, a regular file, and sets 0644. Unlike the mode
    // passed to open(), this one is not reduced by the umask.
    if (ok && externalAttributes > 0xFFFF && S_ISREG(mode))
        ok = fchmod(fd, mode & 0777) == 0;
    // Closing can report a write error that was held back until now, so its result counts too.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

}  // namespace

// A failing entry makes the result false, but later entries are still tried unless the entry
// cannot be opened or described. What was already written stays in the destination. An entry whose
// name is refused is skipped without changing the result.
bool KZip::extract(const KString& zipPath, const KString& destination) {
    std::string archive;
    std::string root;
    if (!KFile::systemPath(zipPath, archive) || !KFile::systemPath(destination, root)) {
        std::fputs("failed to open zip file\n", stderr);
        return false;
    }
    unzFile zip = unzOpen(archive.c_str());
    if (!zip) {
        std::fputs("failed to open zip file\n", stderr);
        return false;
    }
    unz_global_info global;
    unzGetGlobalInfo(zip, &global);
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        std::fputs("failed to open first file in zip file\n", stderr);
        unzClose(zip);
        return false;
    }
    bool ok = true;
    for (;;) {
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            ok = false;
            break;
        }
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            unzCloseCurrentFile(zip);
            ok = false;
            break;
        }
        // The first info call supplied only the name's length; this buffer adds room for the
        // terminator, and the resize below removes it again.
        std::string name(info.size_filename + 1, '\0');
        unzGetCurrentFileInfo(zip, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0);
        name.resize(info.size_filename);
        for (char& c : name) {
            // This must come before the name check, so that segments split by backslashes are
            // examined as well: "..\x" becomes "../x" and is refused.
            if (c == '\\')
                c = '/';
        }
        if (name.find('\0') == std::string::npos && isSafeEntryName(name)) {
            const std::string target = root + "/" + name;
            // The folder calls take text while open() takes bytes, so the target is kept in both
            // forms.
            const KString targetText = KUrl::fromFileSystemRepresentation(KString(target.data(), int(target.size())));
            // A trailing slash marks a folder entry. For files the parent is made each time, since
            // an archive need not list its folders.
            if (name.back() == '/') {
                if (!KDir::makePath(targetText))
                    ok = false;
            } else if (!KDir::makePath(KUrl::dirPath(targetText)) || !writeEntry(zip, target, info.external_fa)) {
                ok = false;
            }
        }
        // A damaged entry reports its checksum error when it is closed.
        if (unzCloseCurrentFile(zip) != UNZ_OK)
            ok = false;
        if (unzGoToNextFile(zip) != UNZ_OK)
            break;
    }
    unzClose(zip);
    return ok;
}

bool KZip::extractData(const KString& zipBytes, const KString& folder, const KString& name) {
    // The name has to be a single segment, since the target is replaced as a whole; a slash or
    // ".." would place it outside the folder.
    if (zipBytes.isNull() || name.isEmpty() || name.contains(KChar('/')) || name == "." || name == "..")
        return false;
    const KString target = folder + KString::fromLiteral("/") + name;
    if (!KDir::makePath(folder))
        return false;
    KString uuid = KString::createUuid(KString::UuidForm::Braced);
    uuid.removeAll(KChar('{'));
    uuid.removeAll(KChar('}'));
    // For folder "/f" and an id U the working names are "/f/zip_U", "/f/zip_U.zip" and
    // "/f/zip_U.old". Fresh ids keep separate calls apart, and being beside the target keeps the
    // moves within one folder.
    const KString temp = folder + KString::fromLiteral("/zip_") + uuid;
    const KString archive = temp + KString::fromLiteral(".zip");
    bool ok = KFile::writeFile(archive, zipBytes) && KDir::makePath(temp) && extract(archive, temp);
    // The archive is needed only during extraction, so it goes whether or not that worked.
    KFile::remove(archive);
    if (!ok) {
        KFile::remove(temp);
        return false;
    }
    // The old content is set aside until the new one is in place.
    const KString old = temp + KString::fromLiteral(".old");
    const bool hadTarget = KFile::exists(target);
    if (hadTarget && !KFile::move(target, old)) {
        KFile::remove(temp);
        return false;
    }
    if (!KFile::move(temp, target)) {
        // The target's place is empty at this point, so the content set aside is moved back before
        // giving up.
        if (hadTarget)
            KFile::move(old, target);
        KFile::remove(temp);
        return false;
    }
    if (hadTarget)
        KFile::remove(old);
    return true;
}
