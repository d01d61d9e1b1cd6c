#pragma once

#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>

// Reads the little-endian, 4-byte aligned items of a preview-link payload
// (what KCPacket writes). Reads past the end give 0 and the empty string and
// mark the reader as overrun; nothing is ever read outside the bytes.
class KCPacketReader {
public:
    KCPacketReader(const char* bytes, size_t size) : m_bytes(bytes), m_size(bytes ? size : 0) { }

    int32_t readInt32();
    uint32_t readUInt32();
    // Length in code units, the wide flag (0 or -1), the units, padding.
    KString readString();

    size_t position() const { return m_at; }
    size_t bytesLeft() const { return m_size - m_at; }
    bool overrun() const { return m_overrun; }

private:
    const char* m_bytes;
    size_t m_size;
    size_t m_at = 0;
    bool m_overrun = false;
};
