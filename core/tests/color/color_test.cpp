/*
 * Pins down the colour type: its stored form, parsing and printing, light and dark palette values,
 * channel and hue conversions, blending, and the text class that keeps a colour as written. Most
 * expectations are exact integers, so they also fix how fractions are rounded: half of 255 becomes
 * 127, not 128. Parsers report through an ok flag and give the default opaque black on failure.
 * The appearance, the repaint handler and the selection colour are shared state, which the test
 * that changes them sets again before it ends.
 */
#include "core/color/color.h"
#include "core/color/color_palette.h"
#include "core/color/color_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Goes through the stream operator, so the checks that use it cover printing and not just name().
std::string name(Color c)
{
    std::ostringstream s;
    s << c;
    return s.str();
}

struct Rgba {
    int r, g, b, a;
};

// The channels are checked separately, so one call can report several mismatches; a failure names
// a line in this helper, not the caller's.
void expectRgba(Color c, Rgba e)
{
    EXPECT_EQ(c.red(), e.r);
    EXPECT_EQ(c.green(), e.g);
    EXPECT_EQ(c.blue(), e.b);
    EXPECT_EQ(c.alpha(), e.a);
}

TEST(Color, StorageAndNone)
{
    EXPECT_TRUE(Color().isOpaque());
    EXPECT_EQ(Color().alpha(), 255);
    // The top byte of the word holds the alpha inverted: alpha 0 is stored as 0xFF, and opaque
    // black is therefore the word 0.
    EXPECT_EQ(Color::fromArgb(0x00000000).word(), 0xFF000000u);
    // "None" has the low 32 bits of transparent black plus bit 32, so comparing words alone cannot
    // tell the two apart.
    EXPECT_EQ(Color::none().value(), 0x1FF000000ull);
    EXPECT_NE(Color::none(), Color(0xFF000000ull));
    EXPECT_EQ(Color::none().orIfNone(Color::fromArgb(0xFFFF0000)), Color::fromArgb(0xFFFF0000));
    // Transparent is a real colour, so the fallback is not taken.
    EXPECT_EQ(Color(0xFF000000ull).orIfNone(Color::fromArgb(0xFFFF0000)), Color(0xFF000000ull));
}

// In eight-digit text the alpha comes last, so "#ff000080" gives 0x80FF0000. A bare name means
// shade 500, and names are case-sensitive. Three digits are refused here although fromHex() takes
// them.
TEST(Color, ParsesHexAndPaletteNames)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t argb;
        bool palette;
    } cases[] = {
        {"#ff000080", true, 0x80FF0000, false},
        {"00ff00", true, 0xFF00FF00, false},
        {"red", true, 0xFFF44336, false},
        {"#red", true, 0xFFF44336, false},
        {"#red500", true, 0xFFF44336, false},
        {"#red50", true, 0xFFFFEBEE, false},
        {"#redA700", true, 0xFFD50000, false},
        {"#bluegray900", true, 0xFF263238, false},
        {"#Apple.Gray2", true, 0xFFAEAEB2, true},
        {"#Apple.Red", true, 0xFFFF3B30, true},
        {"#Apple.Gray", true, 0xFF8E8E93, true},
        {"#white", true, 0xFFFFFFFF, false},
        {"#transparent", true, 0x00000000, false},
        {"#redA300", false, 0, false},
        {"#brownA100", false, 0, false},
        {"#red1000", false, 0, false},
        {"#abc", false, 0, false},
        {"#Red", false, 0, false},
        {"", false, 0, false},
        {"#", false, 0, false},
        {"#ff00zz", false, 0, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a parser that forgets to set the flag
        // fails the check.
        bool ok = !c.ok;
        const Color v = Color::parse(c.text, nullptr, &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.toArgb(), c.argb) << c.text;
            EXPECT_EQ(v.isPaletteColor(), c.palette) << c.text;
        } else {
            // A failed parse looks the same as opaque black; the flag is what tells them apart.
            EXPECT_EQ(v, Color()) << c.text;
        }
    }
    EXPECT_EQ(Color::parse("#none"), Color::none());
    EXPECT_TRUE(Color::isValid("#blue"));
    EXPECT_FALSE(Color::isHex("#blue"));
    EXPECT_TRUE(Color::isHex("#123456"));
    // The same lookup on 16-bit units; the length 11 leaves out the terminator.
    const char16_t wide[] = u"#Apple.Blue";
    bool ok = false;
    EXPECT_EQ(Color::parseChars(wide, 11, true, &ok).toArgb(), 0xFF007AFFu);
    EXPECT_TRUE(ok);
}

