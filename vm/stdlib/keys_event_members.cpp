// The members programs see on "Keys.Event" ("type", "key", "text",
// "keyCode", "isAutoRepeat", "modifiers") and "Input.Keyboard.Event"
// ("inset", "easing"), and their text forms.

#include "vm/stdlib/keys_event_members.h"

#include "vm/interpreter/js_context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/keyboard_event_payload.h"
#include "vm/types/stand_in_values.h"

#include <cstring>
#include <sstream>
#include <string>

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t KeysEventId = idOf(ValueType::KeysEvent);
constexpr uint32_t KeyboardEventId = idOf(ValueType::KeyboardEvent);

// Adds one getter to the shared property table. The record's setter is left at its default, as
// these event values offer getters alone.
void addProperty(uint32_t receiver, std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = receiver;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    propertyTable().append(record);
}

// The receiver cell holds a boxed event, which may have no record. A shared empty record stands in
// then, so the getters can read fields without checking.
const KeysEventRecord& keysRecord(uint64_t* receiver)
{
    static const KeysEventRecord empty;
    const KeysEventRecord* record = keysEventRecord(boxedAt<KeysEvent>(*receiver));
    return record ? *record : empty;
}

// The box holds its record under a more general type; the cast relies on a keyboard event's record
// being a KeyboardEventPayload. Without a record, a shared default-built payload is read.
const KeyboardEventPayload& keyboardPayload(uint64_t* receiver)
{
    static const KeyboardEventPayload empty;
    const auto* payload = static_cast<const KeyboardEventPayload*>(boxedAt<InputKeyboardEvent>(*receiver).record.get());
    return payload ? *payload : empty;
}

// A Float cell carries the bits of a double, not a converted number: 1.0 becomes
// 0x3FF0000000000000, where a plain cast would give 1. Copying the bytes avoids reading the double
// through a pointer of another type.
uint64_t doubleWord(double value)
{
    uint64_t word = 0;
    std::memcpy(&word, &value, sizeof value);
    return word;
}

// Appends the text as UTF-8 with quotes, backslashes and the common control characters escaped. It
// goes by 16-bit units, so a character stored as a surrogate pair comes out as two question marks.
void appendEscaped(std::string& out, const KString& text)
{
    for (int i = 0, n = text.size(); i < n; ++i) {
        const uint16_t c = text.at(i).unicode();
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            // Latin-1 as it is (UTF-8 encoded); anything above prints "?".
            if (c < 0x80) {
                // Control characters without a case above also pass through here, unescaped.
                out += char(c);
            } else if (c <= 0xFF) {
                // Two-byte UTF-8: the top two bits go into the lead byte and the low six into the
                // next. For 0xE9 that is 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            } else {
                out += '?';
            }
        }
    }
}

} // namespace

// Created on first use and found again by the address of the static variable, so the "Keys"
// element and the event values share one type.
EnumType* keysKeyEnum()
{
    static const char key = 0;
    EnumType* type = TypeRegistry::findEnum(&key);
    if (!type) {
        type = TypeRegistry::createEnum(&key, KString::fromLiteral("Keys.Key"));
        // The order gives the values, and keyNames in keysEventText repeats it; the two lists must
        // change together.
        const char* const names[] = {"Up", "Down", "Left", "Right", "Back", "Escape", "Return", "Other"};
        for (int32_t i = 0; i < 8; ++i)
            type->addValue(KString::fromCString(names[i]), i);
    }
    return type;
}

// Each modifier has its own bit, so they combine by addition: Shift with Alt is 5. keysEventText
// lists the names in the same bit order.
EnumType* keysModifierEnum()
{
    static const char key = 0;
    EnumType* type = TypeRegistry::findEnum(&key);
    if (!type) {
        type = TypeRegistry::createFlagEnum(&key, KString::fromLiteral("Keys.Modifier"));
        type->addValue(KString::fromLiteral("Shift"), 1);
        type->addValue(KString::fromLiteral("Control"), 2);
        type->addValue(KString::fromLiteral("Alt"), 4);
        type->addValue(KString::fromLiteral("Meta"), 8);
    }
    return type;
}

EnumType* keysEventTypeEnum()
{
    static const char key = 0;
    EnumType* type = TypeRegistry::findEnum(&key);
    if (!type) {
        type = TypeRegistry::createEnum(&key, KString::fromLiteral("Keys.Event.Type"));
        type->addValue(KString::fromLiteral("Press"), KeysEventRecord::Press);
        type->addValue(KString::fromLiteral("Release"), KeysEventRecord::Release);
    }
    return type;
}

