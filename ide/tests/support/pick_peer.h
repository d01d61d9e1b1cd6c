#pragma once

// The preview device's side of picking, played by tests/support/pick_peer.py:
// the payloads it writes (packet 60) and reads (packet 58), as hex.

#include "core/log/kc_packet.h"
#include "core/string/kstring.h"
#include "support/ide_test_support.h"

#include <cstdio>
#include <string>

namespace IdeTest {

// Runs the peer with the arguments and returns what it prints, less the
// final line break.
inline std::string pickPeer(const std::string& arguments)
{
    std::string out = commandOutput(std::string("python3 ") + KIVO_PICK_PEER + " " + arguments);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

inline KCPacket packetFromHex(int type, const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return KCPacket(type, KString(bytes.data(), int(bytes.size())));
}

inline std::string hexOf(const KCPacket& packet)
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

} // namespace IdeTest
