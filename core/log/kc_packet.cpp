/*
 * Builds a payload by appending items and wraps it in a frame. Signed, bool and floating values
 * are reduced to unsigned words, which putLittle lays out byte by byte; strings, JSON, variants
 * and references are composed from those items. Items carry no type tag, so a reader must take
 * them in the order they were written.
 */
#include "core/log/kc_packet.h"

#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"

#include <cstring>

KCPacket::KCPacket(int type, const KString& payload) : m_type(type)
{
    // The payload is bytes: UTF-16 text is kept as its units' bytes.
    if (payload.isUtf16())
        appendBytes(payload.constUtf16Data(), payload.length() * 2);
    else
        m_payload = payload;
}

void KCPacket::appendBytes(const void* bytes, int count)
{
    if (count > 0)
        m_payload.append(static_cast<const char*>(bytes), count);
}

// Shifting makes the result independent of the host's byte order: 0x0102 in 4 bytes becomes 02 01
// 00 00.
static void putLittle(char* out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
}

KCPacket& KCPacket::operator<<(int32_t value)
{
    return *this << uint32_t(value);
}

KCPacket& KCPacket::operator<<(uint32_t value)
{
    char b[4];
    putLittle(b, value, 4);
    appendBytes(b, 4);
    return *this;
}

KCPacket& KCPacket::operator<<(int64_t value)
{
    return *this << uint64_t(value);
}

KCPacket& KCPacket::operator<<(uint64_t value)
{
    char b[8];
    putLittle(b, value, 8);
    appendBytes(b, 8);
    return *this;
}

KCPacket& KCPacket::operator<<(bool value)
{
    return *this << int32_t(value ? -1 : 0);
}

KCPacket& KCPacket::operator<<(float value)
{
    uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, sent as 00
    // 00 80 3F.
    std::memcpy(&bits, &value, 4);
    return *this << bits;
}

KCPacket& KCPacket::operator<<(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return *this << bits;
}

KCPacket& KCPacket::operator<<(const KString& text)
{
    // The count is in code units, without padding. The 8-bit text "abc" gives 3, 0, then three
    // bytes and one zero: 12 bytes in all.
    const int count = text.length();
    *this << int32_t(count) << text.isUtf16();
    int bytes = 0;
    if (text.isUtf16()) {
        const KChar* units = text.constUtf16Data();
        for (int i = 0; i < count; ++i) {
            char b[2];
            putLittle(b, units[i].unicode(), 2);
            appendBytes(b, 2);
        }
        bytes = count * 2;
    } else {
        appendBytes(text.constData(), count);
        bytes = count;
    }
    static const char zeros[4] = {0, 0, 0, 0};
    // Without this test a length already divisible by 4 would get four extra zeros.
    if (bytes % 4)
        appendBytes(zeros, 4 - bytes % 4);
    return *this;
}

KCPacket& KCPacket::operator<<(const JsonValue& value)
{
    // Undefined members and elements keep their literal; an undefined value
    // itself travels as the empty text, which reads back as undefined.
    return *this << (value.isUndefined() ? KString() : value.toJson(JsonValue::WriteUndefined));
}

KCPacket& KCPacket::operator<<(const DebuggerVariant& value)
{
    value.write(*this);
    return *this;
}

KCPacket& KCPacket::operator<<(const LinkObjectReference& reference)
{
    return *this << reference.compoundId << reference.instanceId << reference.objectIndex;
}

KString KCPacket::frame() const
{
    KString out;
    // Counts the type word but not itself: a 12-byte payload gives length 16 and a frame of 20
    // bytes, as wireSize tells.
    const uint32_t length = uint32_t(m_payload.length()) + 4;
    const uint32_t type = uint32_t(m_type);
    char head[8];
    for (int i = 0; i < 4; ++i) {
        head[i] = char((length >> (24 - 8 * i)) & 0xFF);
        head[4 + i] = char((type >> (24 - 8 * i)) & 0xFF);
    }
    out.append(head, 8);
    out += m_payload;
    return out;
}
