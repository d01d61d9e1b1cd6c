#pragma once

#include "core/log/kc_packet.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

// An object of a running preview: the debug compound it is declared in, the
// high half of its live id (never 0 from the device) and its index in the
// compound, counted through nested compounds. Three little-endian words on
// the wire, in this order.
struct LiveObjectKey {
    int32_t compound = 0;
    int32_t tag = 0;
    int32_t index = 0;
    friend bool operator==(const LiveObjectKey& a, const LiveObjectKey& b)
    {
        return a.compound == b.compound && a.tag == b.tag && a.index == b.index;
    }
};
static_assert(sizeof(LiveObjectKey) == 12);

namespace LivePick {

// The preview link's packet types of picking.
constexpr int PickFindMode = 15; // device: bool, open (true) or close the find bar
constexpr int HighlightObjects = 58; // to the device: count, keys, bool on
constexpr int SettingsFlags = 59; // to the device: int32 flags; bit 0 lets the user pick
constexpr int PickedObjects = 60; // device: build id, count, keys
constexpr int32_t FindModeFlag = 1;

// A pick as the device reports it. The count word is not trusted: reading
// stops at the payload's end, so a count larger than the records that
// follow reads only those.
struct Pick {
    KString buildId;
    std::vector<LiveObjectKey> keys;
};
Pick readPick(const KCPacket& packet);
// Packet 15's one word (a bool); false when the payload is too short.
bool readFindMode(const KCPacket& packet, bool& open);

// Highlights (on) or un-highlights one object on the device.
KCPacket highlight(const LiveObjectKey& key, bool on);
KCPacket settingsFlags(int32_t flags);

} // namespace LivePick
