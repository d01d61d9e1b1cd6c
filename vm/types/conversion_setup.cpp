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
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/types/debugger_values.h"
#include "vm/types/focus_event.h"
#include "vm/types/type_descriptor.h"

#include <bit>
#include <sstream>
#include <string>

namespace Ruda::VM {

namespace {

// A structured value's register cell holds its address; null reads as the default.
template <class T>
const T& valueAt(const uint64_t* cell)
{
    static const T empty{};
    const T* value = reinterpret_cast<const T*>(static_cast<uintptr_t>(*cell));
    return value ? *value : empty;
}

template <class T>
KString streamed(const T& value)
{
    std::ostringstream out;
    out << value;
    const std::string text = out.str();
    return KString::fromCString(text.data(), static_cast<int>(text.size()));
}

uint64_t pooled(JSContext* js, KString text)
{
    return reinterpret_cast<uintptr_t>(js->runtime->pool.make<KString>(std::move(text)));
}

uint64_t pooled(JSContext* js, DebuggerVariant value)
{
    return reinterpret_cast<uintptr_t>(js->runtime->pool.make<DebuggerVariant>(std::move(value)));
}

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

template <class T, uint32_t Kind>
void ownTextVariant(JSContext* js, uint64_t* out, const uint64_t* in)
{
    *out = pooled(js, DebuggerVariant::withText(Kind, valueAt<T>(in).toString()));
}

// "(string)" of the types the table's own set-up leaves without one.
UnaryOperator textOperator(uint32_t id)
{
    switch (id) {
    case 7:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, valueAt<KUrl>(in).text()); };
    case 8:
        // An object prints its class name, or "null".
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            const Object* object = objectIn(in);
            MetaObject* meta = object ? object->metaObject() : nullptr;
            *out = pooled(js, meta ? meta->name() : KString::fromLiteral("null"));
        };
    case 16:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, valueAt<KDateTime>(in).toString());
        };
    case 17:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, valueAt<KDateTime::Date>(in).toString());
        };
    case 18:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, streamed(valueAt<KDateTime::TimeZone>(in)));
        };
    case 19:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, valueAt<JsonValue>(in).toJson());
        };
    case 20:
        return &ownText<Regex>;
    case 21:
        return &ownText<RegexMatch>;
    case 22:
        return &ownText<RegexMatch::Group>;
    case 26:
        return &ownText<HttpRequest>;
    case 27:
        return &ownText<HttpResponse>;
    case 44:
        return &ownText<FocusEvent>;
    case 23:
        // A colour sits in the cell itself.
        return [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, streamed(Color(*in))); };
    case 24:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, streamed(valueAt<_Vector2<float>>(in)));
        };
    case 25:
        return
            [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, streamed(valueAt<KRect>(in))); };
    case 29:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, streamed(valueAt<OpaqueId>(in)));
        };
    case 11:
        return [](JSContext* js, uint64_t* out, const uint64_t*) { *out = pooled(js, KString::fromLiteral("Task")); };
    case 12:
        return [](JSContext* js, uint64_t* out, const uint64_t*) {
            *out = pooled(js, KString::fromLiteral("continuation"));
        };
    case 15:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, valueAt<DebuggerVariant>(in).toString());
        };
    case 28:
        return
            [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, streamed(valueAt<Range>(in))); };
    default:
        return nullptr;
    }
}

// "(variant)")": the debugger value of a register cell, of the record's kind.
UnaryOperator variantOperator(uint32_t id)
{
    switch (id) {
    case 1:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant((*in & 1) != 0));
        };
    case 2:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(static_cast<int>(static_cast<int32_t>(*in))));
        };
    case 3:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(static_cast<unsigned>(*in)));
        };
    case 4:
        // A float travels as a double in a register.
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(static_cast<float>(std::bit_cast<double>(*in))));
        };
    case 5:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(std::bit_cast<double>(*in)));
        };
    case 6:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(valueAt<KString>(in)));
        };
    case 7:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(DebuggerVariant::Url, valueAt<KUrl>(in).text()));
        };
    case 8:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerValues::ofObject(objectIn(in)));
        };
    case 16:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(16, valueAt<KDateTime>(in).toString()));
        };
    case 17:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(17, valueAt<KDateTime::Date>(in).toString()));
        };
    case 18:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(18, valueAt<KDateTime::TimeZone>(in).name()));
        };
    case 19:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant(valueAt<JsonValue>(in)));
        };
    case 20:
        return &ownTextVariant<Regex, 20>;
    case 21:
        return &ownTextVariant<RegexMatch, 21>;
    case 22:
        return &ownTextVariant<RegexMatch::Group, 22>;
    case 26:
        return &ownTextVariant<HttpRequest, 26>;
    case 27:
        return &ownTextVariant<HttpResponse, 27>;
    case 44:
        return &ownTextVariant<FocusEvent, 44>;
    case 23:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, DebuggerVariant(Color(*in))); };
    case 24:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(24, streamed(valueAt<_Vector2<float>>(in))));
        };
    case 25:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(25, streamed(valueAt<KRect>(in))));
        };
    case 29:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(29, streamed(valueAt<OpaqueId>(in))));
        };
    case 11:
        return [](JSContext* js, uint64_t* out, const uint64_t*) {
            *out = pooled(js, DebuggerVariant::withText(11, KString::fromLiteral("Task")));
        };
    case 12:
        return [](JSContext* js, uint64_t* out, const uint64_t*) {
            *out = pooled(js, DebuggerVariant::withText(12, KString::fromLiteral("continuation")));
        };
    case 13:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(13, streamed(valueAt<ArrayVoid>(in))));
        };
    case 14:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(14, streamed(valueAt<DictionaryVoid>(in))));
        };
    case 15:
        // A debugger value is shown as itself.
        return
            [](JSContext* js, uint64_t* out, const uint64_t* in) { *out = pooled(js, valueAt<DebuggerVariant>(in)); };
    case 28:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooled(js, DebuggerVariant::withText(28, streamed(valueAt<Range>(in))));
        };
    case 35:
        return [](JSContext* js, uint64_t* out, const uint64_t*) {
            *out = pooled(js, DebuggerVariant::withText(35, KString::fromLiteral("EventConnection()")));
        };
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

void setUpConversions(TypeDescriptor* self)
{
    if (self->id == 20)
        self->toBoolOp = 6;
    else if (self->id == 21)
        self->toBoolOp = IntrinsicOperators::appendUnary({0, "(bool)", &matched<RegexMatch>});
    else if (self->id == 22)
        self->toBoolOp = IntrinsicOperators::appendUnary({0, "(bool)", &matched<RegexMatch::Group>});
    if (self->toStringOp == TypeDescriptor::NoOperator) {
        if (UnaryOperator text = textOperator(self->id))
            self->toStringOp = IntrinsicOperators::appendUnary({0, "(string)", text});
    }
    if (UnaryOperator variant = variantOperator(self->id))
        self->toVariantOp = IntrinsicOperators::appendUnary({0, "(variant)", variant});
}

} // namespace Ruda::VM
