#include "core/string/md5.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Per-round shift amounts, four per round.
constexpr int kShift[64] = {
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
};

// T[i] = floor(2^32 * |sin(i + 1)|).
constexpr uint32_t kSine[64] = {
    0xd76aa478u,
    0xe8c7b756u,
    0x242070dbu,
    0xc1bdceeeu,
    0xf57c0fafu,
    0x4787c62au,
    0xa8304613u,
    0xfd469501u,
    0x698098d8u,
    0x8b44f7afu,
    0xffff5bb1u,
    0x895cd7beu,
    0x6b901122u,
    0xfd987193u,
    0xa679438eu,
    0x49b40821u,
    0xf61e2562u,
    0xc040b340u,
    0x265e5a51u,
    0xe9b6c7aau,
    0xd62f105du,
    0x02441453u,
    0xd8a1e681u,
    0xe7d3fbc8u,
    0x21e1cde6u,
    0xc33707d6u,
    0xf4d50d87u,
    0x455a14edu,
    0xa9e3e905u,
    0xfcefa3f8u,
    0x676f02d9u,
    0x8d2a4c8au,
    0xfffa3942u,
    0x8771f681u,
    0x6d9d6122u,
    0xfde5380cu,
    0xa4beea44u,
    0x4bdecfa9u,
    0xf6bb4b60u,
    0xbebfbc70u,
    0x289b7ec6u,
    0xeaa127fau,
    0xd4ef3085u,
    0x04881d05u,
    0xd9d4d039u,
    0xe6db99e5u,
    0x1fa27cf8u,
    0xc4ac5665u,
    0xf4292244u,
    0x432aff97u,
    0xab9423a7u,
    0xfc93a039u,
    0x655b59c3u,
    0x8f0ccc92u,
    0xffeff47du,
    0x85845dd1u,
    0x6fa87e4fu,
    0xfe2ce6e0u,
    0xa3014314u,
    0x4e0811a1u,
    0xf7537e82u,
    0xbd3af235u,
    0x2ad7d2bbu,
    0xeb86d391u,
};

inline uint32_t rotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Step I of the 64: a takes the new value; the next step rotates the roles.
// b is the last word made: what does not need it is summed first, and each
// round's function takes as few operations after b as it can (the second
// round's two terms have no bit in common, so their sum is their or, and
// the one without b joins the early sum). The digest is a chain of 64
// such steps a block: about a tenth faster than with the sums in order.
template <int I>
[[gnu::always_inline]] inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint32_t* x)
{
    constexpr int g = I < 16 ? I : I < 32 ? (5 * I + 1) & 15 : I < 48 ? (3 * I + 5) & 15 : (7 * I) & 15;
    uint32_t early = a + kSine[I] + x[g];
    uint32_t f;
    if constexpr (I < 16) {
        f = d ^ (b & (c ^ d));
    } else if constexpr (I < 32) {
        early += c & ~d;
        f = b & d;
    } else if constexpr (I < 48) {
        f = b ^ (c ^ d);
    } else {
        f = c ^ (b | ~d);
    }
    a = b + rotateLeft(early + f, kShift[I]);
}

template <int I>
[[gnu::always_inline]] inline void fourSteps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x)
{
    step<I>(a, b, c, d, x);
    step<I + 1>(d, a, b, c, x);
    step<I + 2>(c, d, a, b, x);
    step<I + 3>(b, c, d, a, x);
}

} // namespace

Md5Digest::Md5Digest() : m_byteCount(0)
{
    std::memcpy(m_state, kInitialState, sizeof m_state);
}

void Md5Digest::transform(const uint8_t block[64])
{
    // The words are little-endian: on such a host the block is copied as it
    // is (a few vector moves where the byte assembly took some 130
    // instructions a block).
    uint32_t x[16];
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(x, block, sizeof x);
    } else {
        for (int i = 0; i < 16; ++i) {
            x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
                uint32_t(block[i * 4 + 3]) << 24;
        }
    }
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    // All 64 steps unrolled with their constants, in this function's own
    // registers (a lambda over them, left out of line at -O3, kept the four
    // words in memory and cost about 90 instructions a block more).
    fourSteps<0>(a, b, c, d, x);
    fourSteps<4>(a, b, c, d, x);
    fourSteps<8>(a, b, c, d, x);
    fourSteps<12>(a, b, c, d, x);
    fourSteps<16>(a, b, c, d, x);
    fourSteps<20>(a, b, c, d, x);
    fourSteps<24>(a, b, c, d, x);
    fourSteps<28>(a, b, c, d, x);
    fourSteps<32>(a, b, c, d, x);
    fourSteps<36>(a, b, c, d, x);
    fourSteps<40>(a, b, c, d, x);
    fourSteps<44>(a, b, c, d, x);
    fourSteps<48>(a, b, c, d, x);
    fourSteps<52>(a, b, c, d, x);
    fourSteps<56>(a, b, c, d, x);
    fourSteps<60>(a, b, c, d, x);
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void Md5Digest::update(const void* data, size_t size)
{
    // Nothing to add; an empty range may come with a null pointer, which
    // memcpy must not be given.
    if (size == 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t used = size_t(m_byteCount & 63);
    m_byteCount += size;
    if (used) {
        size_t take = 64 - used;
        if (size < take) {
            std::memcpy(m_block + used, bytes, size);
            return;
        }
        std::memcpy(m_block + used, bytes, take);
        transform(m_block);
        bytes += take;
        size -= take;
    }
    for (; size >= 64; bytes += 64, size -= 64)
        transform(bytes);
    if (size)
        std::memcpy(m_block, bytes, size);
}

void Md5Digest::finish(uint8_t digest[16])
{
    // Pad with one bit, zeros up to 56 bytes mod 64, then the bit length.
    uint64_t bitCount = m_byteCount * 8;
    uint8_t padding[72] = {0x80};
    size_t used = size_t(m_byteCount & 63);
    size_t padLength = (used < 56 ? 56 : 120) - used;
    for (int i = 0; i < 8; ++i)
        padding[padLength + i] = uint8_t(bitCount >> (8 * i));
    update(padding, padLength + 8);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            digest[i * 4 + j] = uint8_t(m_state[i] >> (8 * j));
    }
    *this = Md5Digest();
}

Md5Digest::Midstate Md5Digest::midstate() const
{
    Midstate state;
    std::memcpy(state.words, m_state, sizeof m_state);
    state.byteCount = m_byteCount;
    return state;
}

bool Md5Digest::resume(const Midstate& midstate)
{
    if (midstate.byteCount & 63)
        return false;
    std::memcpy(m_state, midstate.words, sizeof m_state);
    m_byteCount = midstate.byteCount;
    return true;
}

void md5Digest(const void* data, size_t size, uint8_t digest[16])
{
    Md5Digest md5;
    md5.update(data, size);
    md5.finish(digest);
}