// Short forms double each digit: "f00a" reads as ff, 00, 00, aa, and with the alpha last that is
// 0xAAFF0000. Other lengths, such as five digits, fail.
TEST(Color, FromHex)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t argb;
    } cases[] = {
        {"#abc", true, 0xFFAABBCC},
        {"f00a", true, 0xAAFF0000},
        {"#123456", true, 0xFF123456},
        {"#12345678", true, 0x78123456},
        {"#12345", false, 0},
        {"#12g", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        const Color v = Color::fromHex(c.text, int(std::strlen(c.text)), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(v.toArgb(), c.ok ? c.argb : 0xFF000000u) << c.text;
    }
}

// The alpha is printed last and left out when the colour is opaque. A palette colour prints its
// light value, not its name.
TEST(Color, NameText)
{
    EXPECT_EQ(name(Color::parse("#ff000080")), "#FF000080");
    EXPECT_EQ(name(Color::fromArgb(0xFFFF0000)), "#FF0000");
    EXPECT_EQ(name(Color::parse("#Apple.Red")), "#FF3B30");
}

TEST(Color, Resolution)
{
    const Color red = Color::parse("#Apple.Red");
    EXPECT_EQ(Color::fromArgb(0).word(), Color(0xFF000000ull).word());
    // Index 0 picks the light value and 1 the dark one; resolved() follows the current appearance.
    EXPECT_EQ(red.resolve(0), Color::fromArgb(0xFFFF3B30).word());
    EXPECT_EQ(red.resolve(1), Color::fromArgb(0xFFFF453A).word());
    EXPECT_EQ(red.resolvedDark(), Color::fromArgb(0xFFFF453A).word());
    EXPECT_EQ(red.resolved(), Color::fromArgb(0xFFFF3B30).word());

    // Static, so the handler can count without capturing anything and the counter outlives this
    // scope.
    static int repaints = 0;
    Color::setRequestPaintHandler([] { ++repaints; });
    Color::setDarkAppearance(true);
    // One change of appearance asks for exactly one repaint.
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(red.resolved(), Color::fromArgb(0xFFFF453A).word());
    // No accent colour here: the accent entry gives its stored values.
    EXPECT_EQ(Color::parse("#Apple.$ControlAccent").resolved(), Color::fromArgb(0xFF0A84FF).word());
    const Color plain = Color::fromArgb(0xFF123456);
    // A plain colour has no dark variant and ignores the appearance.
    EXPECT_EQ(plain.resolved(), plain.word());
    Color::setDarkAppearance(false);
    // The handler is taken away again so that later tests do not call into this one.
    Color::setRequestPaintHandler(nullptr);
    EXPECT_EQ(Color::parse("#Apple.$ControlAccent").resolved(), Color::fromArgb(0xFF007AFF).word());

    Color::setSelectionColor(0x123);
    EXPECT_EQ(Color::selectionColor(), 0x123u);
    Color::setSelectionColor(0);
}

TEST(Color, ChannelSettersMakePlain)
{
    Color c = Color::parse("#Apple.Red");
    // Setting a channel turns a palette colour into a plain one, starting from its light value
    // FF3B30. The alpha 0.5 * 255 = 127.5 is cut to 127.
    c.setAlphaF(0.5f);
    EXPECT_FALSE(c.isPaletteColor());
    expectRgba(c, {0xFF, 0x3B, 0x30, 127});
    // Values outside 0 to 1 are clamped, and NaN counts as 0.
    c.setRedF(2.0f);
    EXPECT_EQ(c.red(), 255);
    c.setGreenF(-1.0f);
    EXPECT_EQ(c.green(), 0);
    EXPECT_EQ(Color::fromRgbF(1, 0.5f, 0, NAN).alpha(), 0);
}

TEST(Color, HslAndHsv)
{
    const Color::Hsl grey = Color::fromArgb(0xFF808080).toHsl();
    // Grey has no hue of its own and is reported as hue 1 in HSL, while HSV reports 0 for it
    // further down.
    EXPECT_EQ(grey.hue, 1);
    EXPECT_EQ(grey.saturation, 0);
    // Hue 1 is read back as grey whatever the saturation, so a grey survives the round trip; hue 0
    // is the one that gives red.
    expectRgba(Color::fromHsl(1, 1, 0.5f), {127, 127, 127, 255});
    expectRgba(Color::fromHsl(0, 1, 0.5f), {255, 0, 0, 255});
    // At lightness 0.25 and full saturation the strongest channel is 0.25 * 2 = 0.5, which becomes
    // 127.
    expectRgba(Color::fromHsl(120, 1, 0.25f), {0, 127, 0, 255});
    const Color::Hsl blue = Color::fromArgb(0xFF0000FF).toHsl();
    EXPECT_FLOAT_EQ(blue.hue, 240);
    EXPECT_FLOAT_EQ(blue.saturation, 1);
    EXPECT_FLOAT_EQ(blue.lightness, 0.5f);

    const Color::Hsv hsv = Color::fromArgb(0xFFFF8000).toHsv();
    // Green is 128 of 255, so the hue is 60 * 128 / 255, about 30.12.
    EXPECT_NEAR(hsv.hue, 30.1f, 0.1);
    EXPECT_FLOAT_EQ(hsv.saturation, 1);
    EXPECT_FLOAT_EQ(hsv.value, 1);
    EXPECT_EQ(Color::fromArgb(0xFF404040).toHsv().hue, 0);
    expectRgba(Color::fromHsv(240, 1, 1), {0, 0, 255, 255});
    expectRgba(Color::fromHsv(360, 1, 1), {255, 0, 0, 255});
    // 360 still counts as red, but larger hues are not wrapped: 420 gives black and keeps the
    // alpha.
    expectRgba(Color::fromHsv(420, 1, 1, 0.5f), {0, 0, 0, 127});
    // Converting NaN or 1e30 to an integer is undefined in C++, so such hues have to be sorted out
    // before any conversion.
    expectRgba(Color::fromHsv(NAN, 1, 1), {0, 0, 0, 255});
    expectRgba(Color::fromHsv(1e30f, 1, 1), {0, 0, 0, 255});
}

TEST(Color, Blending)
{
    const Color red = Color::fromArgb(0xFFFF0000), blue = Color::fromArgb(0xFF0000FF);
    expectRgba(red.mix(blue, 0.5f), {127, 0, 127, 255});
    // The amount is clamped, so 7 acts like 1 and gives the second colour.
    expectRgba(red.mix(blue, 7), {0, 0, 255, 255});
    // With no alpha on either side no colour has any weight, and the result is transparent black.
    EXPECT_EQ(Color::fromArgb(0x00FF0000).mix(Color::fromArgb(0x0000FF00), 0.5f).word(), 0xFF000000u);
    const Color transparent(0xFF000000ull);
    // The colour comes from the visible side alone, so red does not darken while it fades in; the
    // alpha is 0.25 * 255 = 63.75, cut to 63.
    expectRgba(transparent.tween(red, 0.25f), {255, 0, 0, 63});
    expectRgba(red.tween(transparent, 0.25f), {255, 0, 0, 191});
    EXPECT_EQ(red.combine(blue), red);
    const Color halfRed = Color::fromArgb(0x80FF0000);
    // The left colour lies on top: red gives 128, and blue shows through with the remaining 127.
    expectRgba(halfRed.combine(blue), {128, 0, 127, 255});
    EXPECT_EQ(Color::fromArgb(0x00FF0000).combine(blue), blue);
    EXPECT_EQ(halfRed.combine(transparent), halfRed);

    const Color palette = Color::parse("#Apple.Blue");
    // Full opacity changes nothing, so the palette reference is kept; any real change of alpha
    // would lose it.
    EXPECT_EQ(palette.withOpacity(1.0f), palette);
    EXPECT_FALSE(palette.withOpacity(0.5f).isPaletteColor());
    EXPECT_EQ(palette.withOpacity(0.5f).alpha(), 127);
    // Opacity multiplies the alpha already there: 128 * 0.5 = 64.
    EXPECT_EQ(halfRed.withOpacity(0.5f).alpha(), 64);

    // Red sits in the lowest byte and alpha in the highest, unlike in ARGB.
    EXPECT_EQ(red.toRgba8(), 0xFF0000FFu);
    EXPECT_EQ(halfRed.premultiplied(), 0x80000080u);
    EXPECT_EQ(halfRed.toRgba8(), 0x800000FFu);
}

TEST(Color, SolveSource)
{
    // Half-opaque red over two greys.
    const Color src = Color::fromArgb(0x80FF0000);
    // Two different backgrounds are needed. Green comes out near 32 over the dark grey and 96 over
    // the light one: 64 apart where the greys differ by 128, so half shows through and the alpha
    // is about 128.
    const Color dark = Color::fromArgb(0xFF404040), light = Color::fromArgb(0xFFC0C0C0);
    const Color r = Color::solveSource({{src.combine(dark), dark}, {src.combine(light), light}});
    // The tolerance allows for the inputs having been rounded to whole channel values.
    EXPECT_NEAR(r.red(), 255, 2);
    EXPECT_NEAR(r.green(), 0, 2);
    EXPECT_NEAR(r.alpha(), 128, 2);
    const Color black = Color::fromArgb(0xFF000000);
    // One record cannot separate colour from alpha, so the result is the default colour.
    EXPECT_EQ(Color::solveSource({{black, black}}), Color());
    // Identical records divide zero by zero; the result is still a colour.
    (void)Color::solveSource({{black, black}, {black, black}});
}

TEST(Color, PaletteTable)
{
    int listed = 0;
    for (int i = 0; i < ColorPalette::count; ++i)
        if (!(ColorPalette::entry(i).kind & ColorPaletteEntry::Internal))
            ++listed;
    // Has to stay equal to the size of paletteNames(), checked in the next group.
    EXPECT_EQ(listed, 58);
    EXPECT_STREQ(ColorPalette::entry(1).name, "red");
    EXPECT_STREQ(ColorPalette::entry(69).name, "Apple.ListCellGroupGroupedText");
    // The stored reference is the index plus one.
    EXPECT_EQ(Color::fromPalette(23).paletteReference(), 24u);
    // Some entries, such as "red", yield a plain colour without a reference, and entry 0 yields
    // none.
    EXPECT_FALSE(Color::fromPalette(1).isPaletteColor());
    EXPECT_EQ(Color::fromPalette(0), Color::none());
}

} // namespace

