#include "core/file/kzip.h"

#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/file/platform/file_manager.h"
#include "core/fs/kurl.h"
#include "core/fs/platform/fd_io.h"
#include "core/log/kdebug.h"

#include <minizip/unzip.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A name that stays inside the destination: relative, without ".." segments.
bool isSafeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find('/', start);
        const std::string segment = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

// Copies the open entry into target; false when any part fails.
bool writeEntry(unzFile zip, const std::string& target, unsigned long externalAttributes)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    std::vector<char> block(4096);
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(zip, block.data(), unsigned(block.size()));
        if (n == 0)
            break;
        if (n < 0 || !Platform::writeAll(fd, block.data(), size_t(n))) {
            ok = false;
            break;
        }
    }
    // Unix zippers keep the mode in the upper 16 bits; only the permission
    // bits of a regular file are taken (never setuid, setgid or sticky).
    const mode_t mode = mode_t(externalAttributes >> 16);
    if (ok && externalAttributes > 0xFFFF && S_ISREG(mode))
        ok = fchmod(fd, mode & 0777) == 0;
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

} // namespace

namespace {

// The archive opened at its first entry, and the destination's bytes. The
// errors' messages are the lines extract prints.
KResult<unzFile> openArchive(const KString& zipPath, const KString& destination, std::string& root)
{
    std::string archive;
    if (!KFile::systemPath(zipPath, archive) || !KFile::systemPath(destination, root))
        return KError(KErrorCode::InvalidArgument, KString("failed to open zip file"));
    unzFile zip = unzOpen(archive.c_str());
    if (!zip)
        return KError(
            KFile::exists(zipPath) ? KErrorCode::Corrupt : KErrorCode::NotFound, KString("failed to open zip file"));
    unz_global_info global;
    unzGetGlobalInfo(zip, &global);
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        unzClose(zip);
        return KError(KErrorCode::Corrupt, KString("failed to open first file in zip file"));
    }
    return zip;
}

KString entryText(const std::string& name)
{
    return KUrl::fromFileSystemRepresentation(KString(name.data(), int(name.size())));
}

// Every entry from the current one on; the first failure is the result, but
// the remaining entries are still unpacked. Closes the archive.
KResult<void> extractEntries(unzFile zip, const std::string& root)
{
    KResult<void> result;
    auto fail = [&result](KErrorCode code, const KString& message) {
        if (result.ok())
            result = KError(code, message);
    };
    for (;;) {
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            fail(KErrorCode::Corrupt, KString("zip: an entry cannot be opened"));
            break;
        }
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            unzCloseCurrentFile(zip);
            fail(KErrorCode::Corrupt, KString("zip: an entry's record cannot be read"));
            break;
        }
        std::string name(info.size_filename + 1, '\0');
        unzGetCurrentFileInfo(zip, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0);
        name.resize(info.size_filename);
        for (char& c : name) {
            if (c == '\\')
                c = '/';
        }
        if (name.find('\0') == std::string::npos && isSafeEntryName(name)) {
            // The entry's name stays bytes on its way to the file system, for
            // its folders as for the file, whatever its encoding.
            const std::string target = root + "/" + name;
            if (name.back() == '/') {
                if (!Platform::FileManager::createDirectory(target, true))
                    fail(KErrorCode::Io, KString("zip: cannot make the folder ") + entryText(name));
            } else if (!Platform::FileManager::createDirectory(target.substr(0, target.rfind('/')), true) ||
                !writeEntry(zip, target, info.external_fa)) {
                fail(KErrorCode::Io, KString("zip: cannot write ") + entryText(name));
            }
        }
        // A damaged entry reports its checksum error when it is closed.
        if (unzCloseCurrentFile(zip) != UNZ_OK)
            fail(KErrorCode::Corrupt, KString("zip: damaged entry ") + entryText(name));
        if (unzGoToNextFile(zip) != UNZ_OK)
            break;
    }
    unzClose(zip);
    return result;
}

} // namespace

KResult<void> KZip::tryExtract(const KString& zipPath, const KString& destination)
{
    std::string root;
    const KResult<unzFile> zip = openArchive(zipPath, destination, root);
    if (!zip)
        return zip.error();
    return extractEntries(zip.value(), root);
}

bool KZip::extract(const KString& zipPath, const KString& destination)
{
    std::string root;
    const KResult<unzFile> zip = openArchive(zipPath, destination, root);
    if (!zip) {
        KDebug::error(zip.error().message().toStdString());
        return false;
    }
    return extractEntries(zip.value(), root).ok();
}

namespace {

// extractData's work; report prints the archive's open failure as extract does.
KResult<void> unpackData(const KString& zipBytes, const KString& folder, const KString& name, bool report)
{
    if (zipBytes.isNull() || name.isEmpty() || name.contains(KChar('/')) || name == "." || name == "..")
        return KError(KErrorCode::InvalidArgument, KString("zip: no archive or no usable name"));
    const KString target = folder + KString::fromLiteral("/") + name;
    if (!KDir::makePath(folder))
        return KError(KErrorCode::Io, KString("zip: cannot make the folder ") + folder);
    KString uuid = KString::createUuid(KString::UuidForm::Braced);
    uuid.removeAll(KChar('{'));
    uuid.removeAll(KChar('}'));
    const KString temp = folder + KString::fromLiteral("/zip_") + uuid;
    const KString archive = temp + KString::fromLiteral(".zip");
    KResult<void> unpacked = KError(KErrorCode::Io, KString("zip: cannot write the archive beside ") + target);
    if (KFile::writeFile(archive, zipBytes) && KDir::makePath(temp))
        unpacked = !report ? KZip::tryExtract(archive, temp)
            : KZip::extract(archive, temp)
            ? KResult<void>()
            : KError(KErrorCode::Corrupt, KString("zip: the archive cannot be unpacked"));
    KFile::remove(archive);
    if (!unpacked) {
        KFile::remove(temp);
        return unpacked;
    }
    // The old content is set aside until the new one is in place.
    const KString old = temp + KString::fromLiteral(".old");
    const bool hadTarget = KFile::exists(target);
    if (hadTarget && !KFile::move(target, old)) {
        KFile::remove(temp);
        return KError(KErrorCode::Io, KString("zip: cannot set aside ") + target);
    }
    if (!KFile::move(temp, target)) {
        if (hadTarget)
            KFile::move(old, target);
        KFile::remove(temp);
        return KError(KErrorCode::Io, KString("zip: cannot move the content to ") + target);
    }
    if (hadTarget)
        KFile::remove(old);
    return {};
}

} // namespace

KResult<void> KZip::tryExtractData(const KString& zipBytes, const KString& folder, const KString& name)
{
    return unpackData(zipBytes, folder, name, false);
}

bool KZip::extractData(const KString& zipBytes, const KString& folder, const KString& name)
{
    return unpackData(zipBytes, folder, name, true).ok();
}
