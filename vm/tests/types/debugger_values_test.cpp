#include "core/log/kc_packet.h"
#include "vm/object/object.h"
#include "vm/types/debugger_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace Ruda::VM;

KString wire(const DebuggerVariant& value)
{
    KCPacket packet;
    value.write(packet);
    return packet.payload();
}

DebuggerVariant roundTrip(const DebuggerVariant& value)
{
    const KString bytes = wire(value);
    size_t offset = 0;
    DebuggerVariant out;
    EXPECT_TRUE(DebuggerValues::read(bytes.constData(), static_cast<size_t>(bytes.length()), &offset, &out));
    EXPECT_EQ(offset, static_cast<size_t>(bytes.length()));
    return out;
}

TEST(DebuggerValues, EveryKindWithLocation)
{
    DebuggerVariant enumValue(3u);
    enumValue.setEnumText(KString("TopLeft"));
    std::vector<DebuggerVariant> values = {
        DebuggerVariant(),
        DebuggerVariant(true),
        DebuggerVariant(-42),
        DebuggerVariant(7u),
        enumValue,
        DebuggerVariant(0.1f),
        DebuggerVariant(1e300),
        DebuggerVariant(KString("text")),
        DebuggerVariant(KString::fromUtf16(u"\u00e9t\u00e9", 3)),
        DebuggerVariant::withText(7, KString("https://example.org")),
        DebuggerValues::ofObject(nullptr),
        DebuggerVariant::withText(16, KString("2020-02-29")),
    };
    for (uint32_t kind = 9; kind <= 48; ++kind) {
        if (kind != 19 && kind != 23 && kind != 39)
            values.push_back(DebuggerVariant::withText(kind, KString("shown as text")));
    }
    for (DebuggerVariant& value : values) {
        value.setLocation(KString("/projects/test/App.kivo"), 17);
        DebuggerVariant back = roundTrip(value);
        EXPECT_EQ(back, value) << value.kind();
        EXPECT_EQ(back.kind(), value.kind());
        EXPECT_TRUE(back.hasLocation()) << value.kind();
        EXPECT_EQ(back.locationSource(), KString("/projects/test/App.kivo"));
        EXPECT_EQ(back.locationPosition(), 17u);
        EXPECT_EQ(back.toString(), value.toString());
    }
    EXPECT_TRUE(roundTrip(enumValue).isEnum());
    DebuggerVariant noLocation(5);
    EXPECT_FALSE(roundTrip(noLocation).hasLocation());
}

TEST(DebuggerValues, Objects)
{
    EXPECT_EQ(DebuggerValues::ofObject(nullptr).kind(), 8u);
    EXPECT_EQ(DebuggerValues::ofObject(nullptr).toString(), KString("null"));
    struct Plain : Object {
    } plain;
    EXPECT_EQ(DebuggerValues::ofObject(&plain).toString(), KString("Object"));
    EXPECT_FALSE(DebuggerValues::ofObject(&plain).hasLocation());
}

TEST(DebuggerValues, BadInput)
{
    // A kind above 48 reads as an empty value with one log line.
    {
        KCPacket packet;
        packet << uint32_t(49) << uint32_t(0) << KString("x");
        const KString bytes = packet.payload();
        size_t offset = 0;
        DebuggerVariant out(5);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(DebuggerValues::read(bytes.constData(), bytes.length(), &offset, &out));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
        EXPECT_EQ(out.kind(), 0u);
    }
    struct Case {
        const char* what;
        KString bytes;
    };
    auto stringClaiming = [](uint32_t kind, uint32_t count) {
        KCPacket packet;
        packet << kind << uint32_t(0) << count << false;
        packet << uint32_t(0x41414141);
        return packet.payload();
    };
    auto locationClaiming = [](uint32_t count) {
        KCPacket packet;
        packet << uint32_t(2) << uint32_t(1) << count << true;
        return packet.payload();
    };
    const KString full = wire(DebuggerVariant(1e10));
    const Case cases[] = {
        {"string item longer than the payload", stringClaiming(6, 1000)},
        {"text kind longer than the payload", stringClaiming(31, 0x7FFFFFFF)},
        {"location source longer than the payload", locationClaiming(0xFFFFFFFF)},
        {"double cut short", full.left(full.length() - 4)},
        {"no kind word", KString("ab")},
    };
    for (const Case& c : cases) {
        size_t offset = 0;
        DebuggerVariant out(5);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(DebuggerValues::read(c.bytes.constData(), c.bytes.length(), &offset, &out)) << c.what;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what;
        EXPECT_EQ(offset, 0u) << c.what;
        EXPECT_EQ(out.toInt(), 5) << c.what;  // untouched
    }
}

} // namespace
