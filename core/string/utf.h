#pragma once

#include <cstdint>

// Unit-level helpers behind KString: the UTF-8 decoder and encoder, the
// cross-width order and the string hash. They work on raw code units so that
// strings and views share them.
class KUtf {
public:
    // Decodes n bytes of UTF-8 into out (room for n + 1 units); returns the
    // number of units written. Bad bytes give U+FFFD, a sequence cut off by
    // the end gives nothing, a leading byte-order mark is dropped.
    static int decodeUtf8(const unsigned char* in, int n, uint16_t* out);

    // Bytes of the UTF-8 form; it may be longer than any string.
    static int64_t utf8LengthOfLatin1(const unsigned char* in, int n);
    static int64_t utf8LengthOfUtf16(const uint16_t* in, int n);
    // Encoders; out has room for the counted length. offsets, when given,
    // receives for each source unit the byte offset where its encoding starts.
    // Both return the number of bytes written.
    static int encodeLatin1ToUtf8(const unsigned char* in, int n, unsigned char* out, int* offsets);
    static int encodeUtf16ToUtf8(const uint16_t* in, int n, unsigned char* out, int* offsets);

    static bool isAscii(const unsigned char* in, int n);
    static bool isAscii(const uint16_t* in, int n);

    // Lexicographic order by unsigned unit value across widths: <0, 0, >0.
    static int compareUnits(const void* a, bool aUtf16, int aLength, const void* b, bool bUtf16, int bLength);

    // The 30-bit string hash; equal for both widths of the same text.
    static uint32_t hashUnits(const unsigned char* units, int n);
    static uint32_t hashUnits(const uint16_t* units, int n);
};
