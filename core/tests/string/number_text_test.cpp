#include "core/string/kstring_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

std::string printfText(const char* pattern, int precision, double value)
{
    char buffer[1024];
    int n = std::snprintf(buffer, sizeof buffer, pattern, precision, value);
    return std::string(buffer, size_t(n));
}

TEST(NumberFormat, SpecialValuesAndZero)
{
    EXPECT_EQ(KStringNumber::formatDouble(0.0, 'f', 2), "0");
    EXPECT_EQ(KStringNumber::formatDouble(-0.0, 'e', 3), "0");
    EXPECT_EQ(KStringNumber::formatDouble(std::nan(""), 'g', 6), "NaN");
    EXPECT_EQ(KStringNumber::formatDouble(HUGE_VAL, 'g', 6), "Infinity");
    EXPECT_EQ(KStringNumber::formatDouble(-HUGE_VAL, 'f', 1), "-Infinity");
}

// Every format letter prints as printf does in the C locale.
TEST(NumberFormat, MatchesPrintf)
{
    const double values[] = {1.5, -2.25, 12345.678, 1e-10, 6.02214076e23, 0.1, 1.0 / 3, -1e-300, 5e-324};
    const std::pair<char, const char*> formats[] = {
        {'e', "%.*e"},
        {'E', "%.*E"},
        {'f', "%.*f"},
        {'F', "%.*F"},
        {'G', "%.*G"},
        {'g', "%.*g"},
        {'x', "%.*g"},
    };
    for (double v : values) {
        for (const auto& [letter, pattern] : formats) {
            for (int precision : {0, 1, 6, 17}) {
                EXPECT_EQ(KStringNumber::formatDouble(v, letter, precision), printfText(pattern, precision, v))
                    << v << ' ' << letter << ' ' << precision;
            }
        }
    }
    EXPECT_EQ(KStringNumber::formatDouble(1.5, 'g', 6), "1.5");
    EXPECT_EQ(KStringNumber::formatDouble(12345.678, 'e', 2), "1.23e+04");
    EXPECT_EQ(KStringNumber::formatDouble(1e-10, 'G', 6), "1E-10");
    EXPECT_EQ(KStringNumber::formatDouble(0.5, 'g', -1), "0.5");
}

// Long results come out whole, never cut at a fixed buffer size.
TEST(NumberFormat, LongResultsAreNotCut)
{
    std::string big = KStringNumber::formatDouble(1e40, 'f', 6);
    EXPECT_EQ(big, printfText("%.*f", 6, 1e40));
    EXPECT_GT(big.size(), 31u);
    std::string max = KStringNumber::formatDouble(-DBL_MAX, 'f', 2);
    EXPECT_EQ(max, printfText("%.*f", 2, -DBL_MAX));
    EXPECT_EQ(max.size(), 313u);
    EXPECT_EQ(KStringNumber::formatDouble(1.0 / 3, 'f', 500), printfText("%.*f", 500, 1.0 / 3));
}

