#include "compiler/cache/stored_digest.h"

#include "compiler/components/source_unit.h"
#include "core/string/kstring_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Helium {

SegmentDigest segmentDigestOf(std::string_view bytes)
{
    const std::string raw = KStringCodec::md5(bytes);
    SegmentDigest digest{};
    std::memcpy(digest.data(), raw.data(), std::min(raw.size(), digest.size()));
    return digest;
}

SegmentDigest textDigestOf(const SourceUnit& unit)
{
    if (const SegmentDigest* kept = unit.keptTextDigest())
        return *kept;
    const KStringRef& text = unit.source;
    if (text.isEmpty())
        return segmentDigestOf({});
    if (text.isUtf16())
        return segmentDigestOf(
            std::string_view(reinterpret_cast<const char*>(text.utf16Data()), size_t(text.length()) * sizeof(KChar)));
    return segmentDigestOf(std::string_view(text.latin1Data(), size_t(text.length())));
}

namespace {

// The last mixing step of a 64-bit hash: a bijection of 64-bit words.
uint64_t mixed(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

} // namespace

SegmentDigest storedSegmentDigestOf(std::string_view bytes)
{
    // Four lanes take the 8-byte words in turn; each step, for a fixed word,
    // is a bijection of its lane and, for a fixed lane, of the word, so a
    // change confined to one word always changes the result.
    constexpr uint64_t K = 0x9e3779b97f4a7c15ull; // odd
    uint64_t lane[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull};
    const char* at = bytes.data();
    const size_t words = bytes.size() / 8;
    size_t i = 0;
    for (; i + 4 <= words; i += 4, at += 32) {
        uint64_t w[4];
        std::memcpy(w, at, 32);
        for (int k = 0; k < 4; ++k)
            lane[k] = std::rotl(lane[k] ^ w[k], 29) * K;
    }
    for (; i < words; ++i, at += 8) {
        uint64_t w = 0;
        std::memcpy(&w, at, 8);
        lane[i % 4] = std::rotl(lane[i % 4] ^ w, 29) * K;
    }
    if (const size_t rest = bytes.size() % 8) {
        uint64_t w = 0;
        std::memcpy(&w, at, rest);
        lane[i % 4] = std::rotl(lane[i % 4] ^ w, 29) * K;
    }
    // Each half is a bijection of two lanes given the others.
    const uint64_t low = mixed(lane[0] ^ uint64_t(bytes.size())) + mixed(lane[2]);
    const uint64_t high = mixed(lane[1] ^ low) + mixed(lane[3]);
    SegmentDigest digest{};
    std::memcpy(digest.data(), &low, 8);
    std::memcpy(digest.data() + 8, &high, 8);
    return digest;
}

std::string segmentDigestHex(const SegmentDigest& digest)
{
    static const char* const hex = "0123456789abcdef";
    std::string out(2 * digest.size(), '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

} // namespace Helium
