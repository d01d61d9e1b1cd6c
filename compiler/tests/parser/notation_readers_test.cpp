// The core's readers of texts in the component language's notation (JSON
// paths, colour literals of other languages), with the language's lexer
// registered as their tokenizer.

#include "compiler/parser/script_tokenizer.h"
#include "core/color/color.h"
#include "core/json/json_path.h"
#include "core/json/json_value.h"
#include "core/tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

KString text(const char* utf8)
{
    return KString::fromUtf8(std::string(utf8));
}
std::string utf8(const KString& s)
{
    return KivoTest::utf8Text(s);
}

// Registers the tokenizer before each test, so that any of them can run alone or in any order.
struct Readers : testing::Test {
    void SetUp() override { Silver::registerScriptTokenizer(); }
};

// Steps written as "k:name" or "i:3".
std::vector<std::string> stepsOf(const JsonPath& path)
{
    // The prefix keeps an index apart from a key spelled with the same digits: "i:3" against
    // "k:3".
    std::vector<std::string> out;
    for (int i = 0; i < path.size(); ++i)
        out.push_back(path.isIndex(i) ? "i:" + std::to_string(path.index(i)) : "k:" + utf8(path.key(i)));
    return out;
}

// Builds a path step by step without the parser, so the expected paths do not depend on the code
// that reads them.
JsonPath pathOf(std::initializer_list<const char*> steps)
{
    JsonPath path;
    for (const char* step : steps) {
        // A leading digit makes the step an index, so keys that begin with a digit cannot be
        // written this way. An empty step becomes an empty key.
        if (step[0] >= '0' && step[0] <= '9')
            path.appendIndex(std::stoi(step));
        else
            path.appendKey(text(step));
    }
    return path;
}

TEST_F(Readers, JsonPathParsesAndPrints)
{
    struct Case {
        const char* source;
        std::vector<std::string> steps; // empty: the text is no path
        // Differs from the source where another form is preferred. A plain lower-case key is
        // printed after a dot even if it was read in brackets, while a key that is capitalised,
        // empty or holds a quote is printed in brackets.
        const char* printed;
    } cases[] = {
        {"a.b[3][\"x\"]", {"k:a", "k:b", "i:3", "k:x"}, "a.b[3].x"},
        {"[0].name", {"i:0", "k:name"}, "[0].name"},
        {"a[\"q\\\"r\"]", {"k:a", "k:q\"r"}, "a[\"q\\\"r\"]"},
        {"a.B", {"k:a", "k:B"}, "a[\"B\"]"},
        {"a[\"\"]", {"k:a", "k:"}, "a[\"\"]"},
        {"a[2147483647]", {"k:a", "i:2147483647"}, "a[2147483647]"},
        {"a.if", {}, ""},
        {"a.[0]", {}, ""},
        {"a.", {}, ""},
        {"[x]", {}, ""},
        {"a[", {}, ""},
        {"a[-1]", {}, ""},
        {"a[2147483648]", {}, ""},
        {"a[1.5]", {}, ""},
        {"a b", {}, ""},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const JsonPath path(text(c.source));
        // One bad step rejects the whole text: "a b" gives no steps, not just "a". The largest
        // index is 2147483647, and one more makes the text no path.
        EXPECT_EQ(stepsOf(path), c.steps);
        EXPECT_EQ(utf8(path.toString()), c.printed);
        // Printed text parses back to the same steps.
        EXPECT_EQ(JsonPath(path.toString()), path);
    }
    const JsonPath path(text("a.b[3]"));
    // The argument is the number of leading steps to print.
    EXPECT_EQ(utf8(path.toString(2)), "a.b");
    EXPECT_EQ(utf8(pathOf({"a", "Name", "3"}).toString()), "a[\"Name\"][3]");
    // lastIndex gives -1 when the path ends in a key, and lastKey gives an empty string when it
    // ends in an index.
    EXPECT_EQ(JsonPath(text("a")).lastIndex(), -1);
    EXPECT_EQ(utf8(path.lastKey()), "");
    EXPECT_EQ(path.lastIndex(), 3);
}

