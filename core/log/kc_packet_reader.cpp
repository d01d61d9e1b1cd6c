/*
 * Walks a borrowed byte buffer with one offset that never passes its end; the bytes must outlive
 * the reader. Callers can read several items and check overrun once afterwards.
 */
#include "core/log/kc_packet_reader.h"

#include <cstring>
#include <string>

uint32_t KCPacketReader::readUInt32()
{
    // Moving to the end makes every later read fail too, instead of resuming in the middle of an
    // item.
    if (bytesLeft() < 4) {
        m_overrun = true;
        m_at = m_size;
        return 0;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(m_bytes + m_at);
    m_at += 4;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

int32_t KCPacketReader::readInt32()
{
    return static_cast<int32_t>(readUInt32());
}

KString KCPacketReader::readString()
{
    const uint32_t count = readUInt32();
    const bool wide = readUInt32() != 0;
    if (m_overrun)
        return KString();
    // In 32 bits, a wide count of 0x80000000 would double to 0 and pass the bounds check.
    const uint64_t bytes = uint64_t(count) * (wide ? 2 : 1);
    // Rounds up to whole words: 6 bytes become 8.
    const uint64_t padded = (bytes + 3) & ~uint64_t(3);
    if (padded > bytesLeft() || count > uint32_t(INT32_MAX)) {
        m_overrun = true;
        m_at = m_size;
        return KString();
    }
    const char* data = m_bytes + m_at;
    m_at += size_t(padded);
    if (!wide)
        return KString(data, int(count));
    std::u16string units(count, u'\0');
    for (uint32_t i = 0; i < count; ++i) {
        const auto lo = static_cast<unsigned char>(data[i * 2]);
        const auto hi = static_cast<unsigned char>(data[i * 2 + 1]);
        units[i] = static_cast<char16_t>(lo | (hi << 8));
    }
    return KString::fromUtf16(units.data(), int(count));
}
