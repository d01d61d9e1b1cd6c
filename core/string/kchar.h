/*
 * Wraps a 16-bit code unit in a type that compares by number and can be laid over raw UTF-16 data,
 * which the size assertion at the end guards.
 */
#pragma once

#include <compare>
#include <cstdint>

// One UTF-16 code unit. 8-bit characters convert as their Latin-1 value.
struct KChar {
    uint16_t ucs = 0;

    constexpr KChar() = default;
    // Where char is signed, 0xE9 would otherwise extend to 0xFFE9 instead of 0x00E9.
    constexpr KChar(char c) : ucs(static_cast<unsigned char>(c)) { }
    constexpr KChar(unsigned char c) : ucs(c) { }
    constexpr KChar(char16_t c) : ucs(c) { }
    constexpr KChar(uint16_t c) : ucs(c) { }
    // Explicit because it cuts to 16 bits: 0x1F600 becomes 0xF600.
    constexpr explicit KChar(int c) : ucs(static_cast<uint16_t>(c)) { }
    constexpr explicit KChar(unsigned c) : ucs(static_cast<uint16_t>(c)) { }

    constexpr uint16_t unicode() const { return ucs; }
    // The mask keeps the top six bits, so 0xD83D gives 0xD800 and matches.
    constexpr bool isHighSurrogate() const { return (ucs & 0xFC00) == 0xD800; }
    constexpr bool isLowSurrogate() const { return (ucs & 0xFC00) == 0xDC00; }
    constexpr bool isAsciiDigit() const { return ucs >= '0' && ucs <= '9'; }
    constexpr bool isAsciiUpper() const { return ucs >= 'A' && ucs <= 'Z'; }

    // The value of a hexadecimal digit of either case; -1 for any other unit.
    static constexpr int hexDigitValue(uint32_t unit)
    {
        // Testing the full 32-bit value keeps larger units from wrapping into a digit.
        if (unit >= '0' && unit <= '9')
            return int(unit - '0');
        if (unit >= 'a' && unit <= 'f')
            return int(unit - 'a' + 10);
        if (unit >= 'A' && unit <= 'F')
            return int(unit - 'A' + 10);
        return -1;
    }

    friend constexpr bool operator==(KChar a, KChar b) { return a.ucs == b.ucs; }
    friend constexpr auto operator<=>(KChar a, KChar b) { return a.ucs <=> b.ucs; }
};

static_assert(sizeof(KChar) == 2, "KChar is one UTF-16 code unit");
