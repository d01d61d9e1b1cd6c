/*
 * Checks the wire form of debugger values in both directions. Good values go through a KCPacket
 * and back through DebuggerValues::read, and must come out equal with no byte left over. Damaged
 * payloads are built by hand or cut from good ones, and must be refused with one log line and
 * without touching the caller's offset or value. The packets built by hand follow one layout: a
 * kind word, a word that says whether a location follows, then the payload, so a change of the
 * format has to be made here too.
 */
#include "core/color/color.h"
#include "core/json/json_value.h"
#include "core/log/kc_packet.h"
#include "core/log/transition_trace.h"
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
    // Reading must use up the whole payload. A reader that stopped early could still give an equal
    // value, but would leave the next value in a packet misaligned.
    EXPECT_EQ(offset, static_cast<size_t>(bytes.length()));
    return out;
}

std::shared_ptr<const Vador::TransitionTrace> sampleTrace()
{
    // The last-of-microstep bit closes a group: 1, 2 and 3 form the first microstep and the
    // reversed 7 the second. This is why the trace shows as "2 microsteps" further down.
    const uint32_t words[] = {1, 2, 3 | Vador::TransitionTrace::LastOfMicrostepBit,
        7 | Vador::TransitionTrace::ReverseBit | Vador::TransitionTrace::LastOfMicrostepBit};
    return std::make_shared<const Vador::TransitionTrace>(
        Vador::TransitionTrace::build(KString("door"), -3, words, std::size(words)));
}

// Every kind, written and read back with and without a location.
TEST(DebuggerValues, EveryKindRoundTrips)
{
    // An unsigned value with a name attached. It shares its kind with the plain 7u below, so
    // isEnum is compared separately after the round trip.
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
        DebuggerVariant(KString()),
        DebuggerVariant(KString::fromUtf16(u"\u00e9t\u00e9", 3)),
        DebuggerVariant::withText(7, KString("https://example.org")),
        DebuggerValues::ofObject(nullptr),
        DebuggerVariant::withText(16, KString("2020-02-29")),
        DebuggerVariant(JsonValue::parse(KString("{\"a\":[1,2.5,null,\"x\"],\"b\":{}}"))),
        DebuggerVariant(JsonValue::parse(KString("\"just text\""))),
        DebuggerVariant(JsonValue()),
        DebuggerVariant(Color::fromArgb(0x80FF2040)),
        DebuggerVariant(Color::fromPalette(3)),
        DebuggerVariant(sampleTrace()),
        DebuggerVariant(std::make_shared<const Vador::TransitionTrace>()),
    };
    // Fills in the kinds from 9 to 48 with plain text. JSON (19), colours (23) and traces (39) are
    // left out, as they have payloads of their own and appear in the list above. That adds 37
    // values to the 20 listed, and each of the 57 is sent twice.
    for (uint32_t kind = 9; kind <= 48; ++kind) {
        if (kind != 19 && kind != 23 && kind != 39)
            values.push_back(DebuggerVariant::withText(kind, KString("shown as text")));
    }
    for (bool located : {false, true}) {
        // Taken by value, so that setLocation changes a copy and not the list.
        for (DebuggerVariant value : values) {
            if (located)
                value.setLocation(KString("/projects/test/App.kivo"), 17);
            const DebuggerVariant back = roundTrip(value);
            EXPECT_EQ(back, value) << value.kind() << " located " << located;
            EXPECT_EQ(back.kind(), value.kind());
            EXPECT_EQ(back.hasLocation(), located) << value.kind();
            // Without a location the source must read as an empty string and the position as 0,
            // not as something left over.
            EXPECT_EQ(back.locationSource(), located ? KString("/projects/test/App.kivo") : KString());
            EXPECT_EQ(back.locationPosition(), located ? 17u : 0u);
            EXPECT_EQ(back.toString(), value.toString()) << value.kind();
            EXPECT_EQ(back.isEnum(), value.isEnum());
        }
    }
}