KString keysEventText(const KeysEventRecord* record)
{
    static const KeysEventRecord empty;
    const KeysEventRecord& r = record ? *record : empty;
    static const char* const keyNames[] = {".Up", ".Down", ".Left", ".Right", ".Back", ".Escape", ".Return", ".Other"};
    std::string out = "Keys.Event(type: ";
    // Any other type prints nothing after "type: ".
    if (r.type == KeysEventRecord::Press)
        out += ".Press";
    else if (r.type == KeysEventRecord::Release)
        out += ".Release";
    out += ", key: ";
    // The range check protects the table lookup; a key outside 0 to 7 leaves its place in the text
    // empty.
    if (r.key >= 0 && r.key <= 7)
        out += keyNames[r.key];
    out += ", isAutoRepeat: ";
    out += r.isAutoRepeat ? "true" : "false";
    out += ", modifiers: (";
    static const char* const modifierNames[] = {".Shift", ".Control", ".Alt", ".Meta"};
    bool first = true;
    // Modifiers 5 has bits 0 and 2 set and prints "(.Shift,.Alt)", with no space after the comma.
    // Higher bits are ignored, and no bits at all give "()".
    for (int bit = 0; bit < 4; ++bit) {
        if (!(r.modifiers & (1u << bit)))
            continue;
        if (!first)
            out += ',';
        out += modifierNames[bit];
        first = false;
    }
    out += "), keyCode: ";
    out += std::to_string(r.keyCode);
    out += ", text: \"";
    // Escaped so that a quote within the text cannot be taken for the closing one.
    appendEscaped(out, r.text);
    out += "\")";
    return KString::fromUtf8(out);
}

KString keyboardEventText(const KeyboardEventPayload* payload)
{
    // A stream prints 216 as "216", where std::to_string would give "216.000000".
    std::ostringstream out;
    out << "Input.Keyboard.Event(inset: " << (payload ? payload->value : 0.0f) << ")";
    return KString::fromUtf8(out.str());
}

// Asking for the enumerations here also creates them if nothing has yet. The getters return raw
// cells: numbers and flags as they are, text as a pooled string.
void registerKeysEventMembers()
{
    addProperty(KeysEventId, "type", MetaObject::enumTypeId(keysEventTypeEnum()->index()),
        [](JSContext*, uint64_t* r) -> uint64_t { return keysRecord(r).type; });
    // Going through 32 bits keeps the upper half of the cell clear: a key of -1 gives 0xFFFFFFFF,
    // not 64 set bits.
    addProperty(KeysEventId, "key", MetaObject::enumTypeId(keysKeyEnum()->index()),
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(keysRecord(r).key); });
    addProperty(KeysEventId, "text", typeWord(idOf(ValueType::String)),
        [](JSContext* call, uint64_t* r) -> uint64_t { return pooledString(call, keysRecord(r).text); });
    addProperty(KeysEventId, "keyCode", typeWord(idOf(ValueType::Int)),
        [](JSContext*, uint64_t* r) -> uint64_t { return keysRecord(r).keyCode; });
    addProperty(KeysEventId, "isAutoRepeat", typeWord(idOf(ValueType::Bool)),
        [](JSContext*, uint64_t* r) -> uint64_t { return keysRecord(r).isAutoRepeat ? 1 : 0; });
    addProperty(KeysEventId, "modifiers", MetaObject::enumTypeId(keysModifierEnum()->index()),
        [](JSContext*, uint64_t* r) -> uint64_t { return keysRecord(r).modifiers; });
}

void registerKeyboardEventMembers()
{
    addProperty(KeyboardEventId, "inset", typeWord(idOf(ValueType::Float)),
        [](JSContext*, uint64_t* r) -> uint64_t { return doubleWord(keyboardPayload(r).value); });
    // Gives out the address the payload holds, without taking a reference; it is 0 when there is
    // no object.
    addProperty(KeyboardEventId, "easing", typeWord(idOf(ValueType::Object)), [](JSContext*, uint64_t* r) -> uint64_t {
        return reinterpret_cast<uintptr_t>(keyboardPayload(r).object.get());
    });
}

} // namespace Ruda::VM::Stdlib
