/*
 * Checks two text validators through their static check functions, which take a text and give back
 * a status and a normalised form, and the colour validator also as an object that rewrites a
 * TextDocument on commit. Tables of cases fix which texts are accepted and how they are spelled
 * afterwards. The commit test runs as one sequence in which each step builds on the text accepted
 * before it. The last test bounds how the running time of both check functions grows with the
 * length of the input.
 */
#include "core/color/color.h"
#include "core/text/text_document.h"
#include "ide/items/kivo_text_validators.h"
#include "support/ide_test_support.h"
#include "support/rooted_items.h"
#include "vm/interpreter/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using IdeTest::k;
using IdeTest::s;

namespace {

constexpr int32_t Invalid = TextEditValidator::Invalid;
constexpr int32_t Acceptable = TextEditValidator::Acceptable;

std::vector<NamedColor> projectNames()
{
    return {{KString("brandBlue"), Color::fromArgb(0xFF1020C0)}};
}

TEST(ColorValidator, HexDigitsAndNamesNormalise)
{
    struct Case {
        const char* text;
        bool acceptNames;
        int32_t status;
        const char* normalized;
    };
    // Leading # signs are optional and collapse to one, and letters in hex digits come out in
    // upper case while names keep theirs. Six or eight digits pass, four do not. Names, built-in
    // or from the project, pass only with acceptNames set.
    const Case cases[] = {
        {"##ff8800", true, Acceptable, "#FF8800"},
        {"ff880080", true, Acceptable, "#FF880080"},
        {"#ABCDEF", false, Acceptable, "#ABCDEF"},
        {"red", true, Acceptable, "#red"},
        {"#red", true, Acceptable, "#red"},
        {"red", false, Invalid, ""},
        {"brandBlue", true, Acceptable, "#brandBlue"},
        {"brandBlue", false, Invalid, ""},
        {"", true, Invalid, ""},
        {"###", true, Invalid, ""},
        {"ff88", true, Invalid, ""},
        {"ff88zz", true, Invalid, ""},
        {"nosuchcolour", true, Invalid, ""},
    };
    for (const Case& c : cases) {
        KString normalized;
        EXPECT_EQ(KivoColorValidator::check(k(c.text), c.acceptNames, projectNames(), &normalized), c.status) << c.text;
        // The empty normalized text in the Invalid rows is a filler: what check leaves in the
        // output for a refused text is not tested.
        if (c.status == Acceptable) {
            EXPECT_EQ(s(normalized), c.normalized) << c.text;
        }
    }
}

TEST(ColorValidator, CommitWritesTheTextAndTheColour)
{
    Ruda::VM::Runtime::instance();
    RootedItems objects;
    auto* validator = objects.make<KivoColorValidator>();
    // The source is static, shared by all validators, so it is set back to null at the end to keep
    // these names out of later tests.
    KivoColorValidator::setProjectColorsSource(&projectNames);
    EXPECT_TRUE(validator->acceptNames());
    TextDocument document;

    document.setText(k("##ff8800"));
    validator->commit(&document);
    EXPECT_EQ(s(document.text()), "#FF8800");
    EXPECT_EQ(validator->color().name(), Color::fromArgb(0xFFFF8800).name());
    EXPECT_EQ(validator->status(), Acceptable);

    // A project colour is accepted, but only the project knows its value.
    document.setText(k("brandBlue"));
    validator->commit(&document);
    EXPECT_EQ(s(document.text()), "#brandBlue");
    EXPECT_EQ(validator->color().value(), Color().value());

    // An invalid text goes back to the last accepted one.
    document.setText(k("nonsense"));
    validator->validate(&document);
    EXPECT_EQ(validator->status(), Invalid);
    // The text restored is the one the brandBlue commit left, in its normalised form with the #.
    validator->commit(&document);
    EXPECT_EQ(s(document.text()), "#brandBlue");
    KivoColorValidator::setProjectColorsSource(nullptr);
    objects.release();
}

TEST(BehaviorPropertiesValidator, NamesAndStarsJoinWithCommas)
{
    struct Case {
        const char* text;
        int32_t status;
        const char* normalized;
    };
    // One trailing comma is dropped, but an empty entry at the start or in the middle is refused,
    // as are the script keywords.
    const Case cases[] = {
        {" a , b,", Acceptable, "a, b"},
        {"*, x", Acceptable, "*, x"},
        {"", Acceptable, ""},
        {"_x1,\tY2 ", Acceptable, "_x1, Y2"},
        {"a,,b", Invalid, ""},
        {",a", Invalid, ""},
        {"1a", Invalid, ""},
        {"a-b", Invalid, ""},
        {"**", Invalid, ""},
        {"property", Invalid, ""},
        {"a, function", Invalid, ""},
    };
    for (const Case& c : cases) {
        KString normalized;
        EXPECT_EQ(KivoBehaviorPropertiesValidator::check(k(c.text), &normalized), c.status) << c.text;
        if (c.status == Acceptable) {
            EXPECT_EQ(s(normalized), c.normalized) << c.text;
        }
    }
}

// A mebibyte of text takes about as long as the length says.
TEST(BehaviorPropertiesValidator, StaysLinearOnLongTexts)
{
    auto timed = [](size_t parts) {
        std::string text;
        for (size_t i = 0; i < parts; ++i)
            text += "ab, ";
        const KString input = k(text);
        const auto start = std::chrono::steady_clock::now();
        KString normalized;
        EXPECT_EQ(KivoBehaviorPropertiesValidator::check(input, &normalized), Acceptable);
        EXPECT_EQ(KivoColorValidator::check(input, true, {}, nullptr), Invalid);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double small = timed(1 << 14);
    const double large = timed(1 << 18); // 1 MiB
    // The large text is 16 times the small one, and the factor 4 and the 0.05 s absorb timer
    // noise. If the small run takes 1 ms the limit is 114 ms, while quadratic growth would need
    // about 256 ms.
    EXPECT_LT(large, small * 16 * 4 + 0.05);
}

} // namespace
