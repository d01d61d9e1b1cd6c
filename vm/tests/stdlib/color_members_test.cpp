// The members of the Color value type, reached through the registries as
// compiled code reaches them.

#include "core/color/color.h"
#include "support/value_type_calls.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

using namespace Ruda::VM;
using namespace TestBytecode;

namespace {

// Type index of Color in the registries. Signatures name a type by this index times 16, so a Color
// result has the type word 23 * 16 = 368.
constexpr uint32_t ColorType = 23;

uint64_t number(double value)
{
    // The cell carries the bit pattern of the double. A numeric conversion would turn 0.5 into 0
    // and give the callee a different value.
    return std::bit_cast<uint64_t>(value);
}
double asNumber(uint64_t cell)
{
    return std::bit_cast<double>(cell);
}
// A colour cell holds Color::value(), which is not the ARGB number itself. Arguments therefore go
// in through this helper and results come back through argbOf, so that expectations can be written
// as plain 0xAARRGGBB.
uint64_t argb(uint32_t value)
{
    return Color::fromArgb(value).value();
}
uint32_t argbOf(uint64_t cell)
{
    return Color(cell).toArgb();
}

uint32_t callColor(const char* name, const std::vector<uint64_t>& arguments)
{
    // Color functions are registered as static members: the type goes in as the owner, with 0 for
    // the receiver type in the lookup and 0 for the receiver cell in the call.
    return argbOf(callStdlib(findTypeMember(ColorType, 0, name), 0, arguments));
}

// The appearance is state shared by the whole process. This guard saves it before the change and
// puts it back at scope end, also when a failed assertion leaves the test early.
struct DarkAppearance {
    explicit DarkAppearance(bool dark) : saved(Color::darkAppearance()) { Color::setDarkAppearance(dark); }
    ~DarkAppearance() { Color::setDarkAppearance(saved); }
    bool saved;
};

TEST(ColorMembers, RegisteredInOrder)
{
    const char* functions[] = {"saturate", "desaturate", "lighten", "darken", "fade", "mix", "tween", "random",
        "$combine", "$none", "hex", "rgb", "hsl", "hsv"};
    // The later functions are read at first + i, so a member inserted, removed or moved inside the
    // group fails here even if lookup by name still works.
    const int32_t first = findTypeMember(ColorType, 0, "saturate");
    const StdlibTable<NativeMember>& members = nativeMemberTable();
    for (int32_t i = 0; i < int32_t(std::size(functions)); ++i) {
        const NativeMember& record = members[first + i];
        EXPECT_EQ(record.name, functions[i]);
        EXPECT_EQ(record.staticOwnerType, ColorType);
        // Names that start with '$' carry one more flag bit: 3 instead of 1.
        const bool internal = record.name[0] == '$';
        EXPECT_EQ(record.flags, internal ? 3u : 1u) << record.name;
        EXPECT_EQ(record.signature[0].typeWord, 368u);
    }
    // Entry 0 of a signature is the result, so entry 4 is the fourth parameter of "rgb", the alpha
    // that the first "rgb" case below leaves out.
    EXPECT_EQ(members[findTypeMember(ColorType, 0, "rgb")].signature[4].flags, 0x40000000u);
    const char* properties[] = {"red", "green", "blue", "alpha", "hslHue", "hslSaturation", "hslLightness", "hsvHue",
        "hsvSaturation", "hsvValue"};
    const int32_t red = findTypeProperty(ColorType, "red");
    for (int32_t i = 0; i < int32_t(std::size(properties)); ++i) {
        const NativeProperty& record = propertyTable()[red + i];
        EXPECT_EQ(record.name, properties[i]);
        EXPECT_EQ(record.typeWord, 80u);
        // The first four entries, red to alpha, can be written. The HSL and HSV properties have no
        // setter.
        EXPECT_EQ(record.setter != nullptr, i < 4) << record.name;
    }
}

TEST(ColorMembers, Functions)
{
    // Channels are cut, not rounded. "lighten" raises the lightness of 336699 from 0.4 to 0.5,
    // which gives 0.25, 0.5 and 0.75, or 63.75, 127.5 and 191.25 of 255, hence 3F7FBF; its result
    // is opaque although the input alpha is 0x80. "$none" falls back to its second argument for
    // Color::none(), while a transparent black is a colour and stays. The zero cell given to "hex"
    // is an absent string.
    struct Case {
        const char* name;
        std::vector<uint64_t> arguments;
        uint32_t expected;
    } cases[] = {
        {"lighten", {argb(0x80336699), number(0.1)}, 0xFF3F7FBF},
        {"saturate", {argb(0xFF808080), number(0.5)}, 0xFF808080},
        {"darken", {argb(0xFF336699), number(1)}, 0xFF000000},
        {"fade", {argb(0xFF336699), number(0.5)}, 0x7F336699},
        {"mix", {argb(0xFF000000), argb(0xFFFFFFFF), number(0.5)},
            Color::fromArgb(0xFF000000).mix(Color::fromArgb(0xFFFFFFFF), 0.5f).toArgb()},
        {"$combine", {argb(0xFF112233), argb(0xFFFFFFFF)}, 0xFF112233},
        {"$none", {Color::none().value(), argb(0xFFFF0000)}, 0xFFFF0000},
        {"$none", {argb(0x00000000), argb(0xFFFF0000)}, 0x00000000},
        {"hex", {0}, 0xFF000000},
        {"rgb", {number(1), number(0), number(0)}, 0xFFFF0000},
        {"rgb", {number(1), number(0), number(0), number(0.5)}, 0x7FFF0000},
        {"hsl", {number(210), number(0.5), number(0.4)}, 0xFF336699},
        {"hsv", {number(0), number(1), number(1), number(0)}, 0x00FF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(callColor(c.name, c.arguments), c.expected);
    }
    // String arguments travel as addresses, so both strings are named locals that outlive the
    // calls. Text that does not parse gives opaque black, the same as the absent string above.
    const KString red("#f00");
    const KString bad("zz");
    EXPECT_EQ(callColor("hex", {uint64_t(reinterpret_cast<uintptr_t>(&red))}), 0xFFFF0000u);
    EXPECT_EQ(callColor("hex", {uint64_t(reinterpret_cast<uintptr_t>(&bad))}), 0xFF000000u);
    // "random" gives an opaque colour.
    EXPECT_EQ(callColor("random", {}) >> 24, 0xFFu);
}

TEST(ColorMembers, Properties)
{
    const uint64_t colour = argb(0x80336699);
    // 0x33 is 51, and 51 / 255 = 0.2. In the same way hsvValue is the largest channel, 0x99 = 153,
    // and 153 / 255 = 0.6.
    EXPECT_NEAR(asNumber(loadStdlibProperty(findTypeProperty(ColorType, "red"), colour)), 0.2, 1e-6);
    EXPECT_NEAR(asNumber(loadStdlibProperty(findTypeProperty(ColorType, "alpha"), colour)), 128.0 / 255, 1e-6);
    EXPECT_NEAR(asNumber(loadStdlibProperty(findTypeProperty(ColorType, "hslHue"), colour)), 210, 1e-3);
    EXPECT_NEAR(asNumber(loadStdlibProperty(findTypeProperty(ColorType, "hsvValue"), colour)), 0.6, 1e-6);
    EXPECT_EQ(asNumber(loadStdlibProperty(findTypeProperty(ColorType, "alpha"), Color::none().value())), 0);
    EXPECT_EQ(asNumber(loadStdlibProperty(findTypeProperty(ColorType, "hslHue"), argb(0xFF808080))), 1);
    // A Color is held in the cell itself, so a store returns the changed cell and leaves the one
    // passed in as it was. That is why the next line can start from the same colour.
    EXPECT_EQ(argbOf(storeStdlibProperty(findTypeProperty(ColorType, "blue"), colour, number(1))), 0x803366FFu);
    // 2 is above the channel range and is held to 1, which gives alpha 0xFF.
    EXPECT_EQ(argbOf(storeStdlibProperty(findTypeProperty(ColorType, "alpha"), colour, number(2))), 0xFF336699u);

    // A palette colour in the dark appearance: red works on its resolved
    // value, the other channels on its stored light value.
    const DarkAppearance dark(true);
    const uint64_t paletteRed = Color::parse("#Apple.Red").value();
    // The resolved dark value is FF453A; with red set to 0 it becomes 00453A.
    EXPECT_EQ(argbOf(storeStdlibProperty(findTypeProperty(ColorType, "red"), paletteRed, number(0))), 0xFF00453Au);
    // Blue stays 0x30, from the light value, where the dark one has 0x3A. The read below still
    // gives the dark green, 0x45.
    EXPECT_EQ(argbOf(storeStdlibProperty(findTypeProperty(ColorType, "green"), paletteRed, number(0))), 0xFFFF0030u);
    EXPECT_NEAR(asNumber(loadStdlibProperty(findTypeProperty(ColorType, "green"), paletteRed)), 0x45 / 255.0, 1e-6);
}

} // namespace
