#pragma once

// The digests of the compile's stored files: MD5 for the keys that name what
// a compile read, and a fast check for the stored forms that guards them
// against damage (stored segments, build records, the module cache's notes),
// which also names a segment's output and a compound's interface.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Helium {

struct SourceUnit;

using SegmentDigest = std::array<uint8_t, 16>;

// The MD5 of bytes, as a digest.
SegmentDigest segmentDigestOf(std::string_view bytes);
// Of a unit's text by its code units: the digest the unit kept, else made now.
SegmentDigest textDigestOf(const SourceUnit& unit);
// The check of a stored form (its trailing 16 bytes, and the output digest
// a build record keeps): a fast 128-bit hash, not MD5. It guards against
// damage, not forgery: any change confined to one 8-byte word changes it,
// other damage escapes it with odds of about 2^-128; the build that wrote
// a file is checked by the identifier the form holds.
SegmentDigest storedSegmentDigestOf(std::string_view bytes);
// The same check made of bytes given in parts: the check of their
// concatenation, which is then never assembled.
class StoredDigest {
public:
    void add(std::string_view bytes);
    SegmentDigest finish() const;

private:
    void word(uint64_t w);
    uint64_t m_lane[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull};
    uint64_t m_size = 0;
    char m_pending[8] = {};
};
// Its 32 lower-case hexadecimal digits.
std::string segmentDigestHex(const SegmentDigest& digest);

} // namespace Helium
