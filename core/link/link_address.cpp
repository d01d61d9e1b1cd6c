/*
 * Converts link addresses between the 16-byte LinkAddress form, socket addresses and text, and
 * classifies and compares them. IPv4 values pass through ntohl on the way in and are held in host
 * order, while IPv6 bytes are copied as they arrive. Code that reads the bytes therefore has to
 * look at family first; only isAllZero can do without.
 */
#include "core/link/link_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>

LinkAddress LinkAddress::ipv4(uint32_t hostOrder)
{
    LinkAddress a;
    std::memcpy(a.bytes, &hostOrder, 4);
    return a;
}

LinkAddress LinkAddress::ipv6(const uint8_t networkOrder[16])
{
    LinkAddress a;
    a.family = 1;
    std::memcpy(a.bytes, networkOrder, 16);
    return a;
}

LinkAddress LinkAddress::fromSocketAddress(const sockaddr* address)
{
    if (!address)
        return LinkAddress();
    if (address->sa_family == AF_INET) {
        sockaddr_in in;
        std::memcpy(&in, address, sizeof in);
        return ipv4(ntohl(in.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        // Only the address is kept: port and scope id are dropped, so one link-local address seen
        // on two interfaces gives equal values.
        sockaddr_in6 in6;
        std::memcpy(&in6, address, sizeof in6);
        return ipv6(in6.sin6_addr.s6_addr);
    }
    return LinkAddress();
}

bool LinkAddress::fromText(const KString& text, LinkAddress* out)
{
    std::string s = text.toStdString();
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']')
        s = s.substr(1, s.size() - 2);
    in_addr v4;
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        *out = ipv4(ntohl(v4.s_addr));
        return true;
    }
    in6_addr v6;
    if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        *out = ipv6(v6.s6_addr);
        return true;
    }
    return false;
}

uint32_t LinkAddress::ipv4Value() const
{
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

bool LinkAddress::isAllZero() const
{
    for (uint8_t b : bytes)
        if (b)
            return false;
    return true;
}

bool LinkAddress::isLinkLocal() const
{
    // The mask keeps the top two bits of the second byte, so fe80 up to febf match and fec0 does
    // not.
    if (family == 1)
        return bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
    return (ipv4Value() >> 16) == 0xA9FE;
}

bool LinkAddress::isLoopback() const
{
    if (family != 1)
        return (ipv4Value() >> 24) == 127;
    for (int i = 0; i < 15; ++i)
        if (bytes[i])
            return false;
    return bytes[15] == 1;
}

KString LinkAddress::toString() const
{
    char text[48];
    if (family != 1) {
        const uint32_t v = ipv4Value();
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        return KString(text);
    }
    // Eight groups of four digits, seven colons and the terminator take 40 of the 48 bytes.
    int at = 0;
    for (int group = 0; group < 8; ++group)
        at += std::snprintf(text + at, sizeof text - size_t(at), group ? ":%02x%02x" : "%02x%02x", bytes[2 * group],
            bytes[2 * group + 1]);
    return KString(text);
}

bool LinkAddress::operator==(const LinkAddress& other) const
{
    if (family != other.family)
        return false;
    if (family == 1)
        return std::memcmp(bytes, other.bytes, 16) == 0;
    // Only the first four bytes count for IPv4; the other twelve are ignored.
    return ipv4Value() == other.ipv4Value();
}