TEST_F(Readers, JsonPathOrderAndPrefixes)
{
    // Indexes sort before keys, and a path sorts before any longer path that begins with it.
    EXPECT_TRUE(pathOf({"0"}) < pathOf({"a"}));
    EXPECT_FALSE(pathOf({"a"}) < pathOf({"0"}));
    EXPECT_TRUE(pathOf({"a"}) < pathOf({"a", "0"}));
    EXPECT_TRUE(pathOf({"1"}) < pathOf({"2"}));
    EXPECT_TRUE(pathOf({"a", "b"}) < pathOf({"a", "c"}));
    const JsonPath same = pathOf({"a"});
    // Sorting and ordered containers rely on a path never being less than itself.
    EXPECT_FALSE(same < same);

    EXPECT_TRUE(pathOf({"a", "b"}).hasPrefix(pathOf({"a"})));
    // Only a shorter path counts as a prefix, so a path is not its own.
    EXPECT_FALSE(pathOf({"a"}).hasPrefix(pathOf({"a"})));
    EXPECT_EQ(pathOf({"a", "b", "c"}).relativeTo(pathOf({"a"})), pathOf({"b", "c"}));
    // Asking for the rest after something that is not a prefix gives an empty path.
    EXPECT_TRUE(pathOf({"a", "b"}).relativeTo(pathOf({"x"})).isEmpty());
    EXPECT_EQ(pathOf({"a", "b", "c"}).tail(), pathOf({"b", "c"}));

    // A change to a copy leaves the original alone.
    JsonPath original = pathOf({"a"});
    JsonPath copy = original;
    copy.appendIndex(1);
    EXPECT_EQ(original.size(), 1);
    EXPECT_EQ(copy.size(), 2);
}

TEST_F(Readers, JsonPathReadsAndWrites)
{
    const JsonValue doc = JsonValue::parse("{\"x\": [1, 2], \"y\": {\"z\": \"w\"}}");
    // The empty path does not stand for the document itself.
    EXPECT_TRUE(doc.get(JsonPath()).isUndefined());
    // "length" on an array gives its element count. That x[1] is also 2 is a coincidence of the
    // data.
    EXPECT_EQ(doc.get(JsonPath(text("x.length"))).toInt(), 2);
    EXPECT_EQ(doc.get(JsonPath(text("x[1]"))).toInt(), 2);
    EXPECT_EQ(utf8(doc.get(JsonPath(text("y.z"))).toString()), "w");
    // A step that leads nowhere makes the whole read undefined, even with more steps to go.
    EXPECT_TRUE(doc.get(JsonPath(text("x[5].q"))).isUndefined());
    EXPECT_TRUE(doc.get(JsonPath(text("y.z.q"))).isUndefined());

    JsonValue dict = JsonValue::parse("{}");
    // Missing containers are created by the kind of the next step: the index 2 makes "a" an array,
    // padded with null at 0 and 1, and the key "b" makes its third element an object.
    EXPECT_TRUE(dict.set(JsonPath(text("a[2].b")), JsonValue(5)));
    EXPECT_EQ(utf8(dict.toJson()), utf8(JsonValue::parse("{\"a\": [null, null, {\"b\": 5}]}").toJson()));

    JsonValue undefinedValue;
    // An undefined value refuses this deeper path and stays undefined, but a single key turns it
    // into an object.
    EXPECT_FALSE(undefinedValue.set(JsonPath(text("a[2].b")), JsonValue(5)));
    EXPECT_TRUE(undefinedValue.isUndefined());
    EXPECT_TRUE(undefinedValue.set(JsonPath(text("a")), JsonValue(5)));
    EXPECT_EQ(utf8(undefinedValue.toJson()), utf8(JsonValue::parse("{\"a\": 5}").toJson()));

    // The wrong kind of value on the way changes nothing.
    JsonValue numbers = JsonValue::parse("{\"n\": 1}");
    EXPECT_FALSE(numbers.set(JsonPath(text("n.q")), JsonValue(2)));
    EXPECT_FALSE(numbers.set(JsonPath(text("n[0]")), JsonValue(2)));
    EXPECT_EQ(numbers.get(JsonPath(text("n"))).toInt(), 1);
    // An empty path names no place to write to.
    EXPECT_FALSE(numbers.set(JsonPath(), JsonValue(2)));

    // A deep path is read and written without recursion.
    std::string deep = "a";
    for (int i = 0; i < 10000; ++i)
        deep += ".a";
    const JsonPath deepPath(text(deep.c_str()));
    // An unreadable text would give an empty path, and the checks below would then say nothing
    // about depth.
    ASSERT_EQ(deepPath.size(), 10001);
    JsonValue root = JsonValue::parse("{}");
    EXPECT_TRUE(root.set(deepPath, JsonValue(7)));
    EXPECT_EQ(root.get(deepPath).toInt(), 7);
}

