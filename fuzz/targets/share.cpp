// Share links and the share service's answers, on what a page or the service
// may hand the device. The first byte chooses the reader:
//   0: shareIdFromUrl and isShareUrl on the rest as text, bare ids allowed
//      and not; an id found must be a share id;
//   1: NumberedName::parse; a valid value's text form must parse back to it;
//   2: a table of contents: every record walked, each name looked up again;
//   3: a streamed answer: the rest as a pack image, the record named by the
//      next length-prefixed name read back, and its decoded bytes counted;
//   4: a share's description: one that reads has a size within the limit
//      and an MD5 that makes a blob path of one more segment.
// Seeds: fuzz/corpus/share/.

#include "core/fs/pack_file.h"
#include "core/share/numbered_name.h"
#include "core/share/pack_file_toc.h"
#include "core/share/share_downloader.h"
#include "core/share/share_id.h"
#include "support/fuzz_support.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const KString rest = KivoFuzz::bytes(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        for (const bool bare : {false, true}) {
            const KString id = shareIdFromUrl(rest, bare);
            if (!id.isEmpty() && !isShareId(id))
                std::abort();
            if (isShareUrl(rest, bare) != !id.isEmpty())
                std::abort();
        }
        break;
    }
    case 1: {
        const NumberedName name = NumberedName::parse(rest);
        if (name.isValid()) {
            const NumberedName again = NumberedName::parse(name.toString());
            if (!again.isValid() || again.name() != name.name() || again.number() != name.number())
                std::abort();
        } else if (!name.toString().isEmpty()) {
            std::abort();
        }
        break;
    }
    case 2: {
        const PackFileTOC toc(rest);
        toc.forEach([&](const KString& name, std::pair<int32_t, int32_t> at) {
            if (toc.location(name).second <= 0 && at.second > 0)
                std::abort();
            (void)toc.digest(name);
            return true;
        });
        break;
    }
    case 3: {
        if (rest.length() < 1)
            break;
        const int nameLength = std::min<int>(uint8_t(rest.at(0).ucs), rest.length() - 1);
        const KString name = rest.mid(1, nameLength);
        const PackFile record(rest.mid(1 + nameLength));
        const KString file = record.file(name);
        (void)file.md5();
        (void)record.content(name);
        const int64_t limit = 1 << 20;
        if (KShareDownloader::decodedBytes(record, limit) < 0)
            std::abort();
        break;
    }
    case 4: {
        KShareDownloader::Info info;
        if (KShareDownloader::readInfo(rest, &info)) {
            if (info.size < 1 || info.size > KShareDownloader::maxBytes() || info.md5.length() != 32)
                std::abort();
            const KString id(std::string(64, 'a').c_str());
            const KString path = KShareDownloader::blobUrl(info.md5, id);
            if (!path.endsWith(KString("/") + info.md5 + KString("/") + id) || info.md5.contains(KChar('/')) ||
                info.md5.contains(KChar('.')))
                std::abort();
        }
        break;
    }
    }
    return 0;
}
