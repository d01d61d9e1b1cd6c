#pragma once

#include "core/string/kstring.h"

#include <cstdint>

struct sockaddr;

// An IPv4 or IPv6 address of the preview link. IPv6 keeps its 16 bytes in
// network order; IPv4 keeps a host-order uint32 in the first 4 bytes.
struct LinkAddress {
    // 1 for IPv6, 0 for IPv4.
    int32_t family = 0;
    uint8_t bytes[16] = {};

    static LinkAddress ipv4(uint32_t hostOrder);
    static LinkAddress ipv6(const uint8_t networkOrder[16]);
    // An AF_INET or AF_INET6 socket address; anything else is 0.0.0.0.
    static LinkAddress fromSocketAddress(const sockaddr* address);
    // Dotted decimal, or an IPv6 address in any form inet_pton reads (with or
    // without brackets). False, leaving *out alone, for other text.
    static bool fromText(const KString& text, LinkAddress* out);

    uint32_t ipv4Value() const;
    bool isAllZero() const;
    // IPv6 in fe80::/10 or IPv4 in 169.254.0.0/16.
    bool isLinkLocal() const;
    bool isLoopback() const;
    // "%u.%u.%u.%u", or eight groups of four lower-case hexadecimal digits
    // joined by ':' and never shortened.
    KString toString() const;

    bool operator==(const LinkAddress& other) const;
};
