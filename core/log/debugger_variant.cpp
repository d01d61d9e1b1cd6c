/*
 * Holds a value as a kind plus either bits in a scalar union or a shared payload, and turns it
 * into text or packet items. The kind picks the branch in toString and write, while operator==
 * works on the raw scalar word and the payload. Payload readers check the payload's class with
 * dynamic_cast, so a mismatch gives an empty result. Copies share payload and location, and the
 * setters put a new object in place instead of changing the shared one.
 */
#include "core/log/debugger_variant.h"

#include "core/color/color.h"
#include "core/json/json_value.h"
#include "core/log/kc_packet.h"
#include "core/log/transition_trace.h"

#include <ostream>

using TextData = DebuggerVariant::GenericData<KString>;
using JsonData = DebuggerVariant::GenericData<JsonValue>;
using TraceData = DebuggerVariant::GenericData<Vador::TransitionTrace>;

// The unchecked cast relies on the caller: operator== compares the dynamic types before it calls
// equals.
bool TraceData::equals(const Generic& other) const
{
    const auto& theirs = static_cast<const TraceData&>(other).value;
    if (value == theirs)
        return true;
    // Two separate trace objects are compared by content; a null pointer equals only another null.
    return value && theirs && *value == *theirs;
}

DebuggerVariant::DebuggerVariant(bool value) : m_kind(Bool)
{
    m_scalar.b = value;
}
DebuggerVariant::DebuggerVariant(int value) : m_kind(Int)
{
    m_scalar.i = value;
}
DebuggerVariant::DebuggerVariant(unsigned value) : m_kind(UInt)
{
    m_scalar.u = value;
}
DebuggerVariant::DebuggerVariant(float value) : m_kind(Float)
{
    m_scalar.f = value;
}
DebuggerVariant::DebuggerVariant(double value) : m_kind(Double)
{
    m_scalar.d = value;
}
DebuggerVariant::DebuggerVariant(const KString& text) : m_kind(String)
{
    setText(text);
}

DebuggerVariant::DebuggerVariant(const JsonValue& value) : m_kind(Json)
{
    m_payload = std::make_shared<JsonData>(value);
}

DebuggerVariant::DebuggerVariant(::Color value) : m_kind(Color)
{
    m_scalar.word = value.value();
}

DebuggerVariant::DebuggerVariant(std::shared_ptr<const Vador::TransitionTrace> trace) : m_kind(TransitionTrace)
{
    m_payload = std::make_shared<TraceData>(std::move(trace));
}

::Color DebuggerVariant::toColor() const
{
    return m_kind == Color ? ::Color(m_scalar.word) : ::Color();
}

std::shared_ptr<const Vador::TransitionTrace> DebuggerVariant::toTrace() const
{
    // The kind alone proves nothing about the payload, since setPayload accepts any payload under
    // any kind. The dynamic_cast also turns a null payload into a null result.
    if (auto* data = m_kind == TransitionTrace ? dynamic_cast<const TraceData*>(m_payload.get()) : nullptr)
        return data->value;
    return nullptr;
}

JsonValue DebuggerVariant::toJson() const
{
    if (auto* data = m_kind == Json ? dynamic_cast<const JsonData*>(m_payload.get()) : nullptr)
        return data->value;
    return JsonValue();
}

DebuggerVariant DebuggerVariant::withText(uint32_t kind, const KString& text)
{
    DebuggerVariant v;
    v.m_kind = kind;
    v.setText(text);
    return v;
}

// The source keeps its kind, flag and scalar but loses payload and location, so a moved-from
// String still has kind String and reads as the empty text.
DebuggerVariant::DebuggerVariant(DebuggerVariant&& other) noexcept
    : m_kind(other.m_kind), m_enumFlag(other.m_enumFlag), m_scalar(other.m_scalar),
      m_location(std::move(other.m_location)), m_payload(std::move(other.m_payload))
{
}

DebuggerVariant& DebuggerVariant::operator=(DebuggerVariant&& other) noexcept
{
    if (this != &other) {
        m_kind = other.m_kind;
        m_enumFlag = other.m_enumFlag;
        m_scalar = other.m_scalar;
        m_location = std::move(other.m_location);
        m_payload = std::move(other.m_payload);
    }
    return *this;
}

