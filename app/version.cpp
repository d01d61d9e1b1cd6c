#include "app/command_line.h"
#include "core/file/kfile.h"
#include "core/fs/pack_file.h"
#include "ide/shell/resources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace Kivo {

namespace {

uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The "version" record of a bundle file, found by walking the record headers
// on disk: a bundle is large, and the version tool answers at once.
KString bundleVersion(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return KString();
    KString version;
    off_t offset = 0;
    for (int records = 0; records < 1000000; ++records) {
        unsigned char header[24];
        if (::pread(fd, header, sizeof header, offset) != ssize_t(sizeof header))
            break;
        const uint32_t size = readU32(header);
        const uint32_t nameWord = readU32(header + 4);
        const uint32_t nameLength = nameWord & 0xFFFF;
        if (size < 24 || (nameWord & (1u << 31)))
            break;
        if (nameLength == 7 && size < (1u << 20)) {
            char name[7];
            if (::pread(fd, name, 7, offset + 24) == 7 && std::string(name, 7) == "version") {
                // The record's padding to 8 is part of its image (zeros when
                // the file ends before it).
                std::string record((size + 7) & ~7u, '\0');
                if (::pread(fd, record.data(), size, offset) == ssize_t(size))
                    version =
                        PackFile(KString(record.data(), int(record.size()))).file(KString::fromLiteral("version"));
                break;
            }
        }
        offset += off_t((uint64_t(size) + 7) & ~uint64_t(7));
    }
    ::close(fd);
    return KString::fromUtf8(version);
}

} // namespace

KString ideVersion()
{
    // Release builds carry a "version" entry in the bundle beside the
    // executable; without one the build is an internal one.
    static const KString version = [] {
        // "kivo.bfs" (one Brotli stream) wins over "kivo.fs", as for every reader.
        const KString folder = resourcePath(6);
        const KString compressed = folder + KString::fromLiteral("kivo.bfs");
        KString found;
        if (KFile::exists(compressed)) {
            KResult<KString> bytes = KFile::tryReadFile(compressed);
            if (bytes.ok())
                found = KString::fromUtf8(PackFile::fromBrotli(bytes.value()).file(KString::fromLiteral("version")));
        } else {
            found = bundleVersion((folder + KString::fromLiteral("kivo.fs")).toUtf8().toStdString());
        }
        return found.isEmpty() ? KString::fromLiteral("internal") : found;
    }();
    return version;
}

} // namespace Kivo
