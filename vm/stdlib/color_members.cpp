// The members programs see on the Color value type: the channel and
// colour-space properties and the functions of the type (adjustments,
// blends, constructors, and the two operators the compiler emits for colour
// composition and defaults). Thin wrappers over the core's Color.

#include "core/color/color.h"
#include "vm/interpreter/js_context.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Ruda::VM::Stdlib {

namespace {

// An index past the passed arguments gives a default Color instead of reading beyond the array, so
// the functions below need no count checks of their own.
Color colorAt(const JSContext* call, uint32_t index)
{
    if (index >= call->argumentCount)
        return Color();
    return Color(call->arguments[index]);
}

// The colour with a palette entry replaced by its value in the current
// appearance.
Color resolvedColor(Color c)
{
    // The resolved value is converted to its 64-bit word and wrapped again, so the caller gets a
    // Color that no longer depends on the palette entry.
    return Color(uint64_t(c.resolved()));
}

// Every function of the type hands back its colour through here. The result pointer may be null,
// and then the value is dropped.
void returnColor(JSContext* call, Color value)
{
    if (call->result)
        *call->result = value.value();
}

// Numbers cross the VM boundary as the bit pattern of a double in a 64-bit cell. This and floatOf
// must stay exact inverses; a numeric cast here would turn 0.5 into 0.
uint64_t floatCell(double value)
{
    return std::bit_cast<uint64_t>(value);
}

double floatOf(const uint64_t* cell)
{
    return std::bit_cast<double>(*cell);
}

// Taking the channel as a template argument gives each property its own plain function pointer,
// which is what NativeProperty stores. The palette entry is resolved on a copy, so reading never
// changes the receiver's cell.
template <float (Color::*Channel)() const>
uint64_t channelGetter(JSContext*, uint64_t* receiver)
{
    return floatCell(double((resolvedColor(Color(*receiver)).*Channel)()));
}

// Works like channelGetter, but serves the HSL and HSV properties, which are registered without a
// setter.
template <float (Color::*Component)() const>
uint64_t componentGetter(JSContext*, uint64_t* receiver)
{
    return floatCell(double((resolvedColor(Color(*receiver)).*Component)()));
}

// Red first replaces a palette colour by its resolved value; the other
// channels work on the stored colour word.
void setRed(JSContext*, uint64_t* receiver, const uint64_t* value)
{
    Color c = resolvedColor(Color(*receiver));
    c.setRedF(float(floatOf(value)));
    *receiver = c.value();
}

// The colour lives in the receiver's cell as one word, so a channel is changed by decoding the
// word, setting the channel and storing the whole word back. Without the last store the change
// would be lost with the local copy.
template <void (Color::*Setter)(float)>
void channelSetter(JSContext*, uint64_t* receiver, const uint64_t* value)
{
    Color c(*receiver);
    (c.*Setter)(float(floatOf(value)));
    *receiver = c.value();
}

// Adds one float property of Color to the shared table. A null setter leaves the property without
// a write path.
void addProperty(std::string_view name, uint64_t (*getter)(JSContext*, uint64_t*),
    void (*setter)(JSContext*, uint64_t*, const uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = ColorType;
    record.name = name;
    record.typeWord = typeWord(FloatType);
    record.getter = getter;
    record.setter = setter;
    propertyTable().append(record);
}

// Keeps a shifted component within 0 to 1: 0.9 + 0.3 becomes 1, and 0.1 - 0.3 becomes 0.
float clamp01(float v)
{
    return v <= 0 ? 0.0f : std::min(v, 1.0f);
}

// Saturation or lightness moved by the amount, clamped; the result is opaque
// (a grey keeps its hue marker, so it stays grey).
template <int Component, int Sign>
void adjust(JSContext* call)
{
    Color::Hsl hsl = resolvedColor(colorAt(call, 0)).toHsl();
    // Sign lets one template serve both directions. For darken with 0.2 the amount is -0.2, so a
    // lightness of 0.5 becomes 0.3.
    const float amount = float(floatAt(call, 1)) * Sign;
    // Component 0 selects saturation and any other value lightness; the registrations below use 0
    // and 1.
    if (Component == 0)
        hsl.saturation = clamp01(hsl.saturation + amount);
    else
        hsl.lightness = clamp01(hsl.lightness + amount);
    returnColor(call, Color::fromHsl(hsl.hue, hsl.saturation, hsl.lightness, 1));
}

// The amount goes to withAlphaF as given; clamp01 is not applied here.
void fade(JSContext* call)
{
    returnColor(call, resolvedColor(colorAt(call, 0)).withAlphaF(float(floatAt(call, 1))));
}

// Both colours are resolved before blending, so the core mixes actual colour values and not
// palette references. tween and combine do the same.
void mix(JSContext* call)
{
    returnColor(call, resolvedColor(colorAt(call, 0)).mix(resolvedColor(colorAt(call, 1)), float(floatAt(call, 2))));
}

void tween(JSContext* call)
{
    returnColor(call, resolvedColor(colorAt(call, 0)).tween(resolvedColor(colorAt(call, 1)), float(floatAt(call, 2))));
}

void randomColor(JSContext* call)
{
    returnColor(call, Color::random());
}

void combine(JSContext* call)
{
    returnColor(call, resolvedColor(colorAt(call, 0)).combine(resolvedColor(colorAt(call, 1))));
}

void noneOr(JSContext* call)
{
    // The first colour is compared and returned unresolved, so a palette colour that passes
    // through stays a palette colour and can still follow the appearance.
    const Color a = colorAt(call, 0);
    returnColor(call, a == Color::none() ? colorAt(call, 1) : a);
}

void hex(JSContext* call)
{
    bool ok = false;
    // The parser reports failure through ok, not through the colour, so text that does not parse
    // yields a default Color.
    const Color c = Color::fromHex(stringAt(call, 0), &ok);
    returnColor(call, ok ? c : Color());
}

// The optional alpha is read only when the call passed a fourth argument.
float optionalAlpha(const JSContext* call)
{
    // With three arguments the count is 3 and alpha is 1; a fourth argument of 0.5 gives alpha
    // 0.5. rgb, hsl and hsv share this rule, so alpha must stay at index 3 in all of them.
    return call->argumentCount > 3 ? float(floatAt(call, 3)) : 1.0f;
}

void rgb(JSContext* call)
{
    returnColor(call,
        Color::fromRgbF(
            float(floatAt(call, 0)), float(floatAt(call, 1)), float(floatAt(call, 2)), optionalAlpha(call)));
}

void hsl(JSContext* call)
{
    returnColor(call,
        Color::fromHsl(float(floatAt(call, 0)), float(floatAt(call, 1)), float(floatAt(call, 2)), optionalAlpha(call)));
}

void hsv(JSContext* call)
{
    returnColor(call,
        Color::fromHsv(float(floatAt(call, 0)), float(floatAt(call, 1)), float(floatAt(call, 2)), optionalAlpha(call)));
}

// The first entry of types is the result and the rest are the arguments. The functions belong to
// the type and have no receiver, so the colour to adjust arrives as argument 0.
void addFunction(std::string_view name, uint32_t flags, std::initializer_list<NativeSignatureEntry> types,
    void (*implementation)(JSContext*))
{
    NativeMember record;
    record.staticOwnerType = ColorType;
    appendTypeMember(record, name, flags, types, implementation);
}

} // namespace

void registerColorMembers()
{
    // Red needs its own setter because it stores the resolved colour; the other three channels
    // share the template.
    addProperty("red", channelGetter<&Color::redF>, setRed);
    addProperty("green", channelGetter<&Color::greenF>, channelSetter<&Color::setGreenF>);
    addProperty("blue", channelGetter<&Color::blueF>, channelSetter<&Color::setBlueF>);
    addProperty("alpha", channelGetter<&Color::alphaF>, channelSetter<&Color::setAlphaF>);
    addProperty("hslHue", componentGetter<&Color::hslHue>, nullptr);
    addProperty("hslSaturation", componentGetter<&Color::hslSaturation>, nullptr);
    addProperty("hslLightness", componentGetter<&Color::hslLightness>, nullptr);
    addProperty("hsvHue", componentGetter<&Color::hsvHue>, nullptr);
    addProperty("hsvSaturation", componentGetter<&Color::hsvSaturation>, nullptr);
    addProperty("hsvValue", componentGetter<&Color::hsvValue>, nullptr);

    const uint64_t color = typeWord(ColorType);
    const uint64_t number = typeWord(FloatType);
    const uint64_t text = typeWord(StringType);
    constexpr uint32_t Const = NativeMember::Const;
    // Hidden marks the two "$" functions that the compiler emits, apart from those that programs
    // call by name.
    constexpr uint32_t Internal = NativeMember::Const | NativeMember::Hidden;
    constexpr uint32_t Optional = Argument::Optional;
    addFunction("saturate", Const, {{color, 0}, {color, 0}, {number, 0}}, adjust<0, 1>);
    addFunction("desaturate", Const, {{color, 0}, {color, 0}, {number, 0}}, adjust<0, -1>);
    addFunction("lighten", Const, {{color, 0}, {color, 0}, {number, 0}}, adjust<1, 1>);
    addFunction("darken", Const, {{color, 0}, {color, 0}, {number, 0}}, adjust<1, -1>);
    addFunction("fade", Const, {{color, 0}, {color, 0}, {number, 0}}, fade);
    addFunction("mix", Const, {{color, 0}, {color, 0}, {color, 0}, {number, 0}}, mix);
    addFunction("tween", Const, {{color, 0}, {color, 0}, {color, 0}, {number, 0}}, tween);
    addFunction("random", Const, {{color, 0}}, randomColor);
    addFunction("$combine", Internal, {{color, 0}, {color, 0}, {color, 0}}, combine);
    addFunction("$none", Internal, {{color, 0}, {color, 0}, {color, 0}}, noneOr);
    addFunction("hex", Const, {{color, 0}, {text, 0}}, hex);
    // The Optional flag on the last number is what allows a call with three arguments, which
    // optionalAlpha then detects by the count. Flag and check must change together.
    addFunction("rgb", Const, {{color, 0}, {number, 0}, {number, 0}, {number, 0}, {number, Optional}}, rgb);
    addFunction("hsl", Const, {{color, 0}, {number, 0}, {number, 0}, {number, 0}, {number, Optional}}, hsl);
    addFunction("hsv", Const, {{color, 0}, {number, 0}, {number, 0}, {number, 0}, {number, Optional}}, hsv);
}

} // namespace Ruda::VM::Stdlib