void DebuggerVariant::setText(const KString& text)
{
    // An empty text is held as no payload at all, so two empty values match in operator== by their
    // null pointers. A non-empty text gets a new object because copies may still share the old
    // one.
    if (text.isEmpty())
        m_payload.reset();
    else
        m_payload = std::make_shared<TextData>(text);
}

void DebuggerVariant::setEnumText(const KString& name)
{
    // Other kinds are left untouched, as the flag has a meaning only beside a UInt scalar.
    if (m_kind != UInt)
        return;
    m_enumFlag = true;
    setText(name);
}

void DebuggerVariant::setLocation(const KString& source, uint32_t position)
{
    m_location.reset();
    if (!source.isEmpty() && position != 0)
        m_location = std::make_shared<Location>(Location{source, position});
}

KString DebuggerVariant::text() const
{
    // Gives the empty string for a null payload and for one of another class, such as the Json
    // payload.
    if (auto* data = dynamic_cast<const TextData*>(m_payload.get()))
        return data->value;
    return KString();
}

KString DebuggerVariant::toString() const
{
    switch (m_kind) {
    case Empty:
        return KString();
    case Bool:
        return KString::fromLiteral(m_scalar.b ? "true" : "false");
    case Int:
        return KString::number(m_scalar.i);
    case UInt:
        // A flagged value shows only its name: with an empty name the result is empty, not the
        // number.
        return m_enumFlag ? text() : KString::number(m_scalar.u);
    case Float:
        // Six significant digits: 3.14159265 becomes "3.14159".
        return KString::number(m_scalar.f, 'g', 6);
    case Double:
        return KString::number(m_scalar.d, 'g', 6);
    case Json:
        return toJson().toJson(0);
    case Color:
        return toColor().toString();
    case TransitionTrace: {
        const auto trace = toTrace();
        return trace ? trace->toString() : KString();
    }
    default:
        return text();
    }
}

bool DebuggerVariant::operator==(const DebuggerVariant& other) const
{
    // Scalars are compared as bits through the whole word, which starts as zero so that narrow
    // members leave no stray bytes. Thus 0.0 and -0.0 differ, and a NaN equals one with the same
    // bits.
    if (m_kind != other.m_kind || m_enumFlag != other.m_enumFlag || m_scalar.word != other.m_scalar.word)
        return false;
    // Also covers two null payloads, the usual case for scalar kinds.
    if (m_payload == other.m_payload)
        return true;
    if (!m_payload || !other.m_payload)
        return false;
    const auto& mine = *m_payload;
    const auto& theirs = *other.m_payload;
    // Guards the static_cast inside equals, which is valid only when both payloads have the same
    // class.
    if (typeid(mine) != typeid(theirs))
        return false;
    return m_payload->equals(*other.m_payload);
}

void DebuggerVariant::write(KCPacket& packet) const
{
    // The location flag is written as 0 or 1, unlike bool items, which travel as 0 or -1. A plain
    // UInt 7 without location gives four words: kind, 0, 0, 7.
    packet << m_kind << uint32_t(m_location ? 1 : 0);
    if (m_location)
        packet << m_location->source << m_location->position;
    switch (m_kind) {
    case Empty:
        break;
    case Bool:
        packet << m_scalar.b;
        break;
    case Int:
        packet << m_scalar.i;
        break;
    case UInt:
        // The flag goes before the number so that a reader knows whether a name follows.
        packet << m_enumFlag << m_scalar.u;
        if (m_enumFlag)
            packet << text();
        break;
    case Float:
        packet << m_scalar.f;
        break;
    case Double:
        packet << m_scalar.d;
        break;
    case Json:
        packet << toJson();
        break;
    case Color:
        packet << m_scalar.word;
        break;
    case TransitionTrace: {
        // A missing trace is written as a default-built one, so the trace's items are present in
        // either case.
        const auto trace = toTrace();
        (trace ? *trace : Vador::TransitionTrace()).write(packet);
        break;
    }
    default:
        // Every other kind travels as its text.
        packet << text();
        break;
    }
}

std::ostream& operator<<(std::ostream& out, const DebuggerVariant& value)
{
    return out << "DebuggerVariant(" << value.toString() << ")";
}
