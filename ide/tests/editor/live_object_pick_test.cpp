// Packets of picking in a running preview, against a Python device peer:
// packet 60 read within its payload, packet 58 as the device reads it.
#include "ide/editor/live_object_pick.h"
#include "support/ide_test_support.h"
#include "support/pick_peer.h"

#include <gtest/gtest.h>

#include <string>

using IdeTest::hexOf;
using IdeTest::s;

TEST(LiveObjectPick, ReadsPicksWithinTheirPayload)
{
    struct Case {
        std::string arguments;
        size_t keys;
    };
    const Case cases[] = {
        {"pick build-7 2 3,9,1 4,9,0", 2},
        {"pick build-7 2147483647 3,9,1", 1}, // the count overstates: one record follows
        {"cut build-7 2 3,9,1 4,9,0 40", 1}, // cut inside the second record
        {"pick build-7 0 3,9,1", 0}, {"pick build-7 -5 3,9,1", 0}, {"cut build-7 2 3,9,1 10", 0},
        {"cut build-7 2 3,9,1 30", 0}, // cut inside the build id
    };
    for (const Case& c : cases) {
        const LivePick::Pick pick =
            LivePick::readPick(IdeTest::packetFromHex(LivePick::PickedObjects, IdeTest::pickPeer(c.arguments)));
        EXPECT_EQ(pick.keys.size(), c.keys) << c.arguments;
    }
    const LivePick::Pick pick =
        LivePick::readPick(IdeTest::packetFromHex(60, IdeTest::pickPeer("pick build-7 2 3,9,1 4,9,0")));
    EXPECT_EQ(s(pick.buildId), "build-7");
    EXPECT_EQ(pick.keys[1], (LiveObjectKey{4, 9, 0}));
}

TEST(LiveObjectPick, HighlightPacketsAsTheDeviceReadsThem)
{
    EXPECT_EQ(IdeTest::pickPeer("read " + hexOf(LivePick::highlight({3, 9, 1}, true))), "1 3,9,1 true");
    EXPECT_EQ(IdeTest::pickPeer("read " + hexOf(LivePick::highlight({3, 9, 1}, false))), "1 3,9,1 false");
    EXPECT_EQ(LivePick::highlight({}, true).type(), 58);
    EXPECT_EQ(LivePick::settingsFlags(5).type(), 59);
}
