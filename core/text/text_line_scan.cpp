#include "core/text/text_line_scan.h"

#include <algorithm>
#include <immintrin.h>

namespace {

// Appends the start of every line after the first: the index after each LF,
// each CR not followed by LF, and each CR LF pair. 32 units at a time become
// two bit masks (LF and CR); a CR whose next unit is LF ends nothing, so the
// masks give the ends of the terminators without reading the text again.
// The starts go to buffer[1...]; the number of terminators is returned. The
// buffer only grows, so that edits reuse it.
template <class Unit>
int scanLineStartsSse2(const Unit* text, int length, std::vector<int32_t>& buffer)
{
    if (buffer.size() < 64)
        buffer.resize(64);
    int32_t* out = buffer.data();
    size_t count = 1;
    size_t room = buffer.size();
    auto grow = [&] {
        buffer.resize(room * 2);
        out = buffer.data();
        room = buffer.size();
    };
    int i = 0;
    for (; i + 32 <= length; i += 32) {
        if (count + 32 > room)
            grow();
        const __m128i* p = reinterpret_cast<const __m128i*>(text + i);
        uint32_t lf, cr;
        if constexpr (sizeof(Unit) == 1) {
            const __m128i n = _mm_set1_epi8('\n'), r = _mm_set1_epi8('\r');
            const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1);
            lf = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v0, n))) |
                uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v1, n))) << 16;
            cr = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v0, r))) |
                uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v1, r))) << 16;
        } else {
            const __m128i n = _mm_set1_epi16('\n'), r = _mm_set1_epi16('\r');
            const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1);
            const __m128i v2 = _mm_loadu_si128(p + 2), v3 = _mm_loadu_si128(p + 3);
            // Each 16-bit lane is all ones or zero: packing keeps one byte per unit.
            lf = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v0, n), _mm_cmpeq_epi16(v1, n)))) |
                uint32_t(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v2, n), _mm_cmpeq_epi16(v3, n)))) << 16;
            cr = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v0, r), _mm_cmpeq_epi16(v1, r)))) |
                uint32_t(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v2, r), _mm_cmpeq_epi16(v3, r)))) << 16;
        }
        uint32_t ends = lf | (cr & ~(lf >> 1));
        if ((cr >> 31) && i + 32 < length && text[i + 32] == '\n')
            ends &= 0x7FFFFFFFu; // the LF that follows ends this terminator
        for (; ends; ends &= ends - 1)
            out[count++] = i + __builtin_ctz(ends) + 1;
    }
    for (; i < length; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < length && text[i + 1] == '\n'))) {
            if (count + 1 > room)
                grow();
            out[count++] = i + 1;
        }
    return int(count - 1);
}

// The same scan with 256-bit compares where the processor has AVX2.
template <class Unit>
__attribute__((target("avx2"))) int scanLineStartsAvx2(const Unit* text, int length, std::vector<int32_t>& buffer)
{
    if (buffer.size() < 64)
        buffer.resize(64);
    int32_t* out = buffer.data();
    size_t count = 1;
    size_t room = buffer.size();
    int i = 0;
    for (; i + 32 <= length; i += 32) {
        if (count + 32 > room) {
            buffer.resize(room * 2);
            out = buffer.data();
            room = buffer.size();
        }
        const __m256i* p = reinterpret_cast<const __m256i*>(text + i);
        uint32_t lf, cr;
        if constexpr (sizeof(Unit) == 1) {
            const __m256i v = _mm256_loadu_si256(p);
            lf = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
            cr = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))));
        } else {
            const __m256i v0 = _mm256_loadu_si256(p), v1 = _mm256_loadu_si256(p + 1);
            const __m256i n = _mm256_set1_epi16('\n'), r = _mm256_set1_epi16('\r');
            // The pack works per 128-bit lane; the permute puts the units back in order.
            __m256i l = _mm256_packs_epi16(_mm256_cmpeq_epi16(v0, n), _mm256_cmpeq_epi16(v1, n));
            __m256i c = _mm256_packs_epi16(_mm256_cmpeq_epi16(v0, r), _mm256_cmpeq_epi16(v1, r));
            lf = uint32_t(_mm256_movemask_epi8(_mm256_permute4x64_epi64(l, 0xD8)));
            cr = uint32_t(_mm256_movemask_epi8(_mm256_permute4x64_epi64(c, 0xD8)));
        }
        uint32_t ends = lf | (cr & ~(lf >> 1));
        if ((cr >> 31) && i + 32 < length && text[i + 32] == '\n')
            ends &= 0x7FFFFFFFu;
        for (; ends; ends &= ends - 1)
            out[count++] = i + __builtin_ctz(ends) + 1;
    }
    buffer.resize(std::max(buffer.size(), count + 32));
    out = buffer.data();
    for (; i < length; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < length && text[i + 1] == '\n')))
            out[count++] = i + 1;
    return int(count - 1);
}

bool cpuHasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

} // namespace

int TextLineScan::scan(const unsigned char* text, int length, std::vector<int32_t>& buffer, Kind kind)
{
    if (kind != Sse2 && cpuHasAvx2())
        return scanLineStartsAvx2(text, length, buffer);
    return scanLineStartsSse2(text, length, buffer);
}

int TextLineScan::scan(const uint16_t* text, int length, std::vector<int32_t>& buffer, Kind kind)
{
    if (kind != Sse2 && cpuHasAvx2())
        return scanLineStartsAvx2(text, length, buffer);
    return scanLineStartsSse2(text, length, buffer);
}

bool TextLineScan::hasAvx2()
{
    return cpuHasAvx2();
}
