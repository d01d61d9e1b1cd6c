#pragma once

#include "core/log/object_reference.h"
#include "core/string/kstring.h"

#include <cstdint>

class DebuggerVariant;
class JsonValue;

// One message of the preview link: a type and a payload of little-endian
// items, each padded to 4 bytes. On the wire a frame is a big-endian length
// (4 plus the payload's byte count), a big-endian type and the payload.
class KCPacket {
public:
    explicit KCPacket(int type = 0) : m_type(type) { }
    // A packet whose whole payload is the given bytes, as they are.
    KCPacket(int type, const KString& payload);

    int type() const { return m_type; }
    const KString& payload() const { return m_payload; }
    // Payload bytes plus the length and type words of the frame.
    int wireSize() const { return m_payload.length() + 8; }
    // The frame as it travels: length, type, payload.
    KString frame() const;

    KCPacket& operator<<(int32_t value);
    KCPacket& operator<<(uint32_t value);
    KCPacket& operator<<(int64_t value);
    KCPacket& operator<<(uint64_t value);
    // The int32 0 or -1.
    KCPacket& operator<<(bool value);
    KCPacket& operator<<(float value);
    KCPacket& operator<<(double value);
    // Length in code units, a bool telling UTF-16, the units, zero padding.
    KCPacket& operator<<(const KString& text);
    KCPacket& operator<<(const char* text) { return *this << KString(text); }
    // The JSON text, undefined values written, as a string item.
    KCPacket& operator<<(const JsonValue& value);
    // Kind, location flag [source, position], the value's items.
    KCPacket& operator<<(const DebuggerVariant& value);
    // Three int32 items.
    KCPacket& operator<<(const LinkObjectReference& reference);

private:
    void appendBytes(const void* bytes, int count);

    int m_type;
    KString m_payload;
};
