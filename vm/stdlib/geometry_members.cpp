// The members programs see on the geometry value types "Vec2" and "Rect",
// and the one static member of "Id". Vec2 and Rect receivers and arguments
// arrive as the addresses of the values the VM stores; results are copies in
// the runtime's pool. Script numbers are doubles, narrowed to float before
// they touch a field.

#include "core/eventloop/opaque_id.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"

#include <bit>
#include <cmath>

namespace Ruda::VM::Stdlib {

namespace {

using Vec2 = _Vector2<float>;

// Both type numbers are only used as keys: the helpers below store them as receiver or owner type,
// or turn them into type words for signatures.
constexpr uint32_t RectType = idOf(ValueType::Rect);
constexpr uint32_t IdType = idOf(ValueType::Id);

float narrowedAt(const JSContext* call, uint32_t index)
{
    return float(floatAt(call, index));
}

// Widens the float to a double and returns its bits, the form a script number has in a cell. The
// widening is exact, so 1.0f gives the bits of 1.0, while a stored 0.1f shows up in a script as
// 0.10000000149011612.
uint64_t floatCell(float value)
{
    return std::bit_cast<uint64_t>(double(value));
}

// Reverses floatCell, but rounds to the nearest float, so a script that writes 0.1 to a field does
// not read exactly 0.1 back.
float narrowed(const uint64_t* cell)
{
    return float(std::bit_cast<double>(*cell));
}

// The squares are summed as floats: (3, 4) gives 5, but a component above about 1.8e19 overflows
// to infinity, and very tiny ones underflow so that the length is 0.
float lengthOf(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

// Property access through the receiver cell, which holds the value's address;
// a cell without a value reads 0 and takes no writes.
void addProperty(uint32_t type, std::string_view name, uint64_t (*getter)(JSContext*, uint64_t*),
    void (*setter)(JSContext*, uint64_t*, const uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = type;
    record.name = name;
    record.typeWord = typeWord(FloatType);
    record.getter = getter;
    record.setter = setter;
    propertyTable().append(record);
}

// The first entry of types is the result and the rest are the parameters, so {{number, 0}, {vec,
// 0}} takes a vector and returns a number.
void addInstance(uint32_t type, std::string_view name, uint32_t flags,
    std::initializer_list<NativeSignatureEntry> types, void (*implementation)(JSContext*))
{
    NativeMember record;
    record.receiverType = type;
    appendTypeMember(record, name, flags, types, implementation);
}

// Fills staticOwnerType instead of receiverType, which is what sets a function of the type apart
// from a method on a value. An empty name registers the type's constructor.
void addStatic(uint32_t type, std::string_view name, std::initializer_list<NativeSignatureEntry> types,
    void (*implementation)(JSContext*))
{
    NativeMember record;
    record.staticOwnerType = type;
    appendTypeMember(record, name, NativeMember::Const, types, implementation);
}

// --- Vec2 ---

uint64_t vecLength(JSContext*, uint64_t* receiver)
{
    const Vec2* v = boxedReceiver<Vec2>(receiver);
    return floatCell(v ? lengthOf(v->x, v->y) : 0.0f);
}

// The field is a template argument, so each field gets a plain function of its own whose address
// fits the getter pointer of NativeProperty.
template <float Vec2::*Field>
uint64_t vecField(JSContext*, uint64_t* receiver)
{
    const Vec2* v = boxedReceiver<Vec2>(receiver);
    return floatCell(v ? v->*Field : 0.0f);
}

template <float Vec2::*Field>
void setVecField(JSContext*, uint64_t* receiver, const uint64_t* value)
{
    // The write goes through the address in the cell and changes the stored vector itself, not a
    // copy.
    if (Vec2* v = boxedReceiver<Vec2>(receiver))
        v->*Field = narrowed(value);
}

void dot(JSContext* call)
{
    const Vec2& a = boxedSelf<Vec2>(call);
    const Vec2& b = boxedArgument<Vec2>(call, 0);
    returnFloat(call, double(a.x * b.x + a.y * b.y));
}

void normalized(JSContext* call)
{
    const Vec2& v = boxedSelf<Vec2>(call);
    const float length = lengthOf(v.x, v.y);
    // A zero length would make the division 0 / 0 and fill the result with NaN, so it answers a
    // default Vec2 instead. For (3, 4) the length is 5 and the result is (0.6, 0.8).
    returnBox(call, length == 0 ? Vec2() : Vec2(v.x / length, v.y / length));
}

void makeVec(JSContext* call)
{
    returnBox(call, Vec2(narrowedAt(call, 0), narrowedAt(call, 1)));
}

// Takes the two components as numbers and shares lengthOf with the "length" property, so both give
// the same result for the same floats.
void staticLength(JSContext* call)
{
    returnFloat(call, double(lengthOf(narrowedAt(call, 0), narrowedAt(call, 1))));
}

void vecPlus(JSContext* call)
{
    returnBox(call, boxedSelf<Vec2>(call) + boxedArgument<Vec2>(call, 0));
}

void vecMinus(JSContext* call)
{
    returnBox(call, boxedSelf<Vec2>(call) - boxedArgument<Vec2>(call, 0));
}

void vecNegate(JSContext* call)
{
    returnBox(call, -boxedSelf<Vec2>(call));
}

void vecTimes(JSContext* call)
{
    returnBox(call, boxedSelf<Vec2>(call) * narrowedAt(call, 0));
}

// The divisor is narrowed before the division, so a nonzero double too small for a float, such as
// 1e-50, arrives here as 0.
void vecDivided(JSContext* call)
{
    returnBox(call, boxedSelf<Vec2>(call) / narrowedAt(call, 0));
}

// The number is the receiver: its register word is the double itself.
void numberTimesVec(JSContext* call)
{
    // self holds no address here, so it must not go through boxedSelf, which would follow the
    // number's bits as a pointer.
    const double number = std::bit_cast<double>(uint64_t(reinterpret_cast<uintptr_t>(call->self)));
    const Vec2& v = boxedArgument<Vec2>(call, 0);
    // Multiplies in double and narrows once at the end, unlike vecTimes, which narrows the factor
    // first. A factor beyond float's range can still give a finite result: 1e39 times 0.001 is
    // about 1e36.
    returnBox(call, Vec2(float(double(v.x) * number), float(double(v.y) * number)));
}

// --- Rect ---

uint64_t rectX(JSContext*, uint64_t* receiver)
{
    const KRect* r = boxedReceiver<KRect>(receiver);
    return floatCell(r ? r->x0 : 0.0f);
}

uint64_t rectY(JSContext*, uint64_t* receiver)
{
    const KRect* r = boxedReceiver<KRect>(receiver);
    return floatCell(r ? r->y0 : 0.0f);
}

// The rectangle stores its edges, so the width is derived on each read: edges 10 and 25 give 15.
// It is not clamped, and reads negative when x1 lies left of x0.
uint64_t rectWidth(JSContext*, uint64_t* receiver)
{
    const KRect* r = boxedReceiver<KRect>(receiver);
    return floatCell(r ? r->x1 - r->x0 : 0.0f);
}

uint64_t rectHeight(JSContext*, uint64_t* receiver)
{
    const KRect* r = boxedReceiver<KRect>(receiver);
    return floatCell(r ? r->y1 - r->y0 : 0.0f);
}

// Moving x or y keeps the width or height.
void setRectX(JSContext*, uint64_t* receiver, const uint64_t* value)
{
    if (KRect* r = boxedReceiver<KRect>(receiver)) {
        const float v = narrowed(value);
        // The far edge must be computed while x0 still holds the old value. With edges 10 and 30
        // and a new x of 50, x1 becomes 70 and then x0 becomes 50, keeping the width of 20; in the
        // other order x1 would stay 30.
        r->x1 = r->x1 - r->x0 + v;
        r->x0 = v;
    }
}

void setRectY(JSContext*, uint64_t* receiver, const uint64_t* value)
{
    if (KRect* r = boxedReceiver<KRect>(receiver)) {
        const float v = narrowed(value);
        // Same order as in setRectX: the old y0 is needed to carry the height over to the new
        // position.
        r->y1 = r->y1 - r->y0 + v;
        r->y0 = v;
    }
}

// Only the right edge moves; x0 stays the anchor, so x reads the same afterwards.
void setRectWidth(JSContext*, uint64_t* receiver, const uint64_t* value)
{
    if (KRect* r = boxedReceiver<KRect>(receiver))
        r->x1 = r->x0 + narrowed(value);
}

void setRectHeight(JSContext*, uint64_t* receiver, const uint64_t* value)
{
    if (KRect* r = boxedReceiver<KRect>(receiver))
        r->y1 = r->y0 + narrowed(value);
}

void makeRect(JSContext* call)
{
    const float x = narrowedAt(call, 0);
    const float y = narrowedAt(call, 1);
    // Turns position and size into edges: 10, 20, 30, 40 gives the edges 10, 20, 40, 60. The sums
    // are floats, so at large positions a small size can round away: x 16777216 with width 1 reads
    // back as width 0.
    returnBox(call, KRect(x, y, x + narrowedAt(call, 2), y + narrowedAt(call, 3)));
}

// --- Id ---

void generateId(JSContext* call)
{
    returnBox(call, OpaqueId::generate());
}

} // namespace

void registerVec2Members()
{
    const uint64_t vec = typeWord(Vec2Type);
    const uint64_t number = typeWord(FloatType);
    constexpr uint32_t Const = NativeMember::Const;
    constexpr uint32_t Operator = NativeMember::Const | NativeMember::Hidden;
    addProperty(Vec2Type, "length", vecLength, nullptr);
    addProperty(Vec2Type, "x", vecField<&Vec2::x>, setVecField<&Vec2::x>);
    addProperty(Vec2Type, "y", vecField<&Vec2::y>, setVecField<&Vec2::y>);
    addInstance(Vec2Type, "dot", Const, {{number, 0}, {vec, 0}}, dot);
    addInstance(Vec2Type, "normalized", Const, {{vec, 0}}, normalized);
    addStatic(Vec2Type, "", {{vec, 0}, {number, 0}, {number, 0}}, makeVec);
    addStatic(Vec2Type, "length", {{number, 0}, {number, 0}, {number, 0}}, staticLength);
    addInstance(Vec2Type, "%operator+", Operator, {{vec, 0}, {vec, 0}}, vecPlus);
    addInstance(Vec2Type, "%operator-", Operator, {{vec, 0}, {vec, 0}}, vecMinus);
    // Shares its name with the subtraction above; only the signature, which has no parameter,
    // tells the two apart.
    addInstance(Vec2Type, "%operator-", Operator, {{vec, 0}}, vecNegate);
    addInstance(Vec2Type, "%operator*", Operator, {{vec, 0}, {number, 0}}, vecTimes);
    addInstance(Vec2Type, "%operator/", Operator, {{vec, 0}, {number, 0}}, vecDivided);
    // Registered on the number type because the left operand is the receiver. This serves 2 * v,
    // while the Vec2 entry serves v * 2.
    addInstance(FloatType, "%operator*", Operator, {{vec, 0}, {vec, 0}}, numberTimesVec);
}

void registerRectMembers()
{
    const uint64_t rect = typeWord(RectType);
    const uint64_t number = typeWord(FloatType);
    addProperty(RectType, "x", rectX, setRectX);
    addProperty(RectType, "y", rectY, setRectY);
    addProperty(RectType, "width", rectWidth, setRectWidth);
    addProperty(RectType, "height", rectHeight, setRectHeight);
    addStatic(RectType, "", {{rect, 0}, {number, 0}, {number, 0}, {number, 0}, {number, 0}}, makeRect);
}

void registerIdMembers()
{
    addStatic(IdType, "generate", {{typeWord(IdType), 0}}, generateId);
}

} // namespace Ruda::VM::Stdlib
