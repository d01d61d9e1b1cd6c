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

// Four lanes take the 8-byte words in turn; each step, for a fixed word, is
// a bijection of its lane and, for a fixed lane, of the word, so a change
// confined to one word always changes the result.
constexpr uint64_t LaneFactor = 0x9e3779b97f4a7c15ull; // odd

} // namespace

void StoredDigest::word(uint64_t w)
{
    uint64_t& lane = m_lane[(m_size / 8) % 4];
    lane = std::rotl(lane ^ w, 29) * LaneFactor;
}

void StoredDigest::add(std::string_view bytes)
{
    if (bytes.empty())
        return;
    const char* at = bytes.data();
    size_t left = bytes.size();
    // A word begun by an earlier part first.
    if (const size_t held = m_size % 8) {
        const size_t taken = std::min(left, 8 - held);
        std::memcpy(m_pending + held, at, taken);
        at += taken;
        left -= taken;
        if (held + taken < 8) {
            m_size += taken;
            return;
        }
        m_size -= held;
        uint64_t w = 0;
        std::memcpy(&w, m_pending, 8);
        word(w);
        m_size += 8;
    }
    // Whole words up to a lane's turn of 0, then four at a time.
    for (; left >= 8 && (m_size / 8) % 4 != 0; at += 8, left -= 8, m_size += 8) {
        uint64_t w = 0;
        std::memcpy(&w, at, 8);
        word(w);
    }
    // The lanes are held in locals here: stepped in the object, each step
    // stored and loaded again, the loop ran at a third of this speed (the
    // module cache's payload, megabytes, is checked through it).
    if (left >= 32) {
        uint64_t a = m_lane[0], b = m_lane[1], c = m_lane[2], d = m_lane[3];
        const size_t whole = left & ~size_t(31);
        for (const char* const end = at + whole; at != end; at += 32) {
            uint64_t w0, w1, w2, w3;
            std::memcpy(&w0, at, 8);
            std::memcpy(&w1, at + 8, 8);
            std::memcpy(&w2, at + 16, 8);
            std::memcpy(&w3, at + 24, 8);
            a = std::rotl(a ^ w0, 29) * LaneFactor;
            b = std::rotl(b ^ w1, 29) * LaneFactor;
            c = std::rotl(c ^ w2, 29) * LaneFactor;
            d = std::rotl(d ^ w3, 29) * LaneFactor;
        }
        m_lane[0] = a;
        m_lane[1] = b;
        m_lane[2] = c;
        m_lane[3] = d;
        left -= whole;
        m_size += whole;
    }
    for (; left >= 8; at += 8, left -= 8, m_size += 8) {
        uint64_t w = 0;
        std::memcpy(&w, at, 8);
        word(w);
    }
    if (left) {
        std::memcpy(m_pending, at, left);
        m_size += left;
    }
}

SegmentDigest StoredDigest::finish() const
{
    uint64_t lane[4];
    std::memcpy(lane, m_lane, sizeof lane);
    // The last word's bytes, zero above them.
    if (const size_t rest = m_size % 8) {
        uint64_t w = 0;
        std::memcpy(&w, m_pending, rest);
        uint64_t& last = lane[(m_size / 8) % 4];
        last = std::rotl(last ^ w, 29) * LaneFactor;
    }
    // Each half is a bijection of two lanes given the others.
    const uint64_t low = mixed(lane[0] ^ m_size) + mixed(lane[2]);
    const uint64_t high = mixed(lane[1] ^ low) + mixed(lane[3]);
    SegmentDigest digest{};
    std::memcpy(digest.data(), &low, 8);
    std::memcpy(digest.data() + 8, &high, 8);
    return digest;
}

SegmentDigest storedSegmentDigestOf(std::string_view bytes)
{
    StoredDigest digest;
    digest.add(bytes);
    return digest.finish();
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