namespace {

TEST(ColorText, NamesAndPrinting)
{
    EXPECT_EQ(Color::parse("#none").toString(), KString("#none"));
    EXPECT_EQ(Color::parse("#transparent").toString(), KString("#transparent"));
    // The argument true leaves out the '#'.
    EXPECT_EQ(Color::parse("#transparent").toString(true), KString("transparent"));
    EXPECT_EQ(Color::fromArgb(0xFF2196F3).toString(), KString("#blue"));
    // A name needs an exact match including alpha: 0xFE instead of 0xFF is enough to fall back to
    // hex digits.
    EXPECT_EQ(Color::fromArgb(0xFE2196F3).toString(), KString("#2196F3FE"));
    EXPECT_EQ(Color::fromArgb(0xFFFFFFFF).toString(true), KString("white"));
    EXPECT_EQ(Color::fromArgb(0xFF000000).toString(), KString("#black"));
    EXPECT_EQ(Color::parse("#Apple.Red").toString(), KString("#Apple.Red"));
    EXPECT_EQ(Color::fromArgb(0x80FF0000).name(), KString("#FF000080"));

    // Names given by the caller work in both directions, printing and parsing, and may stand for a
    // translucent colour.
    const std::vector<NamedColor> names = {{KString("brand"), Color::fromArgb(0x80123456)}};
    EXPECT_EQ(Color::fromArgb(0x80123456).toString(false, &names), KString("#brand"));
    EXPECT_EQ(Color::fromArgb(0x80123456).toString(true, &names), KString("brand"));
    bool ok = false;
    EXPECT_EQ(Color::parse(KString("#brand"), &names, &ok), Color::fromArgb(0x80123456));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Color::parse(KString::fromUtf16(u"brand"), &names, &ok), Color::fromArgb(0x80123456));
    // Names are matched whole, so a known name with one more letter fails.
    Color::parse(KString("#brandx"), &names, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Color::fromHex(KString("#abc")).toArgb(), 0xFFAABBCCu);
    EXPECT_TRUE(Color::isValid(KString::fromUtf16(u"#red200")));
    EXPECT_FALSE(Color::isHex(KString("#red")));

