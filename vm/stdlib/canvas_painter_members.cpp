// The members programs see on "Canvas.Painter": its enumerations, the state
// properties read from the top of the painter's state stack, and the drawing
// methods that record commands into the canvas the painter targets.

#include "core/geometry/vector2.h"
#include "core/log/klog.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/canvas_painter_value.h"

#include <bit>
#include <cstring>

namespace Ruda::VM::Stdlib {

namespace {

using Code = CanvasRecording::Code;
constexpr uint32_t PainterType = idOf(ValueType::Painter);

struct EnumValue {
    const char* name;
    int32_t value;
};

// The address in key identifies the enumeration. One already registered under it is returned as it
// stands, so calling again neither creates a second enumeration nor adds the values twice.
EnumType* makeEnum(const void* key, const char* fullName, bool flagSet, std::initializer_list<EnumValue> values)
{
    EnumType* type = TypeRegistry::findEnum(key);
    if (type)
        return type;
    type = flagSet ? TypeRegistry::createFlagEnum(key, KString::fromLiteral(fullName))
                   : TypeRegistry::createEnum(key, KString::fromLiteral(fullName));
    for (const EnumValue& v : values)
        type->addValue(KString::fromLiteral(v.name), v.value);
    return type;
}

EnumType* lineCapEnum()
{
    // Just the address of this byte matters, not its value. Each enumeration needs a static of its
    // own: with a shared key, findEnum would return whichever enumeration was made first.
    static const char key = 0;
    return makeEnum(&key, "Canvas.Painter.LineCap", false, {{"Butt", 0}, {"Round", 1}, {"Square", 2}});
}

// The numbers are neither consecutive nor in listing order. They go into the recording unchanged
// through intSetter, so renumbering here changes what recorded commands mean.
EnumType* lineJoinEnum()
{
    static const char key = 0;
    return makeEnum(&key, "Canvas.Painter.LineJoin", false, {{"Miter", 4}, {"Round", 1}, {"Bevel", 3}});
}

// arc() defaults to 2 and sector() records 2 as plain numbers, so both must change together with
// Clockwise.
EnumType* directionEnum()
{
    static const char key = 0;
    return makeEnum(&key, "Canvas.Painter.Direction", false, {{"Clockwise", 2}, {"CounterClockwise", 1}});
}

// A flag set with one bit per value, so values combine by or: Bottom with Right is 4 | 32 = 36.
EnumType* alignmentEnum()
{
    static const char key = 0;
    return makeEnum(&key, "Canvas.Painter.TextAlignment", true,
        {{"Top", 1}, {"VerticalCenter", 2}, {"Bottom", 4}, {"Left", 8}, {"HorizontalCenter", 16}, {"Right", 32}});
}

// The word contains the enumeration's registry index, so the enumeration has to exist before a
// signature or property can name it.
uint64_t enumWord(EnumType* type)
{
    return MetaObject::enumTypeId(type->index());
}

// The keys of the two named arguments in their calls.
constexpr uint32_t DirectionKey = 1;
// May equal DirectionKey because each key belongs to its own method's list. The key written into
// the list must be the one the method passes to intArgument.
constexpr uint32_t AlignmentKey = 1;

// A one-entry named-argument list: {u32 count, u32 pad, {u32 key, u32 pad,
// name handle, type word}}; lives for the process.
const void* namedList(uint32_t key, const char* name, uint64_t word)
{
    // Four zeroed words make the 32-byte layout: count with its pad, key with its pad, name, type.
    // Assigning a small number to a whole word leaves the pad half zero.
    auto* words = new uint64_t[4]();
    words[0] = 1;
    words[1] = key;
    words[2] = TypeRegistry::encodeNativeType(name);
    words[3] = word;
    return words;
}

// --- receivers ---

const CanvasPainterData* dataOf(const uint64_t* receiver)
{
    // The const_cast just satisfies boxedReceiver's signature; nothing is written through the
    // pointer here.
    const CanvasPainter* painter = receiver ? boxedReceiver<CanvasPainter>(const_cast<uint64_t*>(receiver)) : nullptr;
    return painter ? painter->data.get() : nullptr;
}

// The state a getter reads: the top state, or the defaults of a null painter.
const CanvasPainterState& stateOf(const uint64_t* receiver)
{
    // Static because a reference to it is returned and has to outlive the call.
    static const CanvasPainterState defaults;
    const CanvasPainterData* data = dataOf(receiver);
    return data ? data->top() : defaults;
}

// The painter a setter changes, given a state first when it has none. A
// cell without a box (a property's default value) has nowhere to keep
// state: the setter does nothing there.
CanvasPainterData* ensuredData(JSContext*, uint64_t* receiver)
{
    if (!receiver)
        return nullptr;
    CanvasPainter* painter = boxedReceiver<CanvasPainter>(receiver);
    if (!painter)
        return nullptr;
    // State is created on the first write, not on reads, so a getter never changes a painter. The
    // new data is given no target here.
    if (!painter->data)
        painter->data = std::make_shared<CanvasPainterData>();
    return painter->data.get();
}

// Unlike ensuredData, this never creates state: the receiver may be the shared default value that
// boxedSelf returns for an absent one. Callers must handle null.
CanvasPainterData* selfData(const JSContext* call)
{
    const CanvasPainter& painter = boxedSelf<CanvasPainter>(call);
    return painter.data.get();
}

// The recording a method draws into: none for a null painter or one without
// (or with a vanished) target.
CanvasRecording* selfRecording(const JSContext* call)
{
    const CanvasPainterData* data = selfData(call);
    return data ? data->recording() : nullptr;
}

// Narrows argument index to float and packs it as a command slot, the form in which the drawing
// methods record their numbers.
uint64_t f(const JSContext* call, uint32_t index)
{
    return CanvasRecording::floatSlot(float(floatAt(call, index)));
}

// Float properties travel through cells as the bits of a double, though the state stores floats.
// The value 1.5 becomes 0x3FF8000000000000; a numeric conversion to an integer would give 1.
uint64_t doubleCell(double value)
{
    return std::bit_cast<uint64_t>(value);
}

double doubleOf(const uint64_t* cell)
{
    return std::bit_cast<double>(*cell);
}

// Copies the first four bytes of the cell, so whatever the other four hold does not affect the
// value.
int32_t intOf(const uint64_t* cell)
{
    int32_t v = 0;
    std::memcpy(&v, cell, sizeof v);
    return v;
}

// --- properties ---

void addProperty(std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*),
    void (*setter)(JSContext*, uint64_t*, const uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = PainterType;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    record.setter = setter;
    propertyTable().append(record);
}

// Stores the value when it differs and records the property's command when
// the painter has a target.
template <class T, T CanvasPainterState::*Field, uint32_t Command>
void setField(CanvasPainterData* data, T value, uint64_t slot)
{
    // The null test must come first, since top() needs data. Assigning 2 to a lineWidth of 2 ends
    // here and records nothing; assigning 3 stores it and appends one command.
    if (!data || data->top().*Field == value)
        return;
    data->top().*Field = value;
    if (CanvasRecording* recording = data->recording())
        recording->append(Command, {slot});
}

// Widening shows the stored float exactly, so a property set to 0.1 reads back as about
// 0.100000001.
template <float CanvasPainterState::*Field>
uint64_t floatGetter(JSContext*, uint64_t* receiver)
{
    return doubleCell(double(stateOf(receiver).*Field));
}

template <float CanvasPainterState::*Field, uint32_t Command>
void floatSetter(JSContext* call, uint64_t* receiver, const uint64_t* value)
{
    // Narrowed before the comparison so both sides have the stored precision. Setting 0.1 twice
    // then compares equal the second time; the double 0.1 would differ from the stored float each
    // time and record a command again.
    const auto v = float(doubleOf(value));
    // Compared by value, so a NaN (never equal) is recorded each time.
    setField<float, Field, Command>(ensuredData(call, receiver), v, CanvasRecording::floatSlot(v));
}

template <int32_t CanvasPainterState::*Field>
uint64_t intGetter(JSContext*, uint64_t* receiver)
{
    // The cast to uint32_t avoids sign extension: -1 is returned as 0x00000000FFFFFFFF, not as 64
    // set bits.
    return uint32_t(stateOf(receiver).*Field);
}

template <int32_t CanvasPainterState::*Field, uint32_t Command>
void intSetter(JSContext* call, uint64_t* receiver, const uint64_t* value)
{
    const int32_t v = intOf(value);
    setField<int32_t, Field, Command>(ensuredData(call, receiver), v, CanvasRecording::intSlot(v));
}

// A colour fits in the cell itself as its 64-bit word, so no box is made, unlike the font's
// string.
template <Color CanvasPainterState::*Field>
uint64_t colorGetter(JSContext*, uint64_t* receiver)
{
    return (stateOf(receiver).*Field).value();
}

// Follows the same steps as setField, but tests equality on value() and records the whole word as
// the slot.
template <Color CanvasPainterState::*Field, uint32_t Command>
void colorSetter(JSContext* call, uint64_t* receiver, const uint64_t* value)
{
    const Color c(*value);
    CanvasPainterData* data = ensuredData(call, receiver);
    // Colours compare as their 64-bit words.
    if (!data || (data->top().*Field).value() == c.value())
        return;
    data->top().*Field = c;
    if (CanvasRecording* recording = data->recording())
        recording->append(Command, {c.value()});
}

// An empty stored name reads as the default family, but the state stays empty. Assigning that
// family's name to a painter with no font set is therefore a change and is recorded.
uint64_t fontGetter(JSContext* call, uint64_t* receiver)
{
    const KString& font = stateOf(receiver).font;
    return pooledString(call, font.isEmpty() ? KString::fromLiteral("San Francisco") : font);
}

void fontSetter(JSContext* call, uint64_t* receiver, const uint64_t* value)
{
    // A missing value or an empty cell gives the empty string, which puts the getter back to the
    // default name.
    KString font = boxedAt<KString>(value ? *value : 0);
    CanvasPainterData* data = ensuredData(call, receiver);
    if (!data || data->top().font == font)
        return;
    // The state and the recording keep the string beyond this call, so it must own its characters
    // before either receives it. Coming after the equality test, this step is skipped when the
    // font is unchanged.
    font.ensureOwned();
    data->top().font = font;
    if (CanvasRecording* recording = data->recording())
        recording->appendWithString(Code::SetFont, {}, font);
}

// --- methods ---

void addMethod(std::string_view name, std::initializer_list<NativeSignatureEntry> types,
    void (*implementation)(JSContext*), const void* named = nullptr)
{
    NativeMember record;
    record.receiverType = PainterType;
    record.owner = StdlibOwner::TypeMembers;
    record.name = name;
    record.signature = signature(types);
    record.namedArguments = named;
    record.implementation = implementation;
    nativeMemberTable().append(record);
}

// Records one command made of the call's first Count numbers. Count must match the numbers in the
// method's signature, as nothing here compares it with the arguments passed.
template <uint32_t Command, uint32_t Count>
void recordFloats(JSContext* call)
{
    CanvasRecording* recording = selfRecording(call);
    if (!recording)
        return;
    // Six is the size of the array and also what the default case appends. Allowing more means
    // changing the bound, the array and the switch together.
    static_assert(Count <= 6);
    uint64_t s[6] = {};
    for (uint32_t i = 0; i < Count; ++i)
        s[i] = f(call, i);
    // The length of a braced list is fixed where it is written, so each count needs its own
    // append.
    switch (Count) {
    case 0:
        recording->append(Command, {});
        break;
    case 1:
        recording->append(Command, {s[0]});
        break;
    case 2:
        recording->append(Command, {s[0], s[1]});
        break;
    case 3:
        recording->append(Command, {s[0], s[1], s[2]});
        break;
    case 4:
        recording->append(Command, {s[0], s[1], s[2], s[3]});
        break;
    case 5:
        recording->append(Command, {s[0], s[1], s[2], s[3], s[4]});
        break;
    default:
        recording->append(Command, {s[0], s[1], s[2], s[3], s[4], s[5]});
        break;
    }
}

// The colour's cell word becomes the slot without conversion; a call with no argument records 0.
// The painter's stored colours are not changed.
void recordColor(JSContext* call, uint32_t command)
{
    CanvasRecording* recording = selfRecording(call);
    if (recording)
        recording->append(command, {call->argumentCount ? call->arguments[0] : 0});
}

// Without a recording the state stack is left alone too, so the stack and the recorded Push
// commands advance together.
void push(JSContext* call)
{
    CanvasPainterData* data = selfData(call);
    CanvasRecording* recording = data ? data->recording() : nullptr;
    if (!recording)
        return;
    data->push();
    recording->append(Code::Push, {});
}

void pop(JSContext* call)
{
    CanvasPainterData* data = selfData(call);
    CanvasRecording* recording = data ? data->recording() : nullptr;
    if (!recording)
        return;
    // Recorded only when a state was really popped. An unmatched pop() logs a message instead, so
    // the recording never gets more Pop commands than successful pops.
    if (data->pop()) {
        recording->append(Code::Pop, {});
        return;
    }
    // Names the context's root object as the source of the message, or null when the call has no
    // context.
    const Object* source = call->context ? call->context->rootObject() : nullptr;
    KLog::fromScript(source) << "Canvas.Painter.pop() called without matching push()";
}

// The centre of an arc or sector: the first two numbers, or a Vec2 first.
struct ArcArguments {
    // Already packed as command slots, ready to append, not as plain numbers.
    uint64_t x, y, radius, start, end;
};

// With a vector centre the later arguments move down by one: the radius is argument 1 instead of
// 2, and the end is argument 3 instead of 4. An empty vector cell reads as a default-made vector.
ArcArguments arcArguments(const JSContext* call, bool vector)
{
    if (!vector)
        return {f(call, 0), f(call, 1), f(call, 2), f(call, 3), f(call, 4)};
    const auto& centre = boxedArgument<_Vector2<float>>(call, 0);
    return {
        CanvasRecording::floatSlot(centre.x), CanvasRecording::floatSlot(centre.y), f(call, 1), f(call, 2), f(call, 3)};
}

template <bool Vector>
void arc(JSContext* call)
{
    CanvasRecording* recording = selfRecording(call);
    if (!recording)
        return;
    const ArcArguments a = arcArguments(call, Vector);
    // Clockwise (2) when the caller names no direction.
    const int32_t direction = intArgument(call, DirectionKey, 2);
    recording->append(Code::Arc, {a.x, a.y, a.radius, a.start, a.end, CanvasRecording::intSlot(direction)});
}

// Writes three commands in an order that matters: the path starts at the centre, continues with
// the arc, and is then closed. The direction is fixed at clockwise because sector is registered
// without a named-argument list.
template <bool Vector>
void sector(JSContext* call)
{
    CanvasRecording* recording = selfRecording(call);
    if (!recording)
        return;
    const ArcArguments a = arcArguments(call, Vector);
    recording->append(Code::MoveTo, {a.x, a.y});
    recording->append(Code::Arc, {a.x, a.y, a.radius, a.start, a.end, CanvasRecording::intSlot(2)});
    recording->append(Code::ClosePath, {});
}

// The alignment follows the text in a slot list of its own, after the position slots and the
// string. Its default of 0 has none of the alignment flags set.
void drawText(JSContext* call)
{
    CanvasRecording* recording = selfRecording(call);
    if (!recording)
        return;
    const int32_t alignment = intArgument(call, AlignmentKey, 0);
    recording->appendWithString(
        Code::DrawText, {f(call, 0), f(call, 1)}, stringAt(call, 2), {CanvasRecording::intSlot(alignment)});
}

} // namespace

// Makes the enumerations first, because their type words go into the properties and named-argument
// lists registered below.
void registerCanvasPainterMembers()
{
    const uint64_t F = typeWord(FloatType), S = typeWord(StringType), C = typeWord(ColorType), V = typeWord(Vec2Type);
    const uint64_t cap = enumWord(lineCapEnum()), join = enumWord(lineJoinEnum());
    const uint64_t direction = enumWord(directionEnum()), alignment = enumWord(alignmentEnum());

    using S_ = CanvasPainterState;
    // The getter, the setter and the command must all belong to the same property. Fields of one
    // type are interchangeable to the compiler, so a mixed-up pair such as lineCap with
    // SetLineJoin would still build.
    addProperty("lineCap", cap, intGetter<&S_::lineCap>, intSetter<&S_::lineCap, Code::SetLineCap>);
    addProperty("lineJoin", join, intGetter<&S_::lineJoin>, intSetter<&S_::lineJoin, Code::SetLineJoin>);
    addProperty("font", S, fontGetter, fontSetter);
    addProperty("fontSize", F, floatGetter<&S_::fontSize>, floatSetter<&S_::fontSize, Code::SetFontSize>);
    addProperty("fillColor", C, colorGetter<&S_::fillColor>, colorSetter<&S_::fillColor, Code::SetFillColor>);
    addProperty("strokeColor", C, colorGetter<&S_::strokeColor>, colorSetter<&S_::strokeColor, Code::SetStrokeColor>);
    addProperty("lineWidth", F, floatGetter<&S_::lineWidth>, floatSetter<&S_::lineWidth, Code::SetLineWidth>);

    // Made once here and shared by both arc overloads, since the records keep just the pointer.
    const void* directionList = namedList(DirectionKey, "direction", direction);
    const void* alignmentList = namedList(AlignmentKey, "alignment", alignment);
    const NativeSignatureEntry none{0, 0}, n{F, 0};
    addMethod("push", {none}, push);
    addMethod("pop", {none}, pop);
    addMethod("moveTo", {none, n, n}, recordFloats<Code::MoveTo, 2>);
    addMethod("lineTo", {none, n, n}, recordFloats<Code::LineTo, 2>);
    // The six number entries after the result must agree with the 6 given to recordFloats; the
    // same pairing holds for the other methods recorded this way.
    addMethod("bezierTo", {none, n, n, n, n, n, n}, recordFloats<Code::BezierTo, 6>);
    addMethod("circle", {none, n, n, n}, recordFloats<Code::Circle, 3>);
    addMethod("rect", {none, n, n, n, n}, recordFloats<Code::Rect, 4>);
    addMethod("roundRect", {none, n, n, n, n, n}, recordFloats<Code::RoundRect, 5>);
    addMethod("arc", {none, n, n, n, n, n}, arc<false>, directionList);
    addMethod("arc", {none, {V, 0}, n, n, n}, arc<true>, directionList);
    addMethod("sector", {none, n, n, n, n, n}, sector<false>);
    addMethod("sector", {none, {V, 0}, n, n, n}, sector<true>);
    addMethod("drawText", {none, n, n, {S, 0}}, drawText, alignmentList);
    addMethod("beginPath", {none}, recordFloats<Code::BeginPath, 0>);
    addMethod("closePath", {none}, recordFloats<Code::ClosePath, 0>);
    addMethod("fill", {none}, recordFloats<Code::Fill, 0>);
    // Uses a separate command that carries the colour, so filling with a colour leaves the
    // fillColor property as it was. The stroke overloads work the same way.
    addMethod("fill", {none, {C, 0}}, [](JSContext* call) { recordColor(call, Code::FillColor); });
    addMethod("stroke", {none}, recordFloats<Code::Stroke, 0>);
    addMethod("stroke", {none, {C, 0}}, [](JSContext* call) { recordColor(call, Code::StrokeColor); });
    addMethod("translate", {none, n, n}, recordFloats<Code::Translate, 2>);
    addMethod("rotate", {none, n}, recordFloats<Code::Rotate, 1>);
}

} // namespace Ruda::VM::Stdlib
