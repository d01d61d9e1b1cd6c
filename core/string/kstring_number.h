#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// An IPv4 or IPv6 address read from text. An IPv4 address is the first
// four bytes as one host-order 32-bit value (the first dotted number most
// significant); an IPv6 address fills all 16 bytes in network order.
struct IpAddress {
    int32_t family = 0; // 0 = IPv4, 1 = IPv6
    uint8_t address[16] = {};

    uint32_t ipv4() const;
};

// Number text in the C conventions (a full stop as decimal point, no
// grouping) whatever the locale: the work behind KString's number members.
// Parsers take text as 8-bit (Latin-1) or UTF-16 units.
class KStringNumber {
public:
    // Integers: an optional leading "-", then decimal digits only. Overflow,
    // an empty text or any other unit give 0 with ok false; a lone "-" gives
    // 0 with ok true.
    static int toInt(std::string_view text, bool* ok);
    static int toInt(std::u16string_view text, bool* ok);
    static long long toLongLong(std::string_view text, bool* ok);
    static long long toLongLong(std::u16string_view text, bool* ok);
    // Decimal digits only, at most 4294967295.
    static unsigned toUInt(std::string_view text, bool* ok);
    static unsigned toUInt(std::u16string_view text, bool* ok);

    // strtod in the "C" locale over the whole text; "nan", "inf" and "-inf"
    // are accepted as such. Failure gives NaN with ok false; overflow and
    // underflow to 0 give the value with ok false.
    static double toDouble(std::string_view latin1, bool* ok);

    // The NaN that failed parses answer (bit pattern 0x7FF4000000000000).
    static double parseFailureNaN();

    // printf of a double with the format letter e, E, f, F or G (any other
    // letter means g) and the precision, never cut short. 0, NaN and the
    // infinities give "0", "NaN", "Infinity" and "-Infinity".
    static std::string formatDouble(double value, char format, int precision);

    // The picture format for scripts ("#,##0.00", "+0.0#", "'x'000", ...).
    // Gives "error" for a picture without an integer placeholder.
    static std::u16string formatNumber(double value, std::string_view latin1Picture);
    static std::u16string formatNumber(double value, std::u16string_view picture);

    // Dotted quad of a 32-bit value, most significant byte first.
    static std::string fromIPv4(uint32_t address);

    // An IPv4 dotted quad or an IPv6 text as inet_pton reads them, IPv4
    // first. Failure gives family 0 and zero bytes with ok false.
    static IpAddress parseIpAddress(std::string_view text, bool* ok);
};
