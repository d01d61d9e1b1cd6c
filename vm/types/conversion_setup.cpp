/*
 * Chooses, for each value type, the operators that turn a register cell into text, a debugger
 * value or a truth value, and records their indexes in the type's descriptor. textOperator() and
 * variantOperator() map a type to a function, or to null when they have none for it. The text and
 * debugger operators read the operand cell, build a result in the runtime's pool and write its
 * address to the out cell. setUpConversions() drives both: it fills the text operator only where
 * it is still empty, but sets the debugger operator whenever there is one.
 */
#include "vm/types/conversion_setup.h"

#include "core/color/color.h"
#include "core/eventloop/opaque_id.h"
#include "core/fs/kurl.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/regex/regex.h"
#include "core/regex/regex_match.h"
#include "core/string/kstring.h"
#include "core/time/kdatetime.h"
#include "vm/containers/array_interface.h"
#include "vm/containers/dictionary_interface.h"
#include "vm/interpreter/global_events.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/stdlib/keys_event_members.h"
#include "vm/stdlib/navigate_event_members.h"
#include "vm/types/canvas_painter_value.h"
#include "vm/types/debugger_values.h"
#include "vm/types/focus_event.h"
#include "vm/types/keyboard_event_payload.h"
#include "vm/types/map_view_place.h"
#include "vm/types/media_time_range.h"
#include "vm/types/multi_touch_gesture_event.h"
#include "vm/types/pan_gesture_event.h"
#include "vm/types/scroll_view_events.h"
#include "vm/types/stand_in_values.h"
#include "vm/types/touch_gesture_event.h"
#include "vm/types/type_descriptor.h"
#include "vm/types/wheel_gesture_event.h"

#include <bit>
#include <sstream>
#include <string>

