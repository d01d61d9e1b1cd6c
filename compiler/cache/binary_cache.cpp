#include "compiler/cache/binary_cache.h"

#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/file/platform/standard_paths.h"
#include "core/log/kdebug.h"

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

bool isReleaseModule(const KString& data)
{
    return data.length() > DebugFlagByte && !data.isUtf16() && (uint8_t(data.constData()[DebugFlagByte]) & 1);
}

} // namespace

const KString& binaryCacheBuildId()
{
    // Changed whenever the module data format or the compiler's output changes.
    static const KString id = KString::fromLiteral("kivo-module-cache/x86_64/format-00000001");
    static_assert(sizeof("kivo-module-cache/x86_64/format-00000001") == BuildIdLength + 1);
    return id;
}

KString binaryCachePath(const KString& nameKey)
{
    return StandardPaths::cachePath() + KString("/kivo-compilecache-") + safeFileName(nameKey) + KString(".x86");
}

KString loadBinaryCache(const KString& nameKey, const KString& contentKey, const std::function<KString()>& build)
{
    if (nameKey.isEmpty() || contentKey.length() != ContentKeyLength)
        return build();

    const KString path = binaryCachePath(nameKey);
    // A missing file, a folder or a read error all read as nothing.
    KResult<KString> read = KFile::tryReadFile(path);
    const KString file = read.ok() ? read.value() : KString();
    if (file.length() > HeaderLength && !file.isUtf16() && file.mid(0, BuildIdLength) == binaryCacheBuildId() &&
        file.mid(BuildIdLength, ContentKeyLength) == contentKey) {
        const KString payload = file.mid(HeaderLength);
        if (payload.md5Hex() == file.mid(BuildIdLength + ContentKeyLength, DigestLength))
            return payload;
        KDebug() << "Discarding corrupted binary cache\n";
    }

    KString data = build();
    if (isReleaseModule(data)) {
        KDir::makePath(StandardPaths::cachePath());
        // Written to a temporary file and renamed into place; a failure
        // leaves the old file and costs only the next start a compile.
        (void)KFile::writeFile(path, binaryCacheBuildId() + contentKey + data.md5Hex() + data);
    }
    return data;
}

} // namespace Helium
