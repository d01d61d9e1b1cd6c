#include "core/string/kstring.h"
#include "core/string/kstring_number.h"
#include "core/string/kstring_ref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

std::string bytesOf(const KString& s)
{
    return std::string(s.constData(), size_t(s.length()));
}

TEST(NumberKString, IntegersAreEightBitDecimalText)
{
    const std::pair<KString, const char*> cases[] = {
        {KString::number(0), "0"},
        {KString::number(std::numeric_limits<int>::min()), "-2147483648"},
        {KString::number(std::numeric_limits<unsigned>::max()), "4294967295"},
        {KString::number(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {KString::number(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
        {KString::number(size_t(42)), "42"},
        {KString::number(long(-7)), "-7"},
        {KString::fromIPv4(0xC0A80001u), "192.168.0.1"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_FALSE(text.isUtf16());
        EXPECT_EQ(bytesOf(text), expected);
    }
    int local = 0;
    char printed[32];
    std::snprintf(printed, sizeof printed, "%p", static_cast<void*>(&local));
    EXPECT_EQ(bytesOf(KString::number(static_cast<void*>(&local))), printed);
}

TEST(NumberKString, DoublesAndTheirFixedSpellings)
{
    // Zero and the non-finite values are literals: no buffer of their own.
    EXPECT_EQ(KString::number(0.0, 'f', 2).constData(), KString::number(-0.0, 'e', 5).constData());
    EXPECT_EQ(bytesOf(KString::number(0.0, 'f', 2)), "0");
    EXPECT_EQ(bytesOf(KString::number(std::nan(""))), "NaN");
    EXPECT_EQ(bytesOf(KString::number(-HUGE_VAL)), "-Infinity");
    EXPECT_EQ(bytesOf(KString::number(2.5f, 'f', 1)), "2.5");
    EXPECT_EQ(bytesOf(KString::number(1.0 / 3)), "0.333333");
    KString big = KString::number(1e40, 'f', 6);
    EXPECT_EQ(big.length(), 48);
    EXPECT_FALSE(big.isUtf16());
}

TEST(NumberKString, ParsersReadBothWidths)
{
    bool ok = false;
    EXPECT_EQ(KString::fromUtf16(u"-123").toInt(&ok), -123);
    EXPECT_TRUE(ok);
    EXPECT_EQ(KString("2147483648").toInt(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(KString("4294967297").toLongLong(&ok), 4294967297LL);
    EXPECT_TRUE(ok);
    EXPECT_EQ(KString::fromUtf16(u"4294967295").toUInt(&ok), 4294967295u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(KString().toInt(&ok), 0);
    EXPECT_FALSE(ok);
    // A digit beyond ASCII is no digit.
    EXPECT_EQ(KString::fromUtf16(u"1\u0661").toInt(&ok), 0);
    EXPECT_FALSE(ok);

    EXPECT_EQ(KString::fromUtf16(u" 2.5").toDouble(&ok), 2.5);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(std::isnan(KString::fromUtf16(u"2.5\u0100").toDouble(&ok)));
    EXPECT_FALSE(ok);
    EXPECT_EQ(KString("inf").toDouble(&ok), HUGE_VAL);
    EXPECT_TRUE(ok);

    KString list("12,x,-4");
    std::vector<KStringRef> parts = list.splitRef(KChar(','));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].toInt(&ok), 12);
    EXPECT_TRUE(ok);
    EXPECT_EQ(parts[1].toUInt(&ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(parts[2].toInt(&ok), -4);
    EXPECT_TRUE(ok);
    EXPECT_EQ(parts[2].toUInt(&ok), 0u);
    EXPECT_FALSE(ok);
    KString wideList = KString::fromUtf16(u"\u00e9=77");
    EXPECT_EQ(wideList.midRef(2).toUInt(&ok), 77u);
    EXPECT_TRUE(ok);
}

TEST(NumberKString, IpAddresses)
{
    bool ok = false;
    IpAddress a = KString::fromUtf16(u"10.0.0.1").parseIpAddress(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(a.ipv4(), 0x0A000001u);
    EXPECT_EQ(KString("fe80::1").parseIpAddress(&ok).family, 1);
    EXPECT_TRUE(ok);
    KString::fromUtf16(u"10.0.0.\u0131").parseIpAddress(&ok);
    EXPECT_FALSE(ok);
    KString("300.1.1.1").parseIpAddress(&ok);
    EXPECT_FALSE(ok);
}

TEST(NumberKString, PictureFormatKeepsThePictureWidth)
{
    KString narrow = KString::formatNumber(1234.5, KString("#,##0.00"));
    EXPECT_FALSE(narrow.isUtf16());
    EXPECT_EQ(bytesOf(narrow), "1,234.50");
    KString latin = KString::formatNumber(3, KString("0 \xb0"));
    EXPECT_FALSE(latin.isUtf16());
    EXPECT_EQ(bytesOf(latin), "3 \xb0");
    KString euro = KString::formatNumber(9.5, KString::fromUtf16(u"0.00 \u20ac"));
    EXPECT_TRUE(euro.isUtf16());
    EXPECT_TRUE(euro == KString::fromUtf16(u"9.50 \u20ac"));
    EXPECT_EQ(bytesOf(KString::formatNumber(1, KString(".00"))), "error");
}

TEST(NumberKString, ArgFormatsNumbers)
{
    KString pattern("{1}: {0} items");
    EXPECT_EQ(bytesOf(pattern.arg(5).arg(KString("box"))), "box: 5 items");
    EXPECT_EQ(bytesOf(KString("{0}").arg(-3LL)), "-3");
    EXPECT_EQ(bytesOf(KString("{0}").arg(size_t(9))), "9");
    EXPECT_EQ(bytesOf(KString("{0}").arg(1.0 / 3)), "0.333333");
    EXPECT_EQ(bytesOf(KString("{0}").arg(0.0f)), "0");
    EXPECT_EQ(bytesOf(KString("{0}").arg(4294967295u)), "4294967295");
}

} // namespace