namespace Ruda::VM {

namespace {

// A structured value's register cell holds its address; null reads as the default.
template <class T>
const T& valueAt(const uint64_t* cell)
{
    // One default per type, made on first use and kept until the process ends, so the returned
    // reference stays valid. Callers share it, which is why it is const.
    static const T empty{};
    const T* value = reinterpret_cast<const T*>(static_cast<uintptr_t>(*cell));
    return value ? *value : empty;
}

// Produces text through the type's stream operator. Each call uses a fresh stream, so formatting
// flags set while printing one value don't carry over to the next.
template <class T>
KString streamed(const T& value)
{
    std::ostringstream out;
    out << value;
    const std::string text = out.str();
    return KString::fromCString(text.data(), static_cast<int>(text.size()));
}

// Moves the text into the runtime's pool and returns its address in the form a register cell
// holds. The operators below never free what they make.
uint64_t pooled(JSContext* js, KString text)
{
    return reinterpret_cast<uintptr_t>(js->runtime->pool.make<KString>(std::move(text)));
}

// The argument's type alone picks between the two overloads. Passing a KString pools plain text,
// so the debugger value of a string has to be built as a DebuggerVariant before the call.
uint64_t pooled(JSContext* js, DebuggerVariant value)
{
    return reinterpret_cast<uintptr_t>(js->runtime->pool.make<DebuggerVariant>(std::move(value)));
}

// Unlike valueAt(), this hands a null address on as null, because an object has no default to read
// in its place; users of the pointer have to allow for that.
const Object* objectIn(const uint64_t* cell)
{
    return reinterpret_cast<const Object*>(static_cast<uintptr_t>(*cell));
}

// The text form of a boxed value that has a toString of its own, and its
// debugger value of kind Kind carrying that text.
template <class T>
void ownText(JSContext* js, uint64_t* out, const uint64_t* in)
{
    *out = pooled(js, valueAt<T>(in).toString());
}

// The operator's parameters carry no kind, so it is fixed at compile time as a template argument.
// The text comes from the same toString() that ownText() uses, which keeps the string and the
// debugger value of such a type in step.
template <class T, ValueType Kind>
void ownTextVariant(JSContext* js, uint64_t* out, const uint64_t* in)
{
    *out = pooled(js, DebuggerVariant::withText(idOf(Kind), valueAt<T>(in).toString()));
}

// "(string)" of the types the table's own set-up leaves without one.
UnaryOperator textOperator(ValueType type)
{
    // Array, Dictionary and Closure have no case here, because setUpContainers() and
    // setUpClosure() give them their text operator.
    switch (type) {
    case ValueType::Url:
        // A null cell yields the text of a default-made URL.
        return [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, valueAt<KUrl>(in).text()); };
    case ValueType::Object:
        // An object prints its class name, or "null".
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            const Object* object = objectIn(in);
            // Both a null object and an object without a meta object end up as "null".
            MetaObject* meta = object ? object->metaObject() : nullptr;
            *out = pooled(js, meta ? meta->name() : KString::fromLiteral("null"));
        };
    case ValueType::DateTime:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, valueAt<KDateTime>(in).toString());
        };
    case ValueType::Date:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, valueAt<KDateTime::Date>(in).toString());
        };
    // The string takes the streamed form of the zone, while variantOperator() takes name(), so a
    // change to one doesn't reach the other.
    case ValueType::TimeZone:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, streamed(valueAt<KDateTime::TimeZone>(in)));
        };
    // The text of a JSON value is its serialised form.
    case ValueType::Json:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, valueAt<JsonValue>(in).toJson());
        };
    // The types handed to ownText() here and below need a toString() whose result can be pooled as
    // a KString. A null cell prints the text of a default-made value, not "null".
    case ValueType::Regex:
        return &ownText<Regex>;
    case ValueType::RegexMatch:
        return &ownText<RegexMatch>;
    case ValueType::RegexGroup:
        return &ownText<RegexMatch::Group>;
    case ValueType::HttpRequest:
        return &ownText<HttpRequest>;
    case ValueType::HttpResponse:
        return &ownText<HttpResponse>;
    case ValueType::FocusEvent:
        return &ownText<FocusEvent>;
    case ValueType::ScrollEvent:
        return &ownText<ScrollEvent>;
    case ValueType::TimeRange:
        return &ownText<MediaTimeRange>;
    case ValueType::Place:
        return &ownText<MapViewPlace>;
    case ValueType::FindPlaceResponse:
        return &ownText<MapViewFindPlaceResponse>;
    case ValueType::ScrollToEvent:
        return &ownText<ScrollToEvent>;
    // The text is made from the record behind the event, not by the event value itself.
    // variantOperator() goes through the same two calls, so both conversions show the same text.
    case ValueType::NavigateEvent:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, Stdlib::navigateEventText(navigateEventRecord(valueAt<NavigateEvent>(in))));
        };
    case ValueType::PanEvent:
        return &ownText<PanGestureEvent>;
    case ValueType::KeysEvent:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, Stdlib::keysEventText(keysEventRecord(valueAt<KeysEvent>(in))));
        };
    // The cast isn't checked at run time: the record must be a KeyboardEventPayload or null. A
    // null cell passes on the record of a default-made event.
    case ValueType::KeyboardEvent:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js,
                Stdlib::keyboardEventText(
                    static_cast<const KeyboardEventPayload*>(valueAt<InputKeyboardEvent>(in).record.get())));
        };
    case ValueType::WheelEvent:
        return &ownText<WheelGestureEvent>;
    case ValueType::SingleTouchEvent:
        return &ownText<TouchGestureEvent>;
    case ValueType::MultiTouchEvent:
        return &ownText<MultiTouchGestureEvent>;
    case ValueType::MultiTouchPoint:
        return &ownText<MultiTouchGesturePoint>;
    case ValueType::Painter:
        return &ownText<CanvasPainter>;
    case ValueType::Color:
        // A colour sits in the cell itself.
        return [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, streamed(Color(*in))); };
    // Unlike a colour, a vector is reached through the address in the cell, as are the rectangle
    // and id below.
    case ValueType::Vec2:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, streamed(valueAt<_Vector2<float>>(in)));
        };
    case ValueType::Rect:
        return
            [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, streamed(valueAt<KRect>(in))); };
    case ValueType::Id:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, streamed(valueAt<OpaqueId>(in)));
        };
    // The operand isn't read, so a null task prints "Task" as well; the continuation below has a
    // fixed text in the same way.
    case ValueType::Task:
        return [](JSContext* js, uint64_t* out, const uint64_t*) { *out = pooled(js, KString::fromLiteral("Task")); };
    case ValueType::Continuation:
        return [](JSContext* js, uint64_t* out, const uint64_t*) {
            *out = pooled(js, KString::fromLiteral("continuation"));
        };
    case ValueType::DebuggerVariant:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, valueAt<DebuggerVariant>(in).toString());
        };
    case ValueType::Range:
        return
            [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, streamed(valueAt<Range>(in))); };
    // Null tells setUpConversions() to leave toStringOp without an operator.
    default:
        return nullptr;
    }
}

