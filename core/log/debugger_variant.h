#pragma once

#include "core/log/value_type.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

class Color;
class JsonValue;
class KCPacket;

namespace Vador {
class TransitionTrace;
}

// A value in the debugger's form: its value type id (the kind), the value
// itself for the scalar kinds, a text (or another shared payload) for the
// rest, and optionally the source location where it was last written. Log
// records carry their values in this form. The script VM adds the kinds of
// its own types (objects by meta object).
class DebuggerVariant {
public:
    // The kinds this class knows itself, under its own spelling; a kind is a
    // value type id (core/log/value_types.def).
    enum Kind : uint32_t {
        Empty = Ruda::idOf(Ruda::ValueType::Undefined),
        Bool = Ruda::idOf(Ruda::ValueType::Bool),
        Int = Ruda::idOf(Ruda::ValueType::Int),
        UInt = Ruda::idOf(Ruda::ValueType::UInt),
        Float = Ruda::idOf(Ruda::ValueType::Float),
        Double = Ruda::idOf(Ruda::ValueType::Double),
        String = Ruda::idOf(Ruda::ValueType::String),
        Url = Ruda::idOf(Ruda::ValueType::Url),
        ObjectKind = Ruda::idOf(Ruda::ValueType::Object),
        Closure = Ruda::idOf(Ruda::ValueType::Closure),
        Json = Ruda::idOf(Ruda::ValueType::Json),
        Color = Ruda::idOf(Ruda::ValueType::Color),
        TransitionTrace = Ruda::idOf(Ruda::ValueType::VadorTransitionTrace),
    };

    // Where a value was last written: the name string of a compiled unit's
    // debug data and a 1-based location id into its location table.
    struct Location {
        KString source;
        uint32_t position = 0;
    };

    // A shared payload; kinds compare payloads through equals.
    class Generic {
    public:
        virtual ~Generic() = default;
        virtual bool equals(const Generic& other) const = 0;
    };
    template <class T>
    class GenericData : public Generic {
    public:
        explicit GenericData(const T& v) : value(v) { }
        bool equals(const Generic& other) const override
        {
            return value == static_cast<const GenericData<T>&>(other).value;
        }
        T value;
    };

    DebuggerVariant() = default;
    explicit DebuggerVariant(bool value);
    explicit DebuggerVariant(int value);
    explicit DebuggerVariant(unsigned value);
    explicit DebuggerVariant(float value);
    explicit DebuggerVariant(double value);
    explicit DebuggerVariant(const KString& text);
    // Kind Json, holding a copy of the value.
    explicit DebuggerVariant(const JsonValue& value);
    // Kind Color: the 64-bit colour value in the scalar.
    explicit DebuggerVariant(::Color value);
    // Kind TransitionTrace, sharing the trace.
    explicit DebuggerVariant(std::shared_ptr<const Vador::TransitionTrace> trace);
    // A value of a type shown by its text form (kind = the type id).
    static DebuggerVariant withText(uint32_t kind, const KString& text);

    DebuggerVariant(const DebuggerVariant&) = default;
    DebuggerVariant& operator=(const DebuggerVariant&) = default;
    DebuggerVariant(DebuggerVariant&& other) noexcept;
    DebuggerVariant& operator=(DebuggerVariant&& other) noexcept;

    uint32_t kind() const { return m_kind; }
    bool isEnum() const { return m_kind == UInt && m_enumFlag; }

    // A non-empty text becomes the payload; an empty text empties it.
    void setText(const KString& text);
    // Marks a UInt value as an enumeration value named by the text.
    void setEnumText(const KString& name);
    // A location id of 0 or an empty source clears the location.
    void setLocation(const KString& source, uint32_t position);
    void clearLocation() { m_location.reset(); }
    bool hasLocation() const { return bool(m_location); }
    KString locationSource() const { return m_location ? m_location->source : KString(); }
    uint32_t locationPosition() const { return m_location ? m_location->position : 0; }

    bool toBool() const { return m_kind == Bool && m_scalar.b; }
    int32_t toInt() const { return m_kind == Int ? m_scalar.i : 0; }
    uint32_t toUInt() const { return m_kind == UInt ? m_scalar.u : 0; }
    float toFloat() const { return m_kind == Float ? m_scalar.f : 0.0f; }
    double toDouble() const { return m_kind == Double ? m_scalar.d : 0.0; }
    // Kind Json: a copy of the value; otherwise an undefined value.
    JsonValue toJson() const;
    // Kind Color: the colour; otherwise opaque black (the zero colour).
    ::Color toColor() const;
    // Kind TransitionTrace: the shared trace; otherwise empty.
    std::shared_ptr<const Vador::TransitionTrace> toTrace() const;
    // The payload text (the text of strings, urls and text-form kinds).
    KString text() const;
    const std::shared_ptr<Generic>& payload() const { return m_payload; }
    void setPayload(std::shared_ptr<Generic> payload) { m_payload = std::move(payload); }

    // The text form: "true"/"false", decimal numbers, floats in 'g' with
    // precision 6, JSON text for Json, the colour's and trace's own text
    // forms, the text of the other kinds.
    KString toString() const;

    // Kinds, scalars and payloads; locations are not compared.
    bool operator==(const DebuggerVariant& other) const;
    bool operator!=(const DebuggerVariant& other) const { return !(*this == other); }

    // The link's form: kind, location flag [source, position], payload.
    void write(KCPacket& packet) const;

private:
    uint32_t m_kind = Empty;
    bool m_enumFlag = false;
    union Scalar {
        bool b;
        int32_t i;
        uint32_t u;
        float f;
        double d;
        uint64_t word;
    } m_scalar{.word = 0};
    std::shared_ptr<Location> m_location;
    std::shared_ptr<Generic> m_payload;
};

// The trace payload holds a shared pointer; equal when both traces are equal.
template <>
class DebuggerVariant::GenericData<Vador::TransitionTrace> : public DebuggerVariant::Generic {
public:
    explicit GenericData(std::shared_ptr<const Vador::TransitionTrace> v) : value(std::move(v)) { }
    bool equals(const Generic& other) const override;
    std::shared_ptr<const Vador::TransitionTrace> value;
};

// "DebuggerVariant(" + the text form + ")".
std::ostream& operator<<(std::ostream& out, const DebuggerVariant& value);
