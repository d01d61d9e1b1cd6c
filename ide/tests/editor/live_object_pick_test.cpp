// Packets of picking in a running preview, against a Python device peer:
// packet 60 read within its payload, packet 58 as the device reads it.
#include "ide/editor/live_object_pick.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using IdeTest::s;

namespace {

std::string peer(const std::string& arguments)
{
    const std::string command = std::string("python3 ") + KIVO_PICK_PEER + " " + arguments;
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pipe)
        ::pclose(pipe);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

KCPacket fromHex(int type, const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return KCPacket(type, KString(bytes.data(), int(bytes.size())));
}

std::string hexOf(const KCPacket& packet)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const KString& p = packet.payload();
    for (int i = 0; i < p.length(); ++i) {
        const auto c = static_cast<unsigned char>(p.constData()[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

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
        const LivePick::Pick pick = LivePick::readPick(fromHex(LivePick::PickedObjects, peer(c.arguments)));
        EXPECT_EQ(pick.keys.size(), c.keys) << c.arguments;
    }
    const LivePick::Pick pick = LivePick::readPick(fromHex(60, peer("pick build-7 2 3,9,1 4,9,0")));
    EXPECT_EQ(s(pick.buildId), "build-7");
    EXPECT_EQ(pick.keys[1], (LiveObjectKey{4, 9, 0}));
}

TEST(LiveObjectPick, HighlightPacketsAsTheDeviceReadsThem)
{
    EXPECT_EQ(peer("read " + hexOf(LivePick::highlight({3, 9, 1}, true))), "1 3,9,1 true");
    EXPECT_EQ(peer("read " + hexOf(LivePick::highlight({3, 9, 1}, false))), "1 3,9,1 false");
    EXPECT_EQ(LivePick::highlight({}, true).type(), 58);
    EXPECT_EQ(LivePick::settingsFlags(5).type(), 59);
}
