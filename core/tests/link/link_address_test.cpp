#include "core/link/link_address.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

LinkAddress parsed(const char* text)
{
    LinkAddress a;
    EXPECT_TRUE(LinkAddress::fromText(KString(text), &a)) << text;
    return a;
}

} // namespace

TEST(LinkAddress, TextFormsAndLinkLocalRanges)
{
    struct Case {
        const char* in;
        const char* text;
        bool linkLocal;
    };
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20", false},
        {"169.254.0.1", "169.254.0.1", true},
        {"169.254.255.255", "169.254.255.255", true},
        {"169.255.0.1", "169.255.0.1", false},
        {"169.253.255.255", "169.253.255.255", false},
        {"::1", "0000:0000:0000:0000:0000:0000:0000:0001", false},
        {"[2001:db8::a:0]", "2001:0db8:0000:0000:0000:0000:000a:0000", false},
        {"fe80::1", "fe80:0000:0000:0000:0000:0000:0000:0001", true},
        {"febf:ffff::", "febf:ffff:0000:0000:0000:0000:0000:0000", true},
        {"fec0::1", "fec0:0000:0000:0000:0000:0000:0000:0001", false},
        {"fe7f::1", "fe7f:0000:0000:0000:0000:0000:0000:0001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const LinkAddress a = parsed(c.in);
        EXPECT_EQ(a.toString(), KString(c.text));
        EXPECT_EQ(a.isLinkLocal(), c.linkLocal);
    }
    LinkAddress untouched = LinkAddress::ipv4(7);
    EXPECT_FALSE(LinkAddress::fromText(KString("host.local"), &untouched));
    EXPECT_EQ(untouched, LinkAddress::ipv4(7));
}

TEST(LinkAddress, LayoutAndEquality)
{
    const LinkAddress v4 = parsed("10.1.2.3");
    EXPECT_EQ(v4.family, 0);
    EXPECT_EQ(v4.ipv4Value(), 0x0A010203u);
    const LinkAddress v6 = parsed("2001:db8::1");
    EXPECT_EQ(v6.family, 1);
    EXPECT_EQ(v6.bytes[0], 0x20);
    EXPECT_EQ(v6.bytes[15], 0x01);

    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(0x0A010203u);
    EXPECT_EQ(LinkAddress::fromSocketAddress(reinterpret_cast<sockaddr*>(&in)), v4);

    // Equal only within a family: 0.0.0.0 is not ::.
    EXPECT_NE(LinkAddress::ipv4(0), parsed("::"));
    EXPECT_TRUE(LinkAddress().isAllZero());
    EXPECT_TRUE(parsed("::").isAllZero());
    EXPECT_TRUE(parsed("127.0.0.1").isLoopback());
    EXPECT_TRUE(parsed("::1").isLoopback());
}
