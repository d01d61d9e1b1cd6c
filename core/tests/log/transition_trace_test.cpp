/*
 * Builds traces from flat word lists in which a flag bit closes each microstep, and checks their
 * text, equality and packet form. One helper makes traces of a known shape, the other sends a
 * trace through a packet and back and checks that the reader used up the payload. The last test
 * writes packets by hand with counts that exceed the bytes behind them, which the reader has to
 * refuse with a null trace and one log line.
 */
#include "core/log/kc_packet.h"
#include "core/log/kc_packet_reader.h"
#include "core/log/transition_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vador::TransitionTrace;

namespace {

constexpr uint32_t Last = TransitionTrace::LastOfMicrostepBit;

// Two words per microstep, the second closing it, n times.
TransitionTrace pairs(int n, const KString& identity = KString("build-7"), int32_t compound = 4)
{
    std::vector<uint32_t> words;
    for (int i = 0; i < n; ++i) {
        // For n = 2 the words are 0, 1|Last, 2, 3|Last, which build splits into two microsteps of
        // two words each.
        words.push_back(uint32_t(2 * i));
        words.push_back(uint32_t(2 * i + 1) | Last);
    }
    return TransitionTrace::build(identity, compound, words.data(), words.size());
}

TransitionTrace roundTrip(const TransitionTrace& trace, bool* read = nullptr)
{
    KCPacket packet;
    trace.write(packet);
    KCPacketReader reader(packet.payload().constData(), size_t(packet.payload().length()));
    // The target starts as a real trace, so a read that leaves it untouched cannot pass for one
    // that produced a null trace.
    TransitionTrace out = pairs(1);
    const bool ok = TransitionTrace::read(reader, &out);
    if (read)
        *read = ok;
    // Bytes left over would mean that write and read disagree on the layout, even if the traces
    // happened to be equal.
    EXPECT_EQ(reader.bytesLeft(), 0u);
    return out;
}

} // namespace

TEST(TransitionTrace, BuildAndText)
{
    // A default trace and one built from zero words are both null, and a null trace still answers
    // with no microsteps and compound 0.
    const TransitionTrace null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.toString(), KString("0 microsteps"));
    EXPECT_TRUE(null.microsteps().empty());
    EXPECT_EQ(null.compoundId(), 0);
    EXPECT_TRUE(TransitionTrace::build(KString("x"), 1, nullptr, 0).isNull());

    EXPECT_EQ(pairs(1).toString(), KString("1 microstep"));
    const TransitionTrace halted = pairs(50);
    EXPECT_EQ(halted.toString(), KString("50 microsteps"));
    ASSERT_EQ(halted.microsteps().size(), 50u);
    for (const std::vector<uint32_t>& step : halted.microsteps()) {
        ASSERT_EQ(step.size(), 2u);
        // The closing bit stays in the stored words, so readers of a microstep must mask it off to
        // get the plain number.
        EXPECT_FALSE(step[0] & Last);
        EXPECT_TRUE(step[1] & Last);
    }
    // Words after the last closing word are dropped; a list without any
    // closed microstep still makes a (non-null) trace of none.
    const uint32_t open[] = {5 | Last, 6, 7};
    EXPECT_EQ(TransitionTrace::build(KString("b"), 2, open, 3).microsteps(), (TransitionTrace::Microsteps{{5 | Last}}));
    const uint32_t unclosed[] = {9};
    const TransitionTrace none = TransitionTrace::build(KString("b"), 2, unclosed, 1);
    EXPECT_FALSE(none.isNull());
    EXPECT_EQ(none.toString(), KString("0 microsteps"));
}

TEST(TransitionTrace, Equality)
{
    EXPECT_EQ(pairs(3), pairs(3));
    EXPECT_EQ(TransitionTrace(), TransitionTrace());
    EXPECT_NE(pairs(3), TransitionTrace());
    EXPECT_NE(pairs(3), pairs(2));
    EXPECT_NE(pairs(3), pairs(3, KString("build-8")));
    EXPECT_NE(pairs(3), pairs(3, KString("build-7"), 5));
    TransitionTrace::Microsteps reversed = pairs(3).microsteps();
    // Identity, compound and word count stay the same here, so a single direction bit has to be
    // enough to make two traces differ.
    reversed[1][0] |= TransitionTrace::ReverseBit;
    EXPECT_NE(pairs(3), TransitionTrace::fromMicrosteps(KString("build-7"), 4, reversed));
    const TransitionTrace shared = pairs(2);
    const TransitionTrace copy = shared;
    // Equal addresses show that a copy shares the list of microsteps with its source and does not
    // duplicate it.
    EXPECT_EQ(&copy.microsteps(), &shared.microsteps());
}

TEST(TransitionTrace, PacketRoundTrips)
{
    bool read = false;
    EXPECT_EQ(roundTrip(pairs(50), &read), pairs(50));
    EXPECT_TRUE(read);
    EXPECT_EQ(roundTrip(pairs(2, KString::fromUtf16(u"\u00e9t\u00e9"), -9)),
        pairs(2, KString::fromUtf16(u"\u00e9t\u00e9"), -9));
    // A null trace must come back null, while the anonymous one below, with equally empty identity
    // and compound, must not: the microsteps tell them apart.
    EXPECT_TRUE(roundTrip(TransitionTrace()).isNull());
    // An empty identity and compound 0 with microsteps stays a trace.
    const TransitionTrace anonymous = pairs(2, KString(), 0);
    const TransitionTrace back = roundTrip(anonymous);
    EXPECT_FALSE(back.isNull());
    EXPECT_EQ(back, anonymous);
}

// Counts from a peer are checked against the bytes left before anything is
// reserved; reads past the end give 0 and the empty string.
TEST(TransitionTrace, RefusesCountsBeyondThePayload)
{
    struct Case {
        const char* what;
        uint32_t microsteps;
        uint32_t words;
        bool expectRefusal;
    };
    const Case cases[] = {
        {"microstep count of 4 billion", 0xFFFFFFFF, 1, true},
        {"word count of 4 billion", 1, 0xFFFFFFFF, true},
        {"word count one past the bytes", 1, 2, true},
        {"counts that fit", 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KCPacket packet;
        // This is the wire order: identity, compound, number of microsteps, then for the microstep
        // its word count and words. One word of 4 bytes follows the counts, so a word count of 1
        // fits and 2 is already refused.
        packet << KString("id") << int32_t(3) << c.microsteps << c.words << uint32_t(7 | Last);
        KCPacketReader reader(packet.payload().constData(), size_t(packet.payload().length()));
        TransitionTrace out = pairs(1);
        testing::internal::CaptureStdout();
        const bool ok = TransitionTrace::read(reader, &out);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, !c.expectRefusal);
        // A refused read must also clear the target, which was set to a real trace above, so that
        // no caller goes on with old or partial data.
        EXPECT_EQ(out.isNull(), c.expectRefusal);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.expectRefusal ? 1 : 0) << log;
    }

    KCPacketReader empty(nullptr, 0);
    EXPECT_EQ(empty.readInt32(), 0);
    EXPECT_EQ(empty.readString(), KString());
    // Reading past the end does not fail by itself; it gives zero values and sets this flag, which
    // has to be checked afterwards.
    EXPECT_TRUE(empty.overrun());
    TransitionTrace out = pairs(1);
    // The four bytes announce a string of length 2 and then end, so the identity itself is cut
    // off.
    KCPacketReader cut("\x02\x00\x00\x00", 4);
    EXPECT_FALSE(TransitionTrace::read(cut, &out));
    EXPECT_TRUE(out.isNull());
}
