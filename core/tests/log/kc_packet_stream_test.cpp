#include "core/color/color.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/log/kc_packet.h"
#include "core/log/kc_packet_stream.h"
#include "core/log/transition_trace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const KString& payload)
{
    const auto* data = reinterpret_cast<const uint8_t*>(payload.constData());
    return std::vector<uint8_t>(data, data + payload.length());
}

KCPacket rawPacket(const std::vector<uint8_t>& bytes)
{
    return KCPacket(9, KString(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
}

} // namespace

TEST(KCPacket, EveryItemByteForByte)
{
    struct Case {
        const char* what;
        std::function<void(KCPacket&)> append;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"Latin-1 string", [](KCPacket& p) { p << KString("abc"); }, {3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"UTF-16 string", [](KCPacket& p) { p << KString::fromUtf16(u"ab\u20ac"); },
            {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0, 0xAC, 0x20, 0, 0}},
        {"empty string", [](KCPacket& p) { p << KString(); }, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"bools", [](KCPacket& p) { p << true << false; }, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"object reference",
            [](KCPacket& p) {
                p << LinkObjectReference{1, -2, 3};
            },
            {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}},
        {"JSON keeps undefined", [](KCPacket& p) { p << JsonValue(std::vector<JsonValue>{JsonValue()}); },
            {11, 0, 0, 0, 0, 0, 0, 0, '[', 'u', 'n', 'd', 'e', 'f', 'i', 'n', 'e', 'd', ']', 0}},
        {"undefined JSON", [](KCPacket& p) { p << JsonValue(); }, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"unnamed UInt variant", [](KCPacket& p) { p << DebuggerVariant(7u); },
            {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}},
        {"named UInt variant",
            [](KCPacket& p) {
                DebuggerVariant v(7u);
                v.setEnumText(KString("Up"));
                p << v;
            },
            {3, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'U', 'p', 0, 0}},
        {"variant with location",
            [](KCPacket& p) {
                DebuggerVariant v(true);
                v.setLocation(KString("A"), 5);
                p << v;
            },
            {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'A', 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KCPacket packet(7);
        c.append(packet);
        EXPECT_EQ(bytesOf(packet.payload()), c.bytes);
    }
}

TEST(KCPacket, EmptyPacketFrame)
{
    const KCPacket packet(0x01020304);
    EXPECT_EQ(packet.wireSize(), 8);
    EXPECT_EQ(bytesOf(packet.frame()), (std::vector<uint8_t>{0, 0, 0, 4, 1, 2, 3, 4}));
    KCPacket withItem(3);
    withItem << int32_t(1);
    EXPECT_EQ(withItem.wireSize(), 12);
    EXPECT_EQ(bytesOf(withItem.frame()), (std::vector<uint8_t>{0, 0, 0, 8, 0, 0, 0, 3, 1, 0, 0, 0}));
}

TEST(KCPacketStream, EveryItemRoundTrips)
{
    KCPacket packet(5);
    const KString wide = KString::fromUtf16(u"\u00e9t\u00e9!");
    JsonValue json = JsonValue::parse(KString("{\"a\":[1,true,null],\"b\":\"x\"}"));
    packet << int32_t(-5) << uint32_t(0xFFFFFFF0u) << int32_t(0x12345678) << true << 2.5f << -0.125
           << uint64_t(0x0102030405060708ull) << KString("abcde") << wide << KString() << json
           << JsonValue(std::vector<JsonValue>{JsonValue(1), JsonValue()}) << LinkObjectReference{4, 5, -6};

    KCPacketStream in(packet);
    int32_t i = 0;
    uint32_t u = 0;
    uint16_t low = 0;
    bool b = false;
    float f = 0;
    double d = 0;
    uint64_t w = 0;
    KString s1, s2, s3;
    JsonValue j, holes;
    LinkObjectReference ref;
    in >> i >> u >> low >> b >> f >> d >> w >> s1 >> s2 >> s3 >> j >> holes >> ref;
    EXPECT_EQ(i, -5);
    EXPECT_EQ(u, 0xFFFFFFF0u);
    EXPECT_EQ(low, 0x5678);
    EXPECT_TRUE(b);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, -0.125);
    EXPECT_EQ(w, 0x0102030405060708ull);
    EXPECT_EQ(s1, KString("abcde"));
    EXPECT_EQ(s2, wide);
    EXPECT_TRUE(s2.isUtf16());
    EXPECT_TRUE(s3.isEmpty());
    EXPECT_EQ(j.toJson(), json.toJson());
    EXPECT_EQ(holes.toJson(JsonValue::WriteUndefined), KString("[1,undefined]"));
    EXPECT_EQ(ref, (LinkObjectReference{4, 5, -6}));
    EXPECT_EQ(in.remaining(), 0);
}

TEST(KCPacketStream, DebuggerVariantsRoundTrip)
{
    DebuggerVariant named(3u);
    named.setEnumText(KString("Left"));
    DebuggerVariant located(2.0f);
    located.setLocation(KString("App.kivo"), 12);
    const uint32_t words[] = {1, 2 | Vador::TransitionTrace::LastOfMicrostepBit};
    const std::vector<DebuggerVariant> values = {
        DebuggerVariant(),
        DebuggerVariant(true),
        DebuggerVariant(-7),
        DebuggerVariant(9u),
        named,
        located,
        DebuggerVariant(1e300),
        DebuggerVariant(KString::fromUtf16(u"\u00fcber")),
        DebuggerVariant(JsonValue::parse(KString("[1,2]"))),
        DebuggerVariant(Color(0x12345678u)),
        DebuggerVariant(std::make_shared<const Vador::TransitionTrace>(
            Vador::TransitionTrace::build(KString("build:1"), 3, words, 2))),
        DebuggerVariant::withText(DebuggerVariant::Url, KString("https://a/")),
    };
    KCPacket packet(7);
    for (const DebuggerVariant& v : values)
        packet << v;
    KCPacketStream in(packet);
    for (const DebuggerVariant& v : values) {
        SCOPED_TRACE(v.toString().toStdString());
        DebuggerVariant back(42);
        in >> back;
        EXPECT_EQ(back, v);
        EXPECT_EQ(back.kind(), v.kind());
        EXPECT_EQ(back.hasLocation(), v.hasLocation());
        EXPECT_EQ(back.locationSource(), v.locationSource());
        EXPECT_EQ(back.locationPosition(), v.locationPosition());
    }
    EXPECT_EQ(in.remaining(), 0);
}

// Reads past the end give zeros and keep the position; a string cut inside
// its data leaves the position just after its header words.
TEST(KCPacketStream, ShortPayloadsYieldZeros)
{
    {
        // "abcdef" promised, 4 bytes of data present, then nothing.
        KCPacketStream in(rawPacket({6, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd'}));
        KString text("x");
        int32_t next = -1;
        in >> text;
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(in.position(), 8);
        in >> next;
        EXPECT_EQ(next, 0x64636261);
        EXPECT_EQ(in.remaining(), 0);
    }
    {
        KCPacketStream in(rawPacket({1, 2, 3, 4, 5, 6}));
        uint64_t w = 1;
        double d = 1;
        int32_t i = 0;
        in >> w >> d;
        EXPECT_EQ(w, 0u);
        EXPECT_EQ(d, 0.0);
        EXPECT_EQ(in.position(), 0);
        in >> i >> i;
        EXPECT_EQ(i, 0);
        EXPECT_EQ(in.position(), 4);
    }
    {
        // Any non-zero word is true; a negative or huge length reads empty.
        KCPacketStream in(
            rawPacket({2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}));
        bool b = false;
        KString negative("x"), huge("x");
        in >> b >> negative;
        EXPECT_TRUE(b);
        EXPECT_TRUE(negative.isEmpty());
        EXPECT_EQ(in.position(), 12);
        in >> huge;
        EXPECT_TRUE(huge.isEmpty());
        EXPECT_EQ(in.position(), 20);
    }
    {
        // A variant whose value is cut off reads as its kind's zero value.
        KCPacket cut(7);
        cut << uint32_t(DebuggerVariant::Double) << int32_t(0) << int32_t(1);
        KCPacketStream in(cut);
        DebuggerVariant v(true);
        in >> v;
        EXPECT_EQ(v, DebuggerVariant(0.0));
        EXPECT_EQ(in.remaining(), 4);
    }
}
