#include "compiler/cache/binary_cache.h"

#include "compiler/cache/build_identity.h"

#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/file/platform/standard_paths.h"
#include "core/log/kdebug.h"
#include "core/string/kstring_codec.h"

#include <string>
#include <string_view>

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
    // Derived at build time from the compiler's and the VM's sources and the
    // C++ toolchain: every build that may write other module data has its own.
    static const KString id = KString::fromLiteral(KIVO_BUILD_IDENTITY);
    static_assert(sizeof(KIVO_BUILD_IDENTITY) == BuildIdLength + 1);
    return id;
}

KString binaryCachePath(const KString& nameKey)
{
    return binaryCacheSideFile(nameKey, KString(".x86"));
}

KString binaryCacheSideFile(const KString& nameKey, const KString& suffix)
{
    return StandardPaths::cachePath() + KString("/kivo-compilecache-") + safeFileName(nameKey) + suffix;
}

KString loadBinaryCache(const KString& nameKey, const KString& contentKey, const std::function<KString()>& build)
{
    if (!build) {
        KDebug::error("Helium::loadBinaryCache: called without a compile callback");
        return KString();
    }
    if (nameKey.isEmpty() || contentKey.length() != ContentKeyLength)
        return build();

    const KString path = binaryCachePath(nameKey);
    // The file is 8-bit text: a key with units beyond ASCII never matches
    // and is never written.
    const KString key = contentKey.toNarrowIfAscii();
    // A missing file, a folder or a read error all read as nothing.
    KResult<KString> read = KFile::tryReadFile(path);
    const KString file = read.ok() ? read.value() : KString();
    if (file.length() > HeaderLength && !file.isUtf16()) {
        // Compared and digested in place: the payload is copied only when used.
        const std::string_view bytes(file.constData(), size_t(file.length()));
        const std::string id = binaryCacheBuildId().toStdString();
        if (!key.isUtf16() && bytes.substr(0, BuildIdLength) == id &&
            bytes.substr(BuildIdLength, ContentKeyLength) == std::string_view(key.constData(), size_t(key.length()))) {
            const std::string_view payload = bytes.substr(HeaderLength);
            if (KStringCodec::md5Hex(payload) == bytes.substr(BuildIdLength + ContentKeyLength, DigestLength))
                return file.mid(HeaderLength);
            KDebug() << "Discarding corrupted binary cache\n";
        }
    }

    KString data = build();
    (void)storeBinaryCache(nameKey, key, data);
    return data;
}

bool storeBinaryCache(const KString& nameKey, const KString& contentKey, const KString& data)
{
    const KString key = contentKey.toNarrowIfAscii();
    if (nameKey.isEmpty() || key.length() != ContentKeyLength || key.isUtf16() || !isReleaseModule(data))
        return false;
    KDir::makePath(StandardPaths::cachePath());
    // Written to a temporary file and renamed into place; a failure leaves
    // the old file and costs only the next start a compile.
    return KFile::writeFile(binaryCachePath(nameKey), binaryCacheBuildId() + key + data.md5Hex() + data);
}

} // namespace Helium
