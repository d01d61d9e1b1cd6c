#pragma once

#include <cstddef>
#include <cstdint>

class KString;
class KStringRef;

// A run of code units of either width: what strings and views share for
// comparison and search.
struct KStringUnits {
    const void* data = nullptr;
    int length = 0;
    bool utf16 = false;

    static KStringUnits of(const KString& s);
    static KStringUnits of(const KStringRef& view);

    uint16_t at(int i) const
    {
        return utf16 ? static_cast<const uint16_t*>(data)[i] : static_cast<const unsigned char*>(data)[i];
    }
    KStringUnits slice(int position, int count) const;

    // Folding for the ASCII case-insensitive mode.
    static uint16_t fold(uint16_t u) { return (u >= 'A' && u <= 'Z') ? static_cast<uint16_t>(u + 32) : u; }
    bool hasAsciiUpper() const;

    // Equal runs of the same length, optionally ASCII case-insensitive.
    static bool equal(const KStringUnits& a, const KStringUnits& b, bool fold);
    // First index at or after from where needle occurs, -1 if none.
    static int find(const KStringUnits& hay, int from, const KStringUnits& needle, bool fold);
    // Last index at or before from where needle occurs, -1 if none.
    static int findLast(const KStringUnits& hay, int from, const KStringUnits& needle, bool fold);
    static int findUnit(const KStringUnits& hay, int from, uint16_t unit);
    // Exact search of bytes; from and n checked by the caller (n >= 1, from <= hayLength - n):
    // memchr for the first byte, then the rest.
    static int findBytes(const unsigned char* hay, int hayLength, int from, const unsigned char* needle, int n)
    {
        const unsigned char* p = hay + from;
        const unsigned char* end = hay + hayLength - n + 1;
        while (p < end) {
            p = static_cast<const unsigned char*>(__builtin_memchr(p, needle[0], static_cast<size_t>(end - p)));
            if (!p)
                return -1;
            int k = 1;
            while (k < n && p[k] == needle[k])
                ++k;
            if (k == n)
                return static_cast<int>(p - hay);
            ++p;
        }
        return -1;
    }
};
