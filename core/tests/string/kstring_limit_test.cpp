// Lengths past the largest string: the length word keeps 30 bits of the
// length, so a longer string would wrap to a short one. Every path refuses
// with the null string and one line on the error channel.

#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"
#include "support/huge_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// An int, so that kMax + 1, the first refused count, can still be formed without overflow and
// passed as an ordinary length argument.
constexpr int kMax = KString::MaxLength;

// Counts newline characters, so a message with no newline at its end counts as 0 and fails the
// check for exactly one line.
int lineCount(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// One operation that has to fail. The call is stored rather than its result, so that it runs
// inside the capture in expectRefused and not while the list is built.
struct RefusalCase {
    const char* what;
    std::function<KString()> make;
};

// Runs the cases one after another, each with its own capture, and checks three things: a null
// result, one line of output, and the word "refused" in it. An operation that reports twice, say
// once in an inner call and once in the outer one, fails on the line count.
void expectRefused(const std::vector<RefusalCase>& cases)
{
    for (const RefusalCase& c : cases) {
        // gtest allows one stderr capture at a time, so this has to be paired with
        // GetCapturedStderr before the next pass begins.
        testing::internal::CaptureStderr();
        const KString result = c.make();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.isNull()) << c.what << ": length " << result.length();
        EXPECT_EQ(lineCount(err), 1) << c.what << ": " << err;
        EXPECT_NE(err.find("refused"), std::string::npos) << c.what << ": " << err;
    }
}

} // namespace

// Counts just past the limit are refused before anything is read or allocated,
// so a few bytes of real data stand in for the rest.
TEST(StringLimit, CountsPastTheLimitAreRefused)
{
    static const char bytes[] = "hello";
    static const char16_t units[] = u"hello";
    const int over = kMax + 1;
    // The probe that found the fault: 2^30 + 5 bytes became a string of length 5.
    const int probe = (1 << 30) + 5;
    // The lambdas hold references to the locals above. That is sound because expectRefused runs
    // them before it returns.
    expectRefused({
        {"bytes", [&] { return KString(bytes, probe); }},
        {"bytes at the limit + 1", [&] { return KString(bytes, over); }},
        {"assignLatin1",
            [&] {
                // The string starts with text, so a null result also shows that a refused
                // assignment drops the old "x" instead of keeping it.
                KString s("x");
                s.assignLatin1(bytes, over);
                return s;
            }},
        {"fill", [&] { return KString(over, 'x'); }},
        {"UTF-8", [&] { return KString::fromUtf8(bytes, over); }},
        {"C string", [&] { return KString::fromCString(bytes, over); }},
        {"UTF-16", [&] { return KString::fromUtf16(units, over); }},
        {"Latin-1 view", [&] { return KString::fromLatin1(std::string_view(bytes, size_t(over))); }},
        {"Latin-1 view past 32 bits",
            [&] { return KString::fromLatin1(std::string_view(bytes, (size_t(1) << 32) + 5)); }},
        {"UTF-16 view", [&] { return KString::fromUtf16(std::u16string_view(units, size_t(over))); }},
        {"resize",
            [&] {
                KString s("x");
                s.resize(over);
                return s;
            }},
        {"reallocate",
            [&] {
                KString s("x");
                s.reallocate(over);
                return s;
            }},
        {"reserveExtra",
            [&] {
                // The extra count alone is within the limit. It is the sum that passes it: 1 unit
                // present plus kMax gives kMax + 1.
                KString s("x");
                s.reserveExtra(kMax);
                return s;
            }},
        {"append bytes",
            [&] {
                KString s("x");
                s.append(bytes, kMax);
                return s;
            }},
        {"raw data past its string",
            [&] {
                // The view claims far more than the 3 units of its string, so the length has to be
                // checked before the view is used.
                const KString s("abc");
                return KString::fromRawData(KStringRef(&s, 1, over));
            }},
    });
}

// The limit is inclusive: kMax is accepted, kMax + 1 is not, and a negative length is refused too.
TEST(StringLimit, LengthsAtTheLimitStillFit)
{
    EXPECT_TRUE(KString::fitsLength(kMax));
    EXPECT_FALSE(KString::fitsLength(int64_t(kMax) + 1));
    EXPECT_FALSE(KString::fitsLength(-1));
}

// Growth and concatenation past the limit, from a string of kMax units that
// takes address space only.
TEST(StringLimit, GrowthPastTheLimitIsRefused)
{
    // Both storage widths are tried, because adding a narrow or a wide unit to 8-bit or UTF-16
    // text can take different paths.
    for (const bool utf16 : {false, true}) {
        const KivoTest::HugeString huge(utf16);
        // The skip returns from the whole test, so if the 8-bit pass finds no room the UTF-16 pass
        // is not tried either.
        if (!huge.ok())
            GTEST_SKIP() << "no address space for a string of 2^30 units";
        const KString& big = huge.text();
        ASSERT_EQ(big.length(), kMax);
        ASSERT_EQ(big.isUtf16(), utf16);
        const KString small("ab");
        // U+0100 does not fit in 8 bits, so adding this text to the 8-bit string would also mean
        // widening it.
        const KString wide = KString::fromUtf16(u"\u0100");
        // These results are too long by a little. One char gives kMax + 1, and small gives kMax +
        // 2. The range replacement takes out 1 unit and puts in 2, so it reaches kMax + 1. The arg
        // call keeps the "x" before the text, and the terminated copy needs one unit for the zero.
        expectRefused({
            {"concatenation", [&] { return big + small; }},
            {"concatenation in front", [&] { return small + big; }},
            {"literal in front", [&] { return "ab" + big; }},
            {"char after", [&] { return big + 'x'; }},
            {"char in front", [&] { return 'x' + big; }},
            {"append char",
                [&] {
                    // The change is made to a copy, since big has to keep its kMax units for the
                    // cases that follow.
                    KString s = big;
                    s.append('x');
                    return s;
                }},
            {"append unit",
                [&] {
                    KString s = big;
                    s.append(KChar(0x100));
                    return s;
                }},
            {"append UTF-16",
                [&] {
                    KString s = big;
                    s += wide;
                    return s;
                }},
            {"append view",
                [&] {
                    KString s = big;
                    s.append(KStringRef(small));
                    return s;
                }},
            {"insert",
                [&] {
                    KString s = big;
                    s.insert(1, small);
                    return s;
                }},
            {"insert unit",
                [&] {
                    KString s = big;
                    s.insert(1, KChar(0x100));
                    return s;
                }},
            {"prepend",
                [&] {
                    KString s = big;
                    s.prepend('x');
                    return s;
                }},
            {"replace range", [&] { return big.replaced(0, 1, small); }},
            {"arg", [&] { return KString("x{1}").arg(big); }},
            {"join",
                [&] {
                    return KString::join(std::vector<KString>{small, big}, KChar(','));
                }},
            {"null-terminated copy", [&] { return big.nullTerminated(); }},
            {"static record", [&] { return big.toStatic(); }},
        });
    }
}

TEST(StringLimit, ReplaceCountsInSixtyFourBits)
{
    // hits * (after - before) overflows an int long before the result is built.
    const KString text(70000, 'a');
    // Each of the 70000 hits grows the text by 39999 units, 2,799,930,000 in all, while an int
    // ends at 2,147,483,647. Wrapped to 32 bits the growth would be negative and could pass a
    // check against the limit.
    const KString after(40000, 'b');
    testing::internal::CaptureStderr();
    const KString result = text.replaced(KString("a"), after);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result.isNull());
    EXPECT_EQ(lineCount(err), 1) << err;
}
