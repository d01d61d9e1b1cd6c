/*
 * Translates between raw preview packets and pick data: the readers take fields from a payload in
 * wire order and check for overrun, the builders stream their arguments into a new packet. The
 * functions share no state.
 */
#include "ide/editor/live_object_pick.h"

#include "core/log/kc_packet_reader.h"

#include <algorithm>

namespace LivePick {

Pick readPick(const KCPacket& packet)
{
    Pick pick;
    const KString& payload = packet.payload();
    KCPacketReader reader(payload.constData(), size_t(payload.length()));
    pick.buildId = reader.readString();
    const int32_t count = reader.readInt32();
    // A count of zero or less stops here with only the build id, before the cast to size_t could
    // turn a negative into a huge number.
    if (reader.overrun() || count < 1)
        return pick;
    // Bounds the reservation by the bytes present: a count of 1000 with 30 bytes left gives 30 /
    // 12 = 2 keys.
    const size_t room = reader.bytesLeft() / sizeof(LiveObjectKey);
    const size_t n = std::min(size_t(count), room);
    pick.keys.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        LiveObjectKey key;
        key.compound = reader.readInt32();
        key.tag = reader.readInt32();
        key.index = reader.readInt32();
        if (reader.overrun())
            break;
        pick.keys.push_back(key);
    }
    return pick;
}

bool readFindMode(const KCPacket& packet, bool& open)
{
    const KString& payload = packet.payload();
    KCPacketReader reader(payload.constData(), size_t(payload.length()));
    const int32_t word = reader.readInt32();
    if (reader.overrun())
        return false;
    open = word != 0;
    return true;
}

KCPacket highlight(const LiveObjectKey& key, bool on)
{
    KCPacket packet(HighlightObjects);
    packet << int32_t(1) << key.compound << key.tag << key.index << on;
    return packet;
}

KCPacket settingsFlags(int32_t flags)
{
    KCPacket packet(SettingsFlags);
    packet << flags;
    return packet;
}

} // namespace LivePick