// "(variant)")": the debugger value of a register cell, of the record's kind.
UnaryOperator variantOperator(ValueType type)
{
    // Numbers, Bool and Color are decoded from the cell's own bits; the cases that go through
    // valueAt() or objectIn() treat the cell as an address. Mixing the two up would take a number
    // for a pointer.
    switch (type) {
    // Only the lowest bit counts: a cell of 3 is true, a cell of 2 is false.
    case ValueType::Bool:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant((*in & 1) != 0));
        };
    // Takes the low 32 bits as signed, whatever the high half holds: a cell of 0xFFFFFFFF gives
    // -1.
    case ValueType::Int:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(static_cast<int>(static_cast<int32_t>(*in))));
        };
    // The same low 32 bits, read without a sign: a cell of 0xFFFFFFFF gives 4294967295.
    case ValueType::UInt:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(static_cast<unsigned>(*in)));
        };
    // The whole cell has to be decoded as a double before narrowing. For 1.0 it holds
    // 0x3FF0000000000000, whose low half is zero, so reading just those 32 bits as a float would
    // give 0.
    case ValueType::Float:
        // A float travels as a double in a register.
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(static_cast<float>(std::bit_cast<double>(*in))));
        };
    case ValueType::Double:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(std::bit_cast<double>(*in)));
        };
    case ValueType::String:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(valueAt<KString>(in)));
        };
    // The kind comes from DebuggerVariant's own constant here, where the other text-carrying cases
    // use idOf().
    case ValueType::Url:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(DebuggerVariant::Url, valueAt<KUrl>(in).text()));
        };
    // The pointer goes to ofObject() as it is, null included, and no text is made here.
    case ValueType::Object:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerValues::ofObject(objectIn(in)));
        };
    case ValueType::DateTime:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(idOf(ValueType::DateTime), valueAt<KDateTime>(in).toString()));
        };
    case ValueType::Date:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out =
                pooled(js, DebuggerVariant::withText(idOf(ValueType::Date), valueAt<KDateTime::Date>(in).toString()));
        };
    case ValueType::TimeZone:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(
                js, DebuggerVariant::withText(idOf(ValueType::TimeZone), valueAt<KDateTime::TimeZone>(in).name()));
        };
    // Built from the JSON value itself, not from its serialised text as the string conversion is.
    case ValueType::Json:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(valueAt<JsonValue>(in)));
        };
    // The type and the kind are given separately, and a mismatched pair still compiles. A new case
    // has to name its own kind here and the type that textOperator() reads for it, or the debugger
    // value would carry the wrong kind or misread the cell.
    case ValueType::Regex:
        return &ownTextVariant<Regex, ValueType::Regex>;
    case ValueType::RegexMatch:
        return &ownTextVariant<RegexMatch, ValueType::RegexMatch>;
    case ValueType::RegexGroup:
        return &ownTextVariant<RegexMatch::Group, ValueType::RegexGroup>;
    case ValueType::HttpRequest:
        return &ownTextVariant<HttpRequest, ValueType::HttpRequest>;
    case ValueType::HttpResponse:
        return &ownTextVariant<HttpResponse, ValueType::HttpResponse>;
    case ValueType::FocusEvent:
        return &ownTextVariant<FocusEvent, ValueType::FocusEvent>;
    case ValueType::ScrollEvent:
        return &ownTextVariant<ScrollEvent, ValueType::ScrollEvent>;
    case ValueType::TimeRange:
        return &ownTextVariant<MediaTimeRange, ValueType::TimeRange>;
    case ValueType::Place:
        return &ownTextVariant<MapViewPlace, ValueType::Place>;
    case ValueType::FindPlaceResponse:
        return &ownTextVariant<MapViewFindPlaceResponse, ValueType::FindPlaceResponse>;
    case ValueType::ScrollToEvent:
        return &ownTextVariant<ScrollToEvent, ValueType::ScrollToEvent>;
    case ValueType::NavigateEvent:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js,
                DebuggerVariant::withText(idOf(ValueType::NavigateEvent),
                    Stdlib::navigateEventText(navigateEventRecord(valueAt<NavigateEvent>(in)))));
        };
    case ValueType::PanEvent:
        return &ownTextVariant<PanGestureEvent, ValueType::PanEvent>;
    case ValueType::KeysEvent:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js,
                DebuggerVariant::withText(
                    idOf(ValueType::KeysEvent), Stdlib::keysEventText(keysEventRecord(valueAt<KeysEvent>(in)))));
        };
    case ValueType::KeyboardEvent:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js,
                DebuggerVariant::withText(idOf(ValueType::KeyboardEvent),
                    Stdlib::keyboardEventText(
                        static_cast<const KeyboardEventPayload*>(valueAt<InputKeyboardEvent>(in).record.get()))));
        };
    case ValueType::WheelEvent:
        return &ownTextVariant<WheelGestureEvent, ValueType::WheelEvent>;
    case ValueType::SingleTouchEvent:
        return &ownTextVariant<TouchGestureEvent, ValueType::SingleTouchEvent>;
    case ValueType::MultiTouchEvent:
        return &ownTextVariant<MultiTouchGestureEvent, ValueType::MultiTouchEvent>;
    case ValueType::MultiTouchPoint:
        return &ownTextVariant<MultiTouchGesturePoint, ValueType::MultiTouchPoint>;
    case ValueType::Painter:
        return &ownTextVariant<CanvasPainter, ValueType::Painter>;
    // The constructor takes the whole 64-bit cell, so nothing may be cut off before the call.
    case ValueType::Color:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, DebuggerVariant(Color(*in))); };
    case ValueType::Vec2:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(idOf(ValueType::Vec2), streamed(valueAt<_Vector2<float>>(in))));
        };
    case ValueType::Rect:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(idOf(ValueType::Rect), streamed(valueAt<KRect>(in))));
        };
    case ValueType::Id:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(idOf(ValueType::Id), streamed(valueAt<OpaqueId>(in))));
        };
    // Fixed text again, with the operand unread; the kind is what tells a task from a continuation
    // or an event connection.
    case ValueType::Task:
        return [](JSContext* js, uint64_t* out, const uint64_t*) {
            *out = pooled(js, DebuggerVariant::withText(idOf(ValueType::Task), KString::fromLiteral("Task")));
        };
    case ValueType::Continuation:
        return [](JSContext* js, uint64_t* out, const uint64_t*) {
            *out = pooled(
                js, DebuggerVariant::withText(idOf(ValueType::Continuation), KString::fromLiteral("continuation")));
        };
    // Array and Dictionary appear here though textOperator() leaves them out. Their string
    // operator from setUpContainers() uses the same stream operator, so both conversions give the
    // same text.
    case ValueType::Array:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(idOf(ValueType::Array), streamed(valueAt<ArrayVoid>(in))));
        };
    case ValueType::Dictionary:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(
                js, DebuggerVariant::withText(idOf(ValueType::Dictionary), streamed(valueAt<DictionaryVoid>(in))));
        };
    // Pooled as a new value without being wrapped in a second debugger value, so its kind is kept.
    case ValueType::DebuggerVariant:
        // A debugger value is shown as itself.
        return
            [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, valueAt<DebuggerVariant>(in)); };
    case ValueType::Range:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(idOf(ValueType::Range), streamed(valueAt<Range>(in))));
        };
    // This type gets a debugger text here but has no case in textOperator().
    case ValueType::EventConnection:
        return [](JSContext* js, uint64_t* out, const uint64_t*) {
            *out = pooled(js,
                DebuggerVariant::withText(idOf(ValueType::EventConnection), KString::fromLiteral("EventConnection()")));
        };
    // Closure ends up here, so the debugger operator that setUpClosure() installs is kept
    // whichever stage runs first.
    default:
        return nullptr;
    }
}