TEST(NumberParse, Integers)
{
    struct Case {
        const char* text;
        long long value;
        bool ok;
    };
    const Case intCases[] = {
        {"0", 0, true},
        {"42", 42, true},
        {"-17", -17, true},
        {"007", 7, true},
        {"-", 0, true},
        {"", 0, false},
        {"+5", 0, false},
        {" 5", 0, false},
        {"5 ", 0, false},
        {"1-", 0, false},
        {"--1", 0, false},
        {"1.0", 0, false},
        {"0x10", 0, false},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        // Overflow is an error, not a wrap.
        {"2147483648", 0, false},
        {"-2147483649", 0, false},
        {"4294967297", 0, false},
        {"99999999999999999999", 0, false},
    };
    for (const auto& c : intCases) {
        bool ok = !c.ok;
        EXPECT_EQ(KStringNumber::toInt(std::string_view(c.text), &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
        std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
        ok = !c.ok;
        EXPECT_EQ(KStringNumber::toInt(std::u16string_view(wide), &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    const Case longCases[] = {
        {"4294967297", 4294967297LL, true},
        {"-2147483649", -2147483649LL, true},
        {"9223372036854775807", std::numeric_limits<long long>::max(), true},
        {"-9223372036854775808", std::numeric_limits<long long>::min(), true},
        {"9223372036854775808", 0, false},
        {"-9223372036854775809", 0, false},
        {"18446744073709551617", 0, false},
        {"-", 0, true},
        {"x", 0, false},
    };
    for (const auto& c : longCases) {
        bool ok = !c.ok;
        EXPECT_EQ(KStringNumber::toLongLong(std::string_view(c.text), &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    const Case unsignedCases[] = {
        {"4294967295", 4294967295LL, true},
        {"4294967296", 0, false},
        {"4294967300", 0, false},
        {"42949672950", 0, false},
        {"0", 0, true},
        {"-1", 0, false},
        {"", 0, false},
        {"-", 0, false},
    };
    for (const auto& c : unsignedCases) {
        bool ok = !c.ok;
        EXPECT_EQ(KStringNumber::toUInt(std::string_view(c.text), &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // The ok flag is optional.
    EXPECT_EQ(KStringNumber::toInt(std::string_view("12"), nullptr), 12);
    EXPECT_EQ(KStringNumber::toUInt(std::u16string_view(u"1\u0662"), nullptr), 0u);
}

TEST(NumberParse, Doubles)
{
    const uint64_t failure = 0x7FF4000000000000ull;
    struct Case {
        const char* text;
        double value; // NaN means the failure pattern
        bool ok;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"1.5", 1.5, true},
        {" 1.5", 1.5, true},
        {"-0.25", -0.25, true},
        {"1e3", 1000, true},
        {"0x1p4", 16, true},
        {".5", 0.5, true},
        {"5.", 5, true},
        {"0", 0, true},
        {"inf", HUGE_VAL, true},
        {"-inf", -HUGE_VAL, true},
        {"nan", nan, true},
        {"1e999", HUGE_VAL, false},
        {"-1e999", -HUGE_VAL, false},
        {"Infinity", HUGE_VAL, false},
        {"1e-999", 0, false},
        {"", nan, false},
        {"1.5 ", nan, false},
        {"1,5", nan, false},
        {"abc", nan, false},
        {"1.5x", nan, false},
    };
    for (const auto& c : cases) {
        bool ok = !c.ok;
        double v = KStringNumber::toDouble(c.text, &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (std::isnan(c.value))
            EXPECT_EQ(std::bit_cast<uint64_t>(v), failure) << c.text;
        else
            EXPECT_EQ(v, c.value) << c.text;
    }
    // A zero byte inside the text does not end it early.
    bool ok = true;
    EXPECT_TRUE(std::isnan(KStringNumber::toDouble(std::string_view("1.5\0"
                                                                    "9",
                                                       5),
        &ok)));
    EXPECT_FALSE(ok);
    // Subnormal results are values, not underflow.
    EXPECT_EQ(KStringNumber::toDouble("5e-324", &ok), 5e-324);
    EXPECT_TRUE(ok);
    std::string longText = "0." + std::string(300, '0') + "1";
    EXPECT_EQ(KStringNumber::toDouble(longText, &ok), 1e-301);
    EXPECT_TRUE(ok);
}

std::u16string utf16(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

TEST(NumberPicture, Format)
{
    struct Case {
        double value;
        const char* picture;
        const char* text;
    };
    const Case cases[] = {
        {1234.5, "#,##0.00", "1,234.50"},
        {0.5, "#.##", ".5"},
        {0.5, "0.0#", "0.5"},
        {7, "000", "007"},
        {1234567, "#,##0", "1234,567"},
        {-0.4, "0", "0"},
        {-0.5, "#.#", "-0.5"},
        {-0.04, "0.0", "0.0"}, // rounds to zero: no minus sign
        {-12.345, "0.00", "-12.35"},
        {3, "+0", "+3"},
        {-3, "+0", "-3"},
        {0.25, "+#.##", "+.25"},
        {5, "?0", " 5"},
        {5, "0.??", "5.  "},
        {5, "0.##", "5"},
        {5, "0.# kg", "5 kg"},
        {5.5, "0.# kg", "5.5 kg"},
        {5, "0..#", "5."},
        {2.5, "0..#", "2.5"},
        {12, "'#'0", "#12"},
        {12, "0' it''s'", "12 it's"},
        {12, "'.'0.0", ".12.0"},
        {1.25, "0.0.0", "1.2.5"}, // the second point is literal text
        {123456, "0", "123456"},
        {1e20, "0", "100000000000000000000"},
        {0, "#", ""},
        {0, "0.00", "0.00"},
        {std::nan(""), "0", "NaN"},
        {HUGE_VAL, "0", "Infinity"},
        {-HUGE_VAL, "0", "-Infinity"},
        {1, ".00", "error"},
        {1, "", "error"},
        {1, "'0'", "error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KStringNumber::formatNumber(c.value, std::string_view(c.picture)), utf16(c.text))
            << c.value << " " << c.picture;
        EXPECT_EQ(KStringNumber::formatNumber(c.value, std::u16string_view(utf16(c.picture))), utf16(c.text))
            << c.value << " " << c.picture;
    }
    EXPECT_EQ(KStringNumber::formatNumber(9.5, std::u16string_view(u"0 \u20AC")), u"10 \u20AC");
    // A large value is written whole.
    EXPECT_EQ(KStringNumber::formatNumber(1e300, std::string_view("0.00")).size(), 304u);
}

TEST(NumberIp, Text)
{
    EXPECT_EQ(KStringNumber::fromIPv4(0xC0A80001u), "192.168.0.1");
    EXPECT_EQ(KStringNumber::fromIPv4(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_EQ(KStringNumber::fromIPv4(0), "0.0.0.0");

    bool ok = false;
    IpAddress a = KStringNumber::parseIpAddress("10.0.0.1", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(a.family, 0);
    EXPECT_EQ(a.ipv4(), 0x0A000001u);

    IpAddress b = KStringNumber::parseIpAddress("::1", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(b.family, 1);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(b.address[i], 0);
    EXPECT_EQ(b.address[15], 1);

    IpAddress c = KStringNumber::parseIpAddress("2001:db8::ffff:1.2.3.4", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(c.family, 1);
    EXPECT_EQ(c.address[0], 0x20);
    EXPECT_EQ(c.address[15], 4);

    for (std::string_view bad : {std::string_view("300.1.1.1"), std::string_view(""), std::string_view("1.2.3"),
             std::string_view("10.0.0.1 "), std::string_view("10.0.0.1\0x", 10), std::string_view("1:2:3:4:5:6:7:8:9"),
             std::string_view("0000:0000:0000:0000:0000:0000:0000:0000:0000")}) {
        ok = true;
        IpAddress bad_ = KStringNumber::parseIpAddress(bad, &ok);
        EXPECT_FALSE(ok) << bad;
        EXPECT_EQ(bad_.family, 0);
        EXPECT_EQ(bad_.ipv4(), 0u);
    }
}

} // namespace