// JSON comes back as JSON, colours in their 64-bit scalar, traces as traces.
TEST(DebuggerValues, JsonColoursAndTracesKeepTheirValues)
{
    const JsonValue json = JsonValue::parse(KString("[1,{\"k\":true}]"));
    const DebuggerVariant jsonBack = roundTrip(DebuggerVariant(json));
    EXPECT_EQ(jsonBack.kind(), 19u);
    EXPECT_EQ(jsonBack.toJson(), json);
    EXPECT_TRUE(jsonBack.text().isEmpty()); // not a text payload
    // Same kind, other content: equality has to compare the JSON itself.
    EXPECT_NE(DebuggerVariant(json), DebuggerVariant(JsonValue::parse(KString("[1]"))));

    const Color palette = Color::fromPalette(5);
    const DebuggerVariant colour = roundTrip(DebuggerVariant(palette));
    EXPECT_EQ(colour.kind(), 23u);
    EXPECT_EQ(colour.toColor(), palette); // the palette half survives
    EXPECT_EQ(colour.toString(), palette.toString());
    EXPECT_NE(DebuggerVariant(Color::fromArgb(0xFF000001)), DebuggerVariant(Color::fromArgb(0xFF000002)));
    // A value of another kind gives the default colour and does not turn its number into one.
    EXPECT_EQ(DebuggerVariant(7).toColor(), Color());

    const DebuggerVariant trace = roundTrip(DebuggerVariant(sampleTrace()));
    ASSERT_NE(trace.toTrace(), nullptr);
    // Compares the traces and not the pointers, since the one read back is a separate object.
    EXPECT_EQ(*trace.toTrace(), *sampleTrace());
    EXPECT_EQ(trace.toString(), KString("2 microsteps"));
    // Changes a single bit, the reverse mark on the 7 in the second microstep. Name, number and
    // all other steps stay the same, so the values differ only if equality looks at every flag.
    Vador::TransitionTrace::Microsteps changed = sampleTrace()->microsteps();
    changed[1][0] &= ~Vador::TransitionTrace::ReverseBit;
    EXPECT_NE(trace,
        DebuggerVariant(std::make_shared<const Vador::TransitionTrace>(
            Vador::TransitionTrace::fromMicrosteps(KString("door"), -3, changed))));
    EXPECT_EQ(DebuggerVariant(KString("door")).toTrace(), nullptr);
}

TEST(DebuggerValues, Objects)
{
    EXPECT_EQ(DebuggerValues::ofObject(nullptr).kind(), 8u);
    EXPECT_EQ(DebuggerValues::ofObject(nullptr).toString(), KString("null"));
    // Declares no meta object of its own, so the text shown is the base class's name, Object.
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
        // Starts as 5, so the empty kind 0 at the end proves that the value was overwritten. The
        // bad payloads further down must leave the same 5 alone.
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
    // Announces count characters but sends only four bytes after the string's header. With a count
    // of 1000 a reader that trusted it would run far past the end.
    auto stringClaiming = [](uint32_t kind, uint32_t count) {
        KCPacket packet;
        packet << kind << uint32_t(0) << count << false;
        packet << uint32_t(0x41414141);
        return packet.payload();
    };
    // The second word is 1, so a location source is expected, and its length comes with no
    // characters at all. For 0xFFFFFFFF, adding any offset above 0 in 32 bits would wrap to a
    // small number and slip past a bounds check.
    auto locationClaiming = [](uint32_t count) {
        KCPacket packet;
        packet << uint32_t(2) << uint32_t(1) << count << true;
        return packet.payload();
    };
    // Good payloads, shortened by four bytes below. For the double that leaves half of its 8
    // bytes.
    const KString full = wire(DebuggerVariant(1e10));
    const KString colour = wire(DebuggerVariant(Color::fromArgb(0xFF102030)));
    const KString trace = wire(DebuggerVariant(sampleTrace()));
    // Carries one 32-bit value whatever the two counts say. 0x40000000 steps of four bytes each
    // come to exactly 2^32, which is 0 in 32 bits, and a negative count turns huge when taken as
    // unsigned. Counts therefore have to be checked against the bytes left before anything is
    // sized by them.
    auto traceClaiming = [](int32_t steps, int32_t values) {
        KCPacket packet;
        packet << uint32_t(39) << uint32_t(0) << KString("m") << int32_t(0) << steps << values << int32_t(1);
        return packet.payload();
    };
    const Case cases[] = {
        {"string item longer than the payload", stringClaiming(6, 1000)},
        {"text kind longer than the payload", stringClaiming(31, 0x7FFFFFFF)},
        {"location source longer than the payload", locationClaiming(0xFFFFFFFF)},
        {"double cut short", full.left(full.length() - 4)},
        {"colour cut short", colour.left(colour.length() - 4)},
        {"json text longer than the payload", stringClaiming(19, 64)},
        {"trace cut inside its last step", trace.left(trace.length() - 4)},
        {"trace claiming more steps than fit", traceClaiming(0x40000000, 1)},
        {"trace step claiming more values than fit", traceClaiming(1, 1000)},
        {"trace with a negative step count", traceClaiming(-1, 0)},
        {"trace step with a negative value count", traceClaiming(1, -2)},
        {"no kind word", KString("ab")},
    };
    for (const Case& c : cases) {
        size_t offset = 0;
        DebuggerVariant out(5);
        // Capturing starts and ends within each case, so the one expected line belongs to this
        // payload alone.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(DebuggerValues::read(c.bytes.constData(), c.bytes.length(), &offset, &out)) << c.what;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what;
        // The offset moves only on success, even where the kind word and the location were read
        // before the failure.
        EXPECT_EQ(offset, 0u) << c.what;
        EXPECT_EQ(out.toInt(), 5) << c.what; // untouched
    }
}

} // namespace
