#pragma once

#include "core/string/kstring.h"

#include <cstdint>

class JsonValue;

// Text helpers of the JSON values: number text, UTF-8 of parsed nodes, and the
// compact writer.
class JsonText {
public:
    // "0" for both zeros, "NaN", "Infinity", "-Infinity", else 16 significant
    // digits as "%.16g" writes them; with roundTrip, 17 digits where 16 would
    // not read back as the same double. Returns the length (buf of 32 bytes).
    static int formatDouble(double d, char* buf, bool roundTrip);
    static int formatInteger(int64_t v, char* buf);

    // UTF-8 bytes of a parsed node to a string: 8-bit when all ASCII, UTF-16
    // otherwise, bad bytes as U+FFFD.
    static KString decode(const char* utf8, uint32_t length);
    // Whether decode(utf8, length) equals the text, without building it: member
    // names are compared with keys in the form keyAt gives them.
    static bool decodedEquals(const char* utf8, uint32_t length, const KString& text);

    static KString write(const JsonValue& value, int flags);
};