TEST_F(Readers, ColourCodesWrite)
{
    // Alpha is the top byte: 0x33, 0x66 and 0x99 are 51, 102 and 153, and an alpha of 0x80 is 128
    // or, as a fraction, 128 / 255 = 0.502.
    const Color opaque = Color::fromArgb(0xFF336699);
    const Color translucent = Color::fromArgb(0x80336699);
    // Both columns are needed because many notations change with alpha. Kind 4 turns from rgb to
    // rgba, while kind 5 writes alpha even at 1.000. The kinds 38 and -1 give empty text.
    struct Case {
        int kind;
        const char* opaque;
        const char* translucent;
    } cases[] = {
        {0, "336699", "33669980"},
        {1, "51, 102, 153", "51, 102, 153, 128"},
        {2, "0.200, 0.400, 0.600", "0.200, 0.400, 0.600, 0.502"},
        {3, "#336699", "#33669980"},
        {4, "rgb(51, 102, 153)", "rgba(51, 102, 153, 0.502)"},
        {5, "rgba(51, 102, 153, 1.000)", "rgba(51, 102, 153, 0.502)"},
        {6, "hsl(210, 50%, 40%)", "hsla(210, 50%, 40%, 0.502)"},
        {8, "NSColor(red:0.200, green:0.400, blue:0.600, alpha:1.000)",
            "NSColor(red:0.200, green:0.400, blue:0.600, alpha:0.502)"},
        {14, "UIColor(hue:0.583, saturation:0.667, brightness:0.600, alpha:1.000)",
            "UIColor(hue:0.583, saturation:0.667, brightness:0.600, alpha:0.502)"},
        {15, "[NSColor colorWithSRGBRed:0.200 green:0.400 blue:0.600 alpha:1.000]",
            "[NSColor colorWithSRGBRed:0.200 green:0.400 blue:0.600 alpha:0.502]"},
        {22, "Color.FromRgb(51, 102, 153)", "Color.FromArgb(128, 51, 102, 153)"},
        {24, "new Color(51, 102, 153)", "new Color(51, 102, 153, 128)"},
        {26, "Color.rgb(51, 102, 153)", "Color.argb(128, 51, 102, 153)"},
        {28, "<color name=\"color_name\">#336699</color>", "<color name=\"color_name\">#80336699</color>"},
        {31, "glColor3f(0.200, 0.400, 0.600)", "glColor4f(0.200, 0.400, 0.600, 0.502)"},
        {33, "#336699", "#33669980"},
        {34, "Color.rgb(0.200, 0.400, 0.600)", "Color.rgb(0.200, 0.400, 0.600, 0.502)"},
        {36, "0xff336699", "0x80336699"},
        {37, "0x336699ff", "0x33669980"},
        {38, "", ""},
        {-1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(utf8(opaque.toCode(c.kind)), c.opaque);
        EXPECT_EQ(utf8(translucent.toCode(c.kind)), c.translucent);
    }
    EXPECT_EQ(utf8(Color::fromArgb(0xFFABCDEF).toCode(33)), "#ABCDEF");
    // A grey has no hue.
    EXPECT_EQ(utf8(Color::fromArgb(0xFF808080).toCode(6)), "hsl(0, 0%, 50%)");
    // The float form keeps its own fractions.
    EXPECT_EQ(utf8(Color::toCode(0.25f, 0.5f, 0.75f, 0.5f, 2)), "0.250, 0.500, 0.750, 0.500");
}

TEST_F(Readers, ColourCodesReadBack)
{
    // Every notation written is read back as the same colour (within the
    // rounding of three decimals and whole percentages), but for the bare
    // number lists, which have no words to be told by, and "0x" with alpha
    // last, which reads as alpha first.
    for (uint32_t argb : {0xFF336699u, 0x80336699u, 0xFF000000u, 0x00FFFFFFu}) {
        const Color colour = Color::fromArgb(argb);
        // Runs up to CodeKindCount, so a newly added kind is checked here without a new row.
        for (int kind = 0; kind < Color::CodeKindCount; ++kind) {
            if (kind == 1 || kind == 2 || kind == 37) {
                bool ok = true;
                Color::fromCode(colour.toCode(kind), &ok);
                // Kind 37 is accepted but means another colour: "0x33669980" is read with 0x33 as
                // alpha. Hence only the flag is checked.
                EXPECT_EQ(ok, kind == 37);
                continue;
            }
            SCOPED_TRACE(utf8(colour.toCode(kind)));
            bool ok = false;
            const Color back = Color::fromCode(colour.toCode(kind), &ok);
            ASSERT_TRUE(ok);
            // Kinds such as 6 and 14 store hue and saturation, so every channel is worked out from
            // several rounded numbers and can drift further. Where channels are written directly,
            // three decimals stay within one step.
            const int tolerance =
                kind == 6 || kind == 7 || (kind >= 11 && kind <= 14) || kind == 18 || kind == 19 || kind == 21 ? 3 : 1;
            EXPECT_NEAR(back.red(), colour.red(), tolerance);
            EXPECT_NEAR(back.green(), colour.green(), tolerance);
            EXPECT_NEAR(back.blue(), colour.blue(), tolerance);
            EXPECT_NEAR(back.alpha(), colour.alpha(), 1);
        }
    }
    // Eight bare digits have alpha last and "0x" has it first, so "33669980" and "0x80336699" are
    // the same colour. An alpha of 0.5 is 127.5 and becomes 0x7F, while 0.502 gives 0x80. Channels
    // out of range and a wrong number of arguments are refused, not adjusted.
    struct Case {
        const char* source;
        bool ok;
        uint32_t argb;
    } cases[] = {
        {"  #336699  ", true, 0xFF336699},
        {"33669980", true, 0x80336699},
        {"0x80336699", true, 0x80336699},
        {"<color name=\"accent\"> #80336699 </color>", true, 0x80336699},
        {"rgba(51, 102, 153, 0.502)", true, 0x80336699},
        {"rgba(51, 102, 153, 0.5)", true, 0x7F336699},
        {"Color.FromArgb(128, 51, 102, 153)", true, 0x80336699},
        {"hsl(210, 50%, 40%)", true, 0xFF336699},
        {"NSColor(red: 1, green: 0, blue: 0, alpha: 1)", true, 0xFFFF0000},
        {"rgb(256, 0, 0)", false, 0},
        {"rgb(1, 2)", false, 0},
        {"NSColor(hue:0.5, green:0, blue:0, alpha:1)", false, 0},
        {"[NSColor colorWithSRGBRed:1 green:0 blue:0]", false, 0},
        {"glColor3f(1, 0, 0, 1)", false, 0},
        {"#12345", false, 0},
        {"0x123456", false, 0},
        {"banana", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Starts as the opposite of the expected answer, so a call that leaves the flag alone
        // fails the test.
        bool ok = !c.ok;
        const Color colour = Color::fromCode(text(c.source), &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok)
            EXPECT_EQ(colour.toArgb(), c.argb);
        else
            EXPECT_EQ(colour, Color());
    }
}

} // namespace
