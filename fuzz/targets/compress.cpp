// Compressed blocks: zlib blocks with their size word (KString::uncompress)
// and Brotli streams (KString::decompressBrotli), with a size hint from the
// first bytes. A block that decodes must compress and decode back the same.

#include "core/string/kstring.h"
#include "support/fuzz_support.h"

#include <cstring>

using KivoFuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const int length = static_cast<int>(size - 1);
    switch (data[0] % 3) {
    case 0: {
        const KString plain = KString::uncompress(rest, length);
        if (!plain.isEmpty())
            check(KString::uncompress(KString::compress(plain)) == plain, "zlib round trip");
        break;
    }
    case 1:
        (void)KString::decompressBrotli(rest, length);
        break;
    default: {
        // A size hint (possibly wrong or hostile) in the next two bytes.
        if (length < 2)
            return 0;
        uint16_t hint = 0;
        std::memcpy(&hint, rest, 2);
        (void)KString::decompressBrotli(rest + 2, length - 2, static_cast<int>(hint) * 16);
        break;
    }
    }
    return 0;
}
