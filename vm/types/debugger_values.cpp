#include "vm/types/debugger_values.h"

#include "core/color/color.h"
#include "core/json/json_value.h"
#include "core/log/kc_packet_reader.h"
#include "core/log/transition_trace.h"
#include "vm/debug/debug_data.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"

#include <cstdint>
#include <cstring>

namespace Ruda::VM::DebuggerValues {

namespace {

// A cursor over the little-endian items of a payload.
struct Reader {
    const char* bytes;
    size_t size;
    size_t at;

    bool u32(uint32_t* v)
    {
        if (size - at < 4)
            return false;
        std::memcpy(v, bytes + at, 4);
        at += 4;
        return true;
    }
    bool u64(uint64_t* v)
    {
        if (size - at < 8)
            return false;
        std::memcpy(v, bytes + at, 8);
        at += 8;
        return true;
    }
    bool i32(int32_t* v)
    {
        uint32_t w = 0;
        if (!u32(&w))
            return false;
        *v = static_cast<int32_t>(w);
        return true;
    }
    // A count of 4-byte items that must all fit in the rest of the payload.
    bool count(uint32_t* n)
    {
        int32_t c = 0;
        if (!i32(&c) || c < 0 || uint64_t(c) * 4 > size - at)
            return false;
        *n = static_cast<uint32_t>(c);
        return true;
    }
    bool boolean(bool* v)
    {
        uint32_t w = 0;
        if (!u32(&w))
            return false;
        *v = w & 1;
        return true;
    }
    bool string(KString* out)
    {
        uint32_t count = 0;
        bool utf16 = false;
        if (!u32(&count) || !boolean(&utf16))
            return false;
        const uint64_t bytesNeeded = uint64_t(count) * (utf16 ? 2 : 1);
        const uint64_t padded = (bytesNeeded + 3) & ~uint64_t(3);
        if (padded > size - at)
            return false;
        if (utf16) {
            std::u16string units(count, u'\0');
            for (uint32_t i = 0; i < count; ++i) {
                const unsigned char lo = static_cast<unsigned char>(bytes[at + i * 2]);
                const unsigned char hi = static_cast<unsigned char>(bytes[at + i * 2 + 1]);
                units[i] = static_cast<char16_t>(lo | (hi << 8));
            }
            *out = KString::fromUtf16(units.data(), static_cast<int>(count));
        } else {
            *out = KString(bytes + at, static_cast<int>(count));
        }
        at += padded;
        return true;
    }
};

} // namespace

DebuggerVariant ofObject(const Object* object)
{
    DebuggerVariant value;
    setObject(value, object);
    return value;
}

void setObject(DebuggerVariant& value, const Object* object)
{
    const MetaObject* meta = object ? object->metaObject() : nullptr;
    value = DebuggerVariant::withText(DebuggerVariant::ObjectKind, meta ? meta->name() : KString::fromLiteral("null"));
    const Helium::Debug::Data* data = nullptr;
    if (const Helium::Debug::Compound::Object* record = Helium::Debug::Data::recordOf(object, &data))
        setLocation(value, data, record->locationIndex > 0 ? uint32_t(record->locationIndex) : 0);
}

void setLocation(DebuggerVariant& value, const Helium::Debug::Data* data, uint32_t locationId)
{
    value.clearLocation();
    if (data && locationId != 0)
        value.setLocation(data->name(), locationId);
}

void setLocation(DebuggerVariant& value, const Object* object, uint32_t locationId)
{
    setLocation(value, Helium::Debug::Data::moduleDataOf(object), locationId);
}

Helium::Debug::Position locationIn(const DebuggerVariant& value, const Helium::Debug::Data* data)
{
    if (!data || !value.hasLocation() || value.locationSource() != data->name())
        return Helium::Debug::Position();
    const uint32_t id = value.locationPosition();
    return data->location(id > uint32_t(INT32_MAX) ? 0 : int32_t(id));
}

bool read(const char* bytes, size_t size, size_t* offset, DebuggerVariant* out)
{
    if (!bytes || !offset || *offset > size) {
        Ruda::VM::logRefusal("debugger value outside its payload");
        return false;
    }
    Reader r{bytes, size, *offset};
    uint32_t kind = 0;
    uint32_t hasLocation = 0;
    KString source;
    uint32_t position = 0;
    if (!r.u32(&kind) || !r.u32(&hasLocation) || ((hasLocation & 1) && (!r.string(&source) || !r.u32(&position)))) {
        Ruda::VM::logRefusal("debugger value cut short");
        return false;
    }
    DebuggerVariant value;
    bool ok = true;
    switch (kind) {
    case DebuggerVariant::Empty:
        break;
    case DebuggerVariant::Bool: {
        bool b = false;
        ok = r.boolean(&b);
        value = DebuggerVariant(b);
        break;
    }
    case DebuggerVariant::Int: {
        uint32_t w = 0;
        ok = r.u32(&w);
        value = DebuggerVariant(static_cast<int>(w));
        break;
    }
    case DebuggerVariant::UInt: {
        bool isEnum = false;
        uint32_t w = 0;
        KString name;
        ok = r.boolean(&isEnum) && r.u32(&w) && (!isEnum || r.string(&name));
        value = DebuggerVariant(static_cast<unsigned>(w));
        if (ok && isEnum)
            value.setEnumText(name);
        break;
    }
    case DebuggerVariant::Float: {
        uint32_t w = 0;
        ok = r.u32(&w);
        float f;
        std::memcpy(&f, &w, 4);
        value = DebuggerVariant(f);
        break;
    }
    case DebuggerVariant::Double: {
        uint64_t w = 0;
        ok = r.u64(&w);
        double d;
        std::memcpy(&d, &w, 8);
        value = DebuggerVariant(d);
        break;
    }
    case DebuggerVariant::Json: {
        // The JSON text; text that does not parse reads as an undefined value.
        KString text;
        ok = r.string(&text);
        value = DebuggerVariant(JsonValue::parse(text));
        break;
    }
    case DebuggerVariant::Color: {
        uint64_t w = 0;
        ok = r.u64(&w);
        value = DebuggerVariant(Color(w));
        break;
    }
    case DebuggerVariant::TransitionTrace: {
        // Through the link's bounded reader. Counts that promise more words
        // than the payload holds are refused there, with their own line.
        KCPacketReader reader(r.bytes + r.at, r.size - r.at);
        Vador::TransitionTrace trace;
        const bool read = Vador::TransitionTrace::read(reader, &trace);
        if (!read && !reader.overrun())
            return false;
        r.at += reader.position();
        ok = read;
        value = DebuggerVariant(std::make_shared<const Vador::TransitionTrace>(std::move(trace)));
        break;
    }
    default: {
        if (kind >= Ruda::ValueTypeCount) {
            // Unknown kinds read as an empty value; the rest of the payload is not ours to guess.
            Ruda::VM::logRefusal("debugger value of an unknown kind");
            *out = DebuggerVariant();
            *offset = r.at;
            return true;
        }
        KString text;
        ok = r.string(&text);
        if (kind == DebuggerVariant::String)
            value = DebuggerVariant(text);
        else
            value = DebuggerVariant::withText(kind, text);
        break;
    }
    }
    if (!ok) {
        Ruda::VM::logRefusal("debugger value item runs past its payload");
        return false;
    }
    if (hasLocation & 1)
        value.setLocation(source, position);
    *out = std::move(value);
    *offset = r.at;
    return true;
}

} // namespace Ruda::VM::DebuggerValues
