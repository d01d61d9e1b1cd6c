#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Byte-level encodings and compression behind the KString members of the
// same names. Inputs are bytes (UTF-8 or Latin-1, as each member says);
// results are bytes. An empty result stands for the null string.
class KStringCodec {
public:
    // Base64 with the standard alphabet and "=" padding, no line breaks.
    static std::string toBase64(std::string_view bytes);
    // Reads groups of four characters up to the first "=" or character
    // outside the alphabet; a partial group of k > 1 characters yields k - 1
    // bytes.
    static std::string fromBase64(std::string_view text);

    // Keeps ASCII letters, digits and "-._~" (and "/" when keepSlash is set);
    // every other byte becomes "%" and two upper-case hexadecimal digits.
    static std::string toPercentEncoding(std::string_view bytes, bool keepSlash);
    // "%" and two characters become one byte; a "%" with fewer than two
    // characters after it ends the output.
    static std::string fromPercentEncoding(std::string_view bytes);

    // Two lower-case hexadecimal digits per byte.
    static std::string toHex(std::string_view bytes);

    // The 16 raw bytes of the MD5 digest, and the same as 32 hex digits.
    static std::string md5(std::string_view bytes);
    static std::string md5Hex(std::string_view bytes);

    // The forms of a new UUID's text.
    enum class UuidForm {
        Braced, // the upper-case hyphenated text between "{" and "}"
        Hex, // 32 lower-case hexadecimal digits
        Raw, // the 16 bytes
    };
    // A new random (version 4) UUID in the given form.
    static std::string createUuid(UuidForm form);
    // Fills 16 bytes with a random version 4 UUID; false when the system
    // has no random bytes to give.
    static bool randomUuidBytes(uint8_t bytes[16]);

    // One zlib stream at the given level (-1..9, anything else is -1),
    // after a 4-byte big-endian length of the input unless headerless.
    static std::string compress(const char* data, size_t size, int level, bool headerless);
    // The bytes of a block written by compress with its length prefix.
    static std::string uncompress(std::string_view block);

    // A Brotli stream, large windows allowed. sizeHint only reserves room.
    static std::string decompressBrotli(std::string_view stream, size_t sizeHint);
    // The same, piece by piece: sink (state, bytes, count) receives each piece
    // of output as it comes and answers false to stop, which fails the
    // decode. Readers that know what the output may hold check it as it
    // grows, instead of expanding a small stream in full first.
    using BrotliSink = bool (*)(void* state, const char* bytes, size_t count);
    static bool decompressBrotli(std::string_view stream, BrotliSink sink, void* state);

    // Replaces the character references of text ("&lt;", "&#65;", "&#x42;")
    // by their code units. Returns false, leaving out untouched, when no
    // reference resolved. maxUnit receives the largest unit written.
    static bool decodeHtmlEntities(std::string_view latin1, std::u16string& out, char16_t* maxUnit);
    static bool decodeHtmlEntities(std::u16string_view text, std::u16string& out, char16_t* maxUnit);

    // The largest output a block may claim: deflate cannot expand data by
    // more than about 1032 times.
    static uint64_t inflateLimit(size_t compressedSize);

    // The largest length any decoded result may have (the length limit of
    // a string).
    static constexpr size_t kMaxResultSize = 0x3FFFFFFF;
};
