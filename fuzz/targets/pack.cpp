// Pack files: an image as read from disk (first byte even) or a ".bfs" file,
// one Brotli stream holding the image (first byte odd). Every file of an
// image that opens is read whole, with its sections, digest and storage.

#include "core/fs/pack_file.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

namespace {

void readAll(const PackFile& pack)
{
    int visited = 0;
    pack.forEachFile([&](const KString& name) {
        const PackFile::Content content = pack.content(name);
        for (uint32_t type : content.types()) {
            (void)content.entry(static_cast<int>(type));
            (void)content.has(static_cast<int>(type));
        }
        (void)content.bytes();
        (void)pack.file(name);
        (void)pack.digest(name);
        (void)pack.storageMode(name);
        (void)pack.storedSize(name);
        return ++visited < 64;
    });
    const KString toc = pack.tableOfContents();
    for (const KString& name : PackFile::tocNames(toc)) {
        (void)PackFile::tocDigest(toc, name);
        (void)PackFile::tocLocation(toc, name);
    }
    // A copy with every other file left out reads the same way.
    int index = 0;
    const PackFile half = pack.filtered([&](const KString&) { return (index++ & 1) == 0; });
    (void)half.files();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const KString rest = KivoFuzz::bytes(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        KResult<PackFile> pack = PackFile::tryOpen(rest);
        if (pack.ok())
            readAll(pack.value());
        // The lazily checked form: a malformed image reads as an empty pack.
        const PackFile lazy(rest);
        (void)lazy.file(KString("a"));
        (void)lazy.files();
        // A table of contents given on its own.
        for (const KString& name : PackFile::tocNames(rest))
            (void)PackFile::tocLocation(rest, name);
    } else {
        KResult<PackFile> pack = PackFile::tryFromBrotli(rest);
        if (pack.ok())
            readAll(pack.value());
    }
    return 0;
}
