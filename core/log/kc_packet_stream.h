#pragma once

#include "core/log/kc_packet.h"
#include "core/string/kstring.h"

#include <cstdint>

class DebuggerVariant;
class JsonValue;

// Reads the items of one packet's payload in order. It never fails: a read
// that finds too few bytes left yields a zero value (0, false, 0.0, an empty
// string or value) and leaves the position where it was, so a reader of a
// short or hostile payload simply sees zeros.
class KCPacketStream {
public:
    explicit KCPacketStream(const KCPacket& packet) : m_payload(packet.payload()) { }

    KCPacketStream& operator>>(int32_t& value);
    KCPacketStream& operator>>(uint32_t& value);
    // Travels as an int32; the low 16 bits are kept.
    KCPacketStream& operator>>(uint16_t& value);
    // Any non-zero int32 is true.
    KCPacketStream& operator>>(bool& value);
    KCPacketStream& operator>>(float& value);
    KCPacketStream& operator>>(double& value);
    KCPacketStream& operator>>(uint64_t& value);
    // When the header words are there but the data is not, the text is empty
    // and the position stays just after the two header words.
    KCPacketStream& operator>>(KString& text);
    // A string item parsed as JSON; text that does not parse is undefined.
    KCPacketStream& operator>>(JsonValue& value);
    KCPacketStream& operator>>(DebuggerVariant& value);
    KCPacketStream& operator>>(LinkObjectReference& reference);

    // Payload bytes after the position.
    int remaining() const { return m_payload.length() - m_position; }
    int position() const { return m_position; }

private:
    bool take(void* out, int count);

    KString m_payload;
    int m_position = 0;
};
