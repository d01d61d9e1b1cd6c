/*
 * Decodes one packet's payload item by item, in the order the items were laid down. Numbers go
 * through take(), which checks the byte count and copies; strings do their own check, a transition
 * trace goes to a KCPacketReader, and the composite readers are built from the simpler ones. The
 * position is the only state that changes, so callers must read items in the written order: one
 * read skipped or added shifts what the later ones see. Failure is not reported, so a zero may be
 * a real value or a payload that ran out.
 */
#include "core/log/kc_packet_stream.h"

#include "core/color/color.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/log/kc_packet_reader.h"
#include "core/log/transition_trace.h"

#include <bit>
#include <cstring>
#include <string>

// Copies count bytes from the position and advances, or leaves everything
// as it is when fewer remain. Items are little-endian; so is every host we
// build for, which the static_assert below keeps honest.
bool KCPacketStream::take(void* out, int count)
{
    static_assert(std::endian::native == std::endian::little, "payload items are little-endian");
    // The check comes before the copy, so a short read touches neither out nor the position: with
    // 10 payload bytes and position 8, a 4-byte read finds 2 left and is refused.
    if (int64_t(m_payload.length()) - m_position < count)
        return false;
    std::memcpy(out, m_payload.constData() + m_position, size_t(count));
    m_position += count;
    return true;
}

KCPacketStream& KCPacketStream::operator>>(int32_t& value)
{
    // take() leaves its target alone on a short payload, so the zero has to be stored first.
    value = 0;
    take(&value, 4);
    return *this;
}

KCPacketStream& KCPacketStream::operator>>(uint32_t& value)
{
    value = 0;
    take(&value, 4);
    return *this;
}

KCPacketStream& KCPacketStream::operator>>(uint16_t& value)
{
    uint32_t word = 0;
    *this >> word;
    value = uint16_t(word & 0xFFFF);
    return *this;
}

KCPacketStream& KCPacketStream::operator>>(bool& value)
{
    uint32_t word = 0;
    *this >> word;
    value = word != 0;
    return *this;
}

KCPacketStream& KCPacketStream::operator>>(float& value)
{
    value = 0.0f;
    take(&value, 4);
    return *this;
}

KCPacketStream& KCPacketStream::operator>>(double& value)
{
    value = 0.0;
    take(&value, 8);
    return *this;
}

KCPacketStream& KCPacketStream::operator>>(uint64_t& value)
{
    value = 0;
    take(&value, 8);
    return *this;
}

KCPacketStream& KCPacketStream::operator>>(KString& text)
{
    text = KString();
    int32_t count = 0;
    int32_t wide = 0;
    *this >> count >> wide;
    // A count of zero or less consumes the header words only and leaves the text empty.
    if (count <= 0)
        return *this;
    // In 64 bits: a length near 2^31 must not wrap into a small size.
    const int64_t bytes = int64_t(count) * (wide ? 2 : 1);
    // Rounds up to a multiple of four: 5 narrow characters occupy 8 bytes, and 3 wide units are 6
    // bytes, also padded to 8.
    const int64_t padded = (bytes + 3) & ~int64_t(3);
    if (padded > remaining())
        return *this;
    const char* data = m_payload.constData() + m_position;
    if (wide) {
        // Units are assembled byte by byte because the data need not be aligned for char16_t; the
        // bytes 0x41 0x04 give 0x0441.
        std::u16string units(size_t(count), u'\0');
        for (int32_t i = 0; i < count; ++i) {
            const auto lo = static_cast<unsigned char>(data[2 * i]);
            const auto hi = static_cast<unsigned char>(data[2 * i + 1]);
            units[size_t(i)] = char16_t(lo | hi << 8);
        }
        text = KString::fromUtf16(units.data(), count);
    } else {
        text = KString(data, count);
    }
    // The padding is skipped too, or the next item would start inside it. The cast loses nothing,
    // as padded is at most remaining(), itself an int.
    m_position += int(padded);
    return *this;
}

KCPacketStream& KCPacketStream::operator>>(JsonValue& value)
{
    KString text;
    *this >> text;
    value = JsonValue::parse(text);
    return *this;
}

KCPacketStream& KCPacketStream::operator>>(LinkObjectReference& reference)
{
    return *this >> reference.compoundId >> reference.instanceId >> reference.objectIndex;
}

KCPacketStream& KCPacketStream::operator>>(DebuggerVariant& value)
{
    value = DebuggerVariant();
    uint32_t kind = 0;
    int32_t hasLocation = 0;
    *this >> kind >> hasLocation;
    KString source;
    uint32_t position = 0;
    // Only exactly 1 announces a location. Its two items lie ahead of the value, so they must be
    // consumed before the switch.
    if (hasLocation == 1)
        *this >> source >> position;
    switch (kind) {
    case DebuggerVariant::Empty:
        // A location read for an empty value is consumed but not kept.
        return *this;
    case DebuggerVariant::Bool: {
        bool b = false;
        *this >> b;
        value = DebuggerVariant(b);
        break;
    }
    case DebuggerVariant::Int: {
        uint32_t bits = 0;
        *this >> bits;
        value = DebuggerVariant(int(bits));
        break;
    }
    case DebuggerVariant::UInt: {
        bool named = false;
        uint32_t number = 0;
        *this >> named >> number;
        value = DebuggerVariant(unsigned(number));
        // The name item follows only when the flag is set; reading it regardless would swallow the
        // start of the next item.
        if (named) {
            KString name;
            *this >> name;
            value.setEnumText(name);
        }
        break;
    }
    case DebuggerVariant::Float: {
        float f = 0.0f;
        *this >> f;
        value = DebuggerVariant(f);
        break;
    }
    case DebuggerVariant::Double: {
        double d = 0.0;
        *this >> d;
        value = DebuggerVariant(d);
        break;
    }
    case DebuggerVariant::Json: {
        JsonValue json;
        *this >> json;
        value = DebuggerVariant(json);
        break;
    }
    case DebuggerVariant::Color: {
        uint64_t word = 0;
        *this >> word;
        value = DebuggerVariant(::Color(word));
        break;
    }
    case DebuggerVariant::TransitionTrace: {
        // The trace's own bounded reader; a trace that does not fit reads as
        // an empty one and consumes nothing.
        KCPacketReader reader(m_payload.constData() + m_position, size_t(remaining()));
        Vador::TransitionTrace trace;
        if (Vador::TransitionTrace::read(reader, &trace))
            m_position += int(reader.position());
        else
            trace = Vador::TransitionTrace();
        value = DebuggerVariant(std::make_shared<const Vador::TransitionTrace>(std::move(trace)));
        break;
    }
    default: {
        KString text;
        *this >> text;
        value = kind == DebuggerVariant::String ? DebuggerVariant(text) : DebuggerVariant::withText(kind, text);
        break;
    }
    }
    // Set last, because the cases above replace value as a whole and would discard a location set
    // earlier.
    if (hasLocation == 1)
        value.setLocation(source, position);
    return *this;
}