    const auto palette = Color::paletteNames();
    ASSERT_EQ(palette.size(), 58u);
    // The list leaves out entry 0, so its first name is the table's entry 1.
    EXPECT_EQ(palette[0], KString("red"));
    EXPECT_EQ(palette[2], KString("purple"));
    EXPECT_TRUE(KString::listContains(palette, KString("Apple.$ControlAccent")));
}

TEST(ColorText, OwnsItsCharacters)
{
    ColorText empty;
    // Without text the colour reads as black, yet it prints as "#null", so the two states can
    // still be told apart.
    EXPECT_EQ(empty.text(), ColorText::black());
    std::ostringstream s;
    s << empty << " " << ColorText(KString("#red"));
    EXPECT_EQ(s.str(), "#null #red");
    ColorText copy(empty);
    EXPECT_TRUE(copy.isEmpty()); // a copy keeps the text it copies
    ColorText a(KString("#Apple.Blue"));
    ColorText b(a);
    // Giving "a" new text must not reach "b", which would happen if the copy merely pointed at the
    // other's characters.
    a = ColorText(KString("#x"));
    EXPECT_EQ(b.text().toString(), KString("#Apple.Blue"));
    EXPECT_EQ(ColorText::transparent().toString(), KString("#transparent"));
}

} // namespace

namespace {

// Without the language's tokenizer only the forms that need no tokens are
// read; the rest are covered with the tokenizer in the compiler's tests.
TEST(Color, CodeFormsWithoutTokens)
{
    bool ok = false;
    EXPECT_EQ(Color::fromCode(KString("#336699"), &ok).toArgb(), 0xFF336699u);
    EXPECT_TRUE(ok);
    // After "0x" the alpha comes first, unlike in the eight-digit '#' form.
    EXPECT_EQ(Color::fromCode(KString("0x80336699"), &ok).toArgb(), 0x80336699u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Color::fromCode(KString("<color name=\"c\">#336699</color>"), &ok).toArgb(), 0xFF336699u);
    EXPECT_TRUE(ok);
    // Four digits are refused here although fromHex() accepts them. The flag is still true from
    // the call before, so the check below proves that it was written.
    EXPECT_EQ(Color::fromCode(KString("<color>#3366</color>"), &ok), Color());
    EXPECT_FALSE(ok);
}

} // namespace