// "(bool)" of a match or group: whether it holds a matched part.
template <class T>
void matched(JSContext*, uint64_t* out, const uint64_t* in)
{
    *out = valueAt<T>(in).isValid() ? 1 : 0;
}

} // namespace

// Has to run after any stage whose own text operator should win, since that field is only filled
// while empty. Types other than the three regex ones keep the toBoolOp they came with.
void setUpConversions(TypeDescriptor* self)
{
    // A regex takes a fixed operator index and appends nothing, while matches and groups each
    // append an operator that calls their own isValid().
    if (self->type() == ValueType::Regex)
        self->toBoolOp = 6;
    else if (self->type() == ValueType::RegexMatch)
        self->toBoolOp = IntrinsicOperators::appendUnary({0, "(bool)", &matched<RegexMatch>});
    else if (self->type() == ValueType::RegexGroup)
        self->toBoolOp = IntrinsicOperators::appendUnary({0, "(bool)", &matched<RegexMatch::Group>});
    // An operator set earlier is kept. The test also means that a second call on the same
    // descriptor adds no further text operator once one is in place.
    if (self->toStringOp == TypeDescriptor::NoOperator) {
        // With no operator for the type the field stays NoOperator, and nothing is appended to the
        // table.
        if (UnaryOperator text = textOperator(self->type()))
            self->toStringOp = IntrinsicOperators::appendUnary({0, "(string)", text});
    }
    // There is no test for an earlier operator here: a type with a case in variantOperator() has
    // its toVariantOp replaced, and each call appends a new entry. A type without a case keeps
    // what it had.
    if (UnaryOperator variant = variantOperator(self->type()))
        self->toVariantOp = IntrinsicOperators::appendUnary({0, "(variant)", variant});
}

} // namespace Ruda::VM
